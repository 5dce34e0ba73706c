#pragma once

// The shortcut text every global-shortcut facility parses, apart from the
// codes its platform gives keys: "control+shift+M", lower-case modifier
// words first, then exactly one main key, joined by "+". Each platform
// supplies its key codes as a KeyCodes table.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hx {

// Modifier words of a shortcut text, independent of how a platform maps them
// onto its own modifier bits.
enum ShortcutModifier : std::uint8_t {
  kControl = 1u << 0,
  kShift = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
};

struct NamedKeyCode {
  std::string_view name;
  std::uint32_t code;
};

// A platform's codes for the key names. Letters, digits, numpad digits and
// F1-F24 are consecutive codes on every platform the shell runs on, so the
// first of each run is enough; a zero code means the platform lacks the key.
struct KeyCodes {
  std::uint32_t letter_a;
  std::uint32_t digit_0;
  std::uint32_t numpad_0;
  std::uint32_t f1;
  // Web key codes first, then the shorter names people write by hand;
  // matched without regard to case.
  std::span<const NamedKeyCode> named;
  // Punctuation typed as itself; "+" cannot be one, it joins the tokens.
  std::span<const NamedKeyCode> punctuation;
};

// A shortcut text after parsing: modifier words and one key code.
struct ParsedCombo {
  std::uint8_t modifiers = 0;  // ShortcutModifier bits
  std::uint32_t key = 0;
  bool operator==(const ParsedCombo&) const = default;
};

// The code a main-key name stands for: single letters (either case), digits
// and punctuation, F1-F24, the web key codes (KeyA, Digit5, Numpad7,
// BracketLeft, ArrowUp, MediaPlayPause...) and the usual names of the other
// keys.
std::optional<std::uint32_t> key_code_for_name(std::string_view name, const KeyCodes& codes);

// Parses a shortcut text. Errors are English sentences naming the fault.
std::expected<ParsedCombo, std::string> parse_shortcut(std::string_view text, const KeyCodes& codes);

}  // namespace hx
