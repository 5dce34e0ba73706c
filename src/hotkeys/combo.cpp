#include <array>

#include "hotkeys/push_to_talk.h"
#include "core/unicode_space.h"

namespace hx {

namespace {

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

std::vector<std::string> normalize_combo(std::string_view combo) {
  std::vector<std::string> literal;
  std::vector<std::string> bare;
  std::string_view rest = combo;
  for (bool more = true; more;) {
    const auto plus = rest.find('+');
    more = plus != std::string_view::npos;
    const std::string_view token = trim_unicode_white_space(rest.substr(0, plus));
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
