/*
 * Pins down how shortcut text becomes modifier bits and an X keysym, and which message each
 * malformed text gives. Two tables feed parse_key_combo, one row per test, with the row's name as
 * the last part of the test's name. The closing test calls keysym_for_name directly and walks
 * whole ranges of letters, digits and function keys, where a table would show only samples.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/x11_keynames.h"
#include "x11/xlib.h"

namespace hx::gtk {
namespace {

// One row of the table. The name becomes part of a GoogleTest name, so it must be unique within
// the table and hold only letters, digits and underscores.
struct AcceptedCase {
  const char* name;
  const char* text;
  KeyCombo combo;
};

class ParseKeyComboAccepts : public ::testing::TestWithParam<AcceptedCase> {};

// The assertion has to stop the test here, since the lines after it read a result that a failed
// parse does not have.
TEST_P(ParseKeyComboAccepts, GivesModifiersAndKeysym) {
  const auto combo = parse_key_combo(GetParam().text);
  ASSERT_TRUE(combo.has_value()) << combo.error();
  EXPECT_EQ(combo->modifiers, GetParam().combo.modifiers);
  EXPECT_EQ(combo->keysym, GetParam().combo.keysym);
}

// Modifiers are bits joined with or, which is why neither their order nor a repeat changes the
// result: shift+shift is still just kShift.
constexpr std::uint8_t kCtrlShift = kControl | kShift;

// M, m and KeyM all give the lower-case keysym XK_m, and a capital letter adds no shift of its
// own. Key names ignore case, so f12 equals F12. Several spellings may share a keysym, as Enter
// and Return do, while numpad keys keep keysyms apart from the main row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeyComboAccepts,
    ::testing::Values(
        AcceptedCase{"UpperLetter", "control+shift+M", {kCtrlShift, XK_m}},
        AcceptedCase{"LowerLetter", "control+shift+m", {kCtrlShift, XK_m}},
        AcceptedCase{"KeyCode", "control+shift+KeyM", {kCtrlShift, XK_m}},
        AcceptedCase{"ModifierOrderFree", "shift+control+M", {kCtrlShift, XK_m}},
        AcceptedCase{"RepeatedModifier", "shift+shift+M", {kShift, XK_m}},
        AcceptedCase{"NoModifiers", "F5", {0, XK_F5}},
        AcceptedCase{"EveryModifier", "control+shift+alt+super+Z", {kControl | kShift | kAlt | kSuper, XK_z}},
        AcceptedCase{"Digit", "alt+5", {kAlt, XK_5}},
        AcceptedCase{"DigitCode", "super+Digit1", {kSuper, XK_1}},
        AcceptedCase{"F1", "F1", {0, XK_F1}},
        AcceptedCase{"F24", "alt+F24", {kAlt, XK_F24}},
        AcceptedCase{"LowerF", "f12", {0, XK_F12}},
        AcceptedCase{"Space", "control+Space", {kControl, XK_space}},
        AcceptedCase{"NamesIgnoreCase", "control+space", {kControl, XK_space}},
        AcceptedCase{"Enter", "Enter", {0, XK_Return}},
        AcceptedCase{"Return", "Return", {0, XK_Return}},
        AcceptedCase{"Escape", "shift+Escape", {kShift, XK_Escape}},
        AcceptedCase{"Backspace", "Backspace", {0, XK_BackSpace}},
        AcceptedCase{"PageDown", "PageDown", {0, XK_Page_Down}},
        AcceptedCase{"ArrowUp", "alt+ArrowUp", {kAlt, XK_Up}},
        AcceptedCase{"ShortArrow", "alt+Left", {kAlt, XK_Left}},
        AcceptedCase{"BracketLeft", "control+BracketLeft", {kControl, XK_bracketleft}},
        AcceptedCase{"Backquote", "Backquote", {0, XK_grave}},
        AcceptedCase{"PunctuationItself", "control+/", {kControl, XK_slash}},
        AcceptedCase{"Numpad7", "Numpad7", {0, XK_KP_7}},
        AcceptedCase{"NumpadAdd", "control+NumpadAdd", {kControl, XK_KP_Add}},
        AcceptedCase{"Pause", "Pause", {0, XK_Pause}},
        AcceptedCase{"PrintScreen", "PrintScreen", {0, XK_Print}},
        AcceptedCase{"MediaPlayPause", "MediaPlayPause", {0, XF86XK_AudioPlay}},
        AcceptedCase{"VolumeMute", "AudioVolumeMute", {0, XF86XK_AudioMute}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row with text that must be refused and the whole message expected for it.
struct RejectedCase {
  const char* name;
  const char* text;
  const char* error;
};

class ParseKeyComboRejects : public ::testing::TestWithParam<RejectedCase> {};

// The message is compared in full, so a change of wording in the parser has to be made in the
// table too.
TEST_P(ParseKeyComboRejects, WithItsReason) {
  const auto combo = parse_key_combo(GetParam().text);
  ASSERT_FALSE(combo.has_value());
  EXPECT_EQ(combo.error(), GetParam().error);
}

// Splitting at each plus explains the empty names: control+ leaves nothing after the plus, and
// control++M leaves nothing between the two. Unlike key names, modifier words are case-sensitive,
// so Control is refused where control passes. Spaces are kept as part of the name, function keys
// stop at F24, and F05 is not read as F5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeyComboRejects,
    ::testing::Values(
        RejectedCase{"Empty", "", "the shortcut is empty"},
        RejectedCase{"EmptyMainKey", "control+", "the shortcut \"control+\" has an empty key name"},
        RejectedCase{"EmptyMiddle", "control++M", "the shortcut \"control++M\" has an empty key name"},
        RejectedCase{"OnlyPlus", "+", "the shortcut \"+\" has an empty key name"},
        RejectedCase{"PageModifierWord", "Ctrl+M",
                     "unknown modifier \"Ctrl\" (the modifiers are control, shift, alt and super)"},
        RejectedCase{"CapitalisedModifier", "Control+M",
                     "unknown modifier \"Control\" (the modifiers are control, shift, alt and super)"},
        RejectedCase{"UnknownKey", "control+Foo", "unknown key \"Foo\""},
        RejectedCase{"StrippedKeyWord", "board", "unknown key \"board\""},
        RejectedCase{"F0", "F0", "unknown key \"F0\""},
        RejectedCase{"F25", "F25", "unknown key \"F25\""},
        RejectedCase{"LeadingZeroF", "F05", "unknown key \"F05\""},
        RejectedCase{"CapsLock", "CapsLock", "unknown key \"CapsLock\""},
        RejectedCase{"SpacesAroundToken", "control+ M", "unknown key \" M\""},
        RejectedCase{"TwoMainKeys", "control+M+N",
                     "the shortcut has two main keys, \"M\" and \"N\"; only one is allowed"},
        RejectedCase{"ModifierAfterKey", "M+shift",
                     "the modifier \"shift\" comes after the main key \"M\"; modifiers go first"},
        RejectedCase{"ModifiersOnly", "control+shift",
                     "the shortcut \"control+shift\" has only modifiers and no main key"},
        RejectedCase{"SingleModifier", "alt", "the shortcut \"alt\" has only modifiers and no main key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeysymForName, CoversEveryLetterAndDigitSpelling) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    const auto lower = static_cast<char>(c - 'A' + 'a');
    // Letter keysyms are consecutive, so the offset from A is enough: for C it is 2, and XK_a + 2
    // is XK_c. C, c and KeyC must all give it.
    const unsigned long expected = XK_a + static_cast<unsigned long>(c - 'A');
    EXPECT_EQ(keysym_for_name(std::string(1, c)), expected) << c;
    EXPECT_EQ(keysym_for_name(std::string(1, lower)), expected) << lower;
    EXPECT_EQ(keysym_for_name(std::string("Key") + c), expected) << c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    // The same offset serves both digit rows: 7 and Digit7 give XK_0 + 7, while Numpad7 gives
    // XK_KP_0 + 7, a different keysym.
    const unsigned long digit = XK_0 + static_cast<unsigned long>(c - '0');
    EXPECT_EQ(keysym_for_name(std::string(1, c)), digit) << c;
    EXPECT_EQ(keysym_for_name(std::string("Digit") + c), digit) << c;
    EXPECT_EQ(keysym_for_name(std::string("Numpad") + c), XK_KP_0 + static_cast<unsigned long>(c - '0')) << c;
  }
  // Function keysyms are consecutive too, counted from one: F1 adds 0 to XK_F1 and F24 adds 23.
  for (int n = 1; n <= 24; ++n) {
    EXPECT_EQ(keysym_for_name("F" + std::to_string(n)), XK_F1 + static_cast<unsigned long>(n - 1)) << n;
  }
}

}  // namespace
}  // namespace hx::gtk
