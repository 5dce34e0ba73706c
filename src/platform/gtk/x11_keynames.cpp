#include "platform/gtk/x11_keynames.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "x11/xlib.h"

namespace hx::gtk {

namespace {

struct NamedKey {
  std::string_view name;
  unsigned long keysym;
};

// Web key codes first, then the shorter names people write by hand.
constexpr std::array kNamedKeys = std::to_array<NamedKey>({
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Return", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Esc", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"Backslash", XK_backslash},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Pause", XK_Pause},
    {"ScrollLock", XK_Scroll_Lock},
    {"PrintScreen", XK_Print},
    {"ContextMenu", XK_Menu},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"NumpadEqual", XK_KP_Equal},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
});

// Punctuation typed as itself; "+" cannot be one, it joins the tokens.
constexpr std::array kPunctuation = std::to_array<NamedKey>({
    {"-", XK_minus},
    {"=", XK_equal},
    {"[", XK_bracketleft},
    {"]", XK_bracketright},
    {";", XK_semicolon},
    {"'", XK_apostrophe},
    {"`", XK_grave},
    {"\\", XK_backslash},
    {",", XK_comma},
    {".", XK_period},
    {"/", XK_slash},
});

struct ModifierWord {
  std::string_view word;
  ShortcutModifier bit;
};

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

unsigned long letter_keysym(char c) {
  return static_cast<unsigned long>(XK_a + (ascii_lower(c) - 'a'));
}

unsigned long digit_keysym(char c) { return static_cast<unsigned long>(XK_0 + (c - '0')); }

// "F1".."F24"; no leading zeros, so "F01" is not a key.
std::optional<unsigned long> function_keysym(std::string_view name) {
  if (name.size() < 2 || ascii_lower(name[0]) != 'f' || name[1] == '0') return std::nullopt;
  unsigned number = 0;
  const auto digits = name.substr(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (number < 1 || number > 24) return std::nullopt;
  return static_cast<unsigned long>(XK_F1 + number - 1);
}

std::optional<ShortcutModifier> modifier_for_word(std::string_view token) {
  for (const auto& m : kModifierWords) {
    if (m.word == token) return m.bit;
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long> keysym_for_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (is_letter(c)) return letter_keysym(c);
    if (is_digit(c)) return digit_keysym(c);
    for (const auto& p : kPunctuation) {
      if (p.name == name) return p.keysym;
    }
    return std::nullopt;
  }
  if (name.size() == 4 && starts_with_ignoring_case(name, "Key") && is_letter(name[3])) {
    return letter_keysym(name[3]);
  }
  if (name.size() == 6 && starts_with_ignoring_case(name, "Digit") && is_digit(name[5])) {
    return digit_keysym(name[5]);
  }
  if (name.size() == 7 && starts_with_ignoring_case(name, "Numpad") && is_digit(name[6])) {
    return static_cast<unsigned long>(XK_KP_0 + (name[6] - '0'));
  }
  if (const auto f = function_keysym(name)) return f;
  for (const auto& k : kNamedKeys) {
    if (equal_ignoring_case(k.name, name)) return k.keysym;
  }
  return std::nullopt;
}

std::expected<KeyCombo, std::string> parse_key_combo(std::string_view text) {
  if (text.empty()) return std::unexpected("the shortcut is empty");
  KeyCombo combo;
  std::optional<std::string_view> main_key;
  std::size_t start = 0;
  while (start <= text.size()) {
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
      combo.modifiers = static_cast<std::uint8_t>(combo.modifiers | *modifier);
      continue;
    }
    const auto keysym = keysym_for_name(token);
    if (!keysym) {
      if (last) return std::unexpected(fmt::format("unknown key \"{}\"", token));
      return std::unexpected(fmt::format(
          "unknown modifier \"{}\" (the modifiers are control, shift, alt and super)", token));
    }
    if (main_key) {
      return std::unexpected(
          fmt::format("the shortcut has two main keys, \"{}\" and \"{}\"; only one is allowed", *main_key, token));
    }
    main_key = token;
    combo.keysym = *keysym;
  }
  if (!main_key) return std::unexpected(fmt::format("the shortcut \"{}\" has only modifiers and no main key", text));
  return combo;
}

}  // namespace hx::gtk
