#include <array>

#include "hotkeys/push_to_talk.h"

namespace hx {

namespace {

// Byte length of the Unicode white-space character that starts `text`, or 0.
// The page hands us JavaScript strings, whose trim() knows these as well as
// the ASCII ones.
std::size_t white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (b(0) == 0x20 || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
  if (text.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  if ((b(0) & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                     cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? 3 : 0;
}

// Length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (white_space_length(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

struct Modifier {
  std::string_view word;
  std::string_view candidate;
};

// Compared exactly: the page writes modifiers capitalised, and anything else
// is left for the facility's parser to judge.
constexpr std::array<Modifier, 7> kModifiers{{
    {"Ctrl", "control"},
    {"Control", "control"},
    {"Shift", "shift"},
    {"Alt", "alt"},
    {"Meta", "super"},
    {"Super", "super"},
    {"Win", "super"},
}};

// Web key codes name letters and digits "KeyM" and "Digit5"; the parser wants
// the bare character.
std::string_view without_code_prefix(std::string_view token) {
  if (token.starts_with("Key")) return token.substr(3);
  if (token.size() > 4 && token.starts_with("Digit")) return token.substr(5);
  return token;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_length(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string> normalize_combo(std::string_view combo) {
  std::vector<std::string> literal;
  std::vector<std::string> bare;
  std::string_view rest = combo;
  for (bool more = true; more;) {
    const auto plus = rest.find('+');
    more = plus != std::string_view::npos;
    const std::string_view token = trim_white_space(rest.substr(0, plus));
    if (more) rest.remove_prefix(plus + 1);
    if (token.empty()) continue;
    const Modifier* modifier = nullptr;
    for (const auto& m : kModifiers) {
      if (m.word == token) modifier = &m;
    }
    if (modifier != nullptr) {
      literal.emplace_back(modifier->candidate);
      bare.emplace_back(modifier->candidate);
    } else {
      literal.emplace_back(token);
      bare.emplace_back(without_code_prefix(token));
    }
  }

  const auto join = [](const std::vector<std::string>& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) out += '+';
      out += tokens[i];
    }
    return out;
  };
  std::string first = join(literal);
  std::string second = join(bare);
  if (first == second) return {std::move(first)};
  return {std::move(first), std::move(second)};
}

}  // namespace hx
