/*
 * Holds constant tables that map key names and punctuation characters to Windows virtual-key
 * codes, gathered into one KeyCodes object. Windows numbers letters, digits, numpad digits and
 * function keys consecutively, so only the first code of each run is stored: C is 'A' + 2, F5 is
 * VK_F1 + 4. Other keys are listed by name, several with aliases that share a code, such as Esc
 * and Escape. A code of 0 marks a name that Windows has no key for.
 */
#include "platform/win32/virtual_keys.h"

#include <windows.h>

#include <array>

namespace hx::win32 {

namespace {

// The same names as the X11 table, in the same order. NumpadEnter shares
// VK_RETURN: a hotkey cannot tell the two Enter keys apart.
constexpr std::array kNamedKeys = std::to_array<NamedKeyCode>({
    {"Space", VK_SPACE},
    {"Enter", VK_RETURN},
    {"Return", VK_RETURN},
    {"Tab", VK_TAB},
    {"Escape", VK_ESCAPE},
    {"Esc", VK_ESCAPE},
    {"Backspace", VK_BACK},
    {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},
    {"ArrowLeft", VK_LEFT},
    {"ArrowRight", VK_RIGHT},
    {"Up", VK_UP},
    {"Down", VK_DOWN},
    {"Left", VK_LEFT},
    {"Right", VK_RIGHT},
    {"Minus", VK_OEM_MINUS},
    {"Equal", VK_OEM_PLUS},
    {"BracketLeft", VK_OEM_4},
    {"BracketRight", VK_OEM_6},
    {"Semicolon", VK_OEM_1},
    {"Quote", VK_OEM_7},
    {"Backquote", VK_OEM_3},
    {"Backslash", VK_OEM_5},
    {"Comma", VK_OEM_COMMA},
    {"Period", VK_OEM_PERIOD},
    {"Slash", VK_OEM_2},
    {"Pause", VK_PAUSE},
    {"ScrollLock", VK_SCROLL},
    {"PrintScreen", VK_SNAPSHOT},
    {"ContextMenu", VK_APPS},
    {"NumpadAdd", VK_ADD},
    {"NumpadSubtract", VK_SUBTRACT},
    {"NumpadMultiply", VK_MULTIPLY},
    {"NumpadDivide", VK_DIVIDE},
    {"NumpadDecimal", VK_DECIMAL},
    {"NumpadEnter", VK_RETURN},
    {"NumpadEqual", 0},
    {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
    {"MediaStop", VK_MEDIA_STOP},
    {"MediaTrackNext", VK_MEDIA_NEXT_TRACK},
    {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
    {"AudioVolumeMute", VK_VOLUME_MUTE},
    {"AudioVolumeUp", VK_VOLUME_UP},
    {"AudioVolumeDown", VK_VOLUME_DOWN},
});

// The same keys as the punctuation names above, written as characters: "-" and "Minus" both give
// VK_OEM_MINUS. The two lists must agree, or one shortcut would mean different keys depending on
// its spelling.
constexpr std::array kPunctuation = std::to_array<NamedKeyCode>({
    {"-", VK_OEM_MINUS},
    {"=", VK_OEM_PLUS},
    {"[", VK_OEM_4},
    {"]", VK_OEM_6},
    {";", VK_OEM_1},
    {"'", VK_OEM_7},
    {"`", VK_OEM_3},
    {"\\", VK_OEM_5},
    {",", VK_OEM_COMMA},
    {".", VK_OEM_PERIOD},
    {"/", VK_OEM_2},
});

// Letters and digits are their upper-case ASCII codes.
constexpr KeyCodes kVirtualKeys{'A', '0', VK_NUMPAD0, VK_F1, kNamedKeys, kPunctuation};

}  // namespace

// The tables are compile-time constants with static storage, so the reference stays valid for the
// whole run and needs no set-up call.
const KeyCodes& virtual_key_codes() { return kVirtualKeys; }

}  // namespace hx::win32
