/*
 * Supplies the X11 side of shortcut parsing: tables that tie key names to keysyms, handed to a
 * parser that is shared and knows nothing of X11. Both functions pass the same constant table, so
 * a lone key name and the key of a full combination resolve by the same data. They hold no state
 * and open no display.
 */
#include "platform/gtk/x11_keynames.h"

#include <array>

#include "x11/xlib.h"

namespace hx::gtk {

namespace {

// Web key codes first, then the shorter names people write by hand.
constexpr std::array kNamedKeys = std::to_array<NamedKeyCode>({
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
constexpr std::array kPunctuation = std::to_array<NamedKeyCode>({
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

// X11 numbers the letters, the digits, the keypad digits and the function keys in unbroken runs,
// so the first keysym of a run fixes the rest: XK_a is 0x61 and XK_d is 0x64. The letter base is
// the lower-case one; Shift travels in the modifier bits instead.
constexpr KeyCodes kKeysyms{XK_a, XK_0, XK_KP_0, XK_F1, kNamedKeys, kPunctuation};

}  // namespace

std::optional<unsigned long> keysym_for_name(std::string_view name) {
  const auto code = key_code_for_name(name, kKeysyms);
  // An unknown name gives an empty optional, not 0, which X11 reserves for NoSymbol.
  if (!code) return std::nullopt;
  return static_cast<unsigned long>(*code);
}

std::expected<KeyCombo, std::string> parse_key_combo(std::string_view text) {
  const auto combo = parse_shortcut(text, kKeysyms);
  if (!combo) return std::unexpected(combo.error());
  // The modifiers stay ShortcutModifier bits here; X11Shortcuts::place turns them into X masks.
  // Success does not mean the keyboard has the key: X11Shortcuts::parse checks that with
  // XKeysymToKeycode.
  return KeyCombo{combo->modifiers, static_cast<unsigned long>(combo->key)};
}

}  // namespace hx::gtk
