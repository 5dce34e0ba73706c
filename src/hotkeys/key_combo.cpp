/*
 * Parses a shortcut text such as "control+shift+M" into modifier bits and a platform key code.
 * parse_shortcut() walks the tokens between plus signs, tries each as a modifier and then as a key
 * through key_code_for_name(), and reports the first problem in words. The key codes come from the
 * caller's table, so the same parser serves any platform that fills one in.
 */
#include "hotkeys/key_combo.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

namespace hx {

namespace {

struct ModifierWord {
  std::string_view word;
  ShortcutModifier bit;
};

// These words are matched exactly, in lower case, unlike key names, where case is ignored. "Shift"
// is therefore not taken as a modifier here.
constexpr std::array kModifierWords = std::to_array<ModifierWord>({
    {"control", kControl},
    {"shift", kShift},
    {"alt", kAlt},
    {"super", kSuper},
});

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Relies on the table's letters, digits, numpad digits and function keys each having consecutive
// codes: "c" is letter_a + 2.
std::uint32_t offset(std::uint32_t first, int by) { return first + static_cast<std::uint32_t>(by); }

// "F1".."F24"; no leading zeros, so "F01" is not a key.
std::optional<std::uint32_t> function_key(std::string_view name, const KeyCodes& codes) {
  if (name.size() < 2 || ascii_lower(name[0]) != 'f' || name[1] == '0') return std::nullopt;
  int number = 0;
  const auto digits = name.substr(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Requires digits up to the end, so "F1x" is refused; a number too large for int is refused
  // through ec.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (number < 1 || number > 24) return std::nullopt;
  // "F12" becomes f1 + 11.
  return offset(codes.f1, number - 1);
}

std::optional<ShortcutModifier> modifier_for_word(std::string_view token) {
  for (const auto& m : kModifierWords) {
    if (m.word == token) return m.bit;
  }
  return std::nullopt;
}

// A code of 0 in the table marks a key without a usable code, which is then reported as unknown.
std::optional<std::uint32_t> known(std::uint32_t code) {
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace

std::optional<std::uint32_t> key_code_for_name(std::string_view name, const KeyCodes& codes) {
  if (name.size() == 1) {
    const char c = name[0];
    if (is_letter(c)) return offset(codes.letter_a, ascii_lower(c) - 'a');
    if (is_digit(c)) return offset(codes.digit_0, c - '0');
    for (const auto& p : codes.punctuation) {
      if (p.name == name) return known(p.code);
    }
    // A single character is settled here and does not reach the named keys.
    return std::nullopt;
  }
  // The exact length keeps longer names that begin with the same letters out of this branch, so
  // they can still match a named key below.
  if (name.size() == 4 && starts_with_ignoring_case(name, "Key") && is_letter(name[3])) {
    return offset(codes.letter_a, ascii_lower(name[3]) - 'a');
  }
  if (name.size() == 6 && starts_with_ignoring_case(name, "Digit") && is_digit(name[5])) {
    return offset(codes.digit_0, name[5] - '0');
  }
  if (name.size() == 7 && starts_with_ignoring_case(name, "Numpad") && is_digit(name[6])) {
    return offset(codes.numpad_0, name[6] - '0');
  }
  if (const auto f = function_key(name, codes)) return f;
  for (const auto& k : codes.named) {
    if (equal_ignoring_case(k.name, name)) return known(k.code);
  }
  return std::nullopt;
}

std::expected<ParsedCombo, std::string> parse_shortcut(std::string_view text, const KeyCodes& codes) {
  if (text.empty()) return std::unexpected("the shortcut is empty");
  ParsedCombo combo;
  std::optional<std::string_view> main_key;
  std::size_t start = 0;
  // The <= matters for a trailing plus: after "control+" start equals the size, one more empty
  // token is read, and the text is refused.
  while (start <= text.size()) {
    // The last token has no plus after it, so npos is clamped to the end of the text.
    const std::size_t plus = std::min(text.find('+', start), text.size());
    const std::string_view token = text.substr(start, plus - start);
    const bool last = plus == text.size();
    start = plus + 1;

    if (token.empty()) return std::unexpected(fmt::format("the shortcut \"{}\" has an empty key name", text));
    if (const auto modifier = modifier_for_word(token)) {
      if (main_key) {
        return std::unexpected(fmt::format("the modifier \"{}\" comes after the main key \"{}\"; modifiers go first",
                                           token, *main_key));
      }
      // Bits are combined with OR, so naming a modifier twice has no further effect.
      combo.modifiers = static_cast<std::uint8_t>(combo.modifiers | *modifier);
      continue;
    }
    const auto key = key_code_for_name(token, codes);
    if (!key) {
      // Position picks the wording: in "foo+M" the unknown word is called a modifier, in
      // "control+foo" a key.
      if (last) return std::unexpected(fmt::format("unknown key \"{}\"", token));
      return std::unexpected(fmt::format(
          "unknown modifier \"{}\" (the modifiers are control, shift, alt and super)", token));
    }
    if (main_key) {
      return std::unexpected(
          fmt::format("the shortcut has two main keys, \"{}\" and \"{}\"; only one is allowed", *main_key, token));
    }
    // The token is kept as well as the code, so that a later error can quote the first main key.
    main_key = token;
    combo.key = *key;
  }
  if (!main_key) return std::unexpected(fmt::format("the shortcut \"{}\" has only modifiers and no main key", text));
  return combo;
}

}  // namespace hx
