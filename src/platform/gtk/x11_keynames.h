#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hotkeys/key_combo.h"

namespace hx::gtk {

// The modifier words (kControl, kShift, kAlt, kSuper) are the portable
// parser's.
using hx::ShortcutModifier;

// A shortcut text after parsing: modifier words and one X keysym.
struct KeyCombo {
  std::uint8_t modifiers = 0;  // ShortcutModifier bits
  unsigned long keysym = 0;    // X11 KeySym
  bool operator==(const KeyCombo&) const = default;
};

// The keysym a main-key name stands for: single letters (either case),
// digits and punctuation, F1-F24, the web key codes (KeyA, Digit5, Numpad7,
// BracketLeft, ArrowUp, MediaPlayPause...) and the usual names of the other
// keys. Named keys match without regard to case.
std::optional<unsigned long> keysym_for_name(std::string_view name);

// Parses "control+shift+M": lower-case modifier words first, then exactly one
// main key, joined by "+". Errors are English sentences naming the fault.
std::expected<KeyCombo, std::string> parse_key_combo(std::string_view text);

}  // namespace hx::gtk
