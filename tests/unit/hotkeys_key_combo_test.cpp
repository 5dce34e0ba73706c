// The shortcut parser every global-shortcut facility shares, over a small
// made-up code table (each platform's own table is tested with its build).

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hotkeys/key_combo.h"

namespace hx {
namespace {

// Missing is listed with code 0, which the lookup treats as having no code: the case below expects
// nullopt, not 0.
constexpr std::array kNamed = std::to_array<NamedKeyCode>({{"Space", 500}, {"ArrowUp", 501}, {"Missing", 0}});
constexpr std::array kPunctuation = std::to_array<NamedKeyCode>({{"/", 600}});
// The four numbers start the runs for letters, digits, numpad digits and function keys. M is 100 +
// 12 = 112 and F24 is 400 + 23 = 423. The wide gaps keep the runs apart, so a wrong run shows in
// the result.
constexpr KeyCodes kCodes{100, 200, 300, 400, kNamed, kPunctuation};

struct KeyCase {
  const char* name;
  std::optional<std::uint32_t> code;
};

class KeyCodeForName : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCodeForName, FollowsTheRunsAndTables) {
  EXPECT_EQ(key_code_for_name(GetParam().name, kCodes), GetParam().code) << GetParam().name;
}

// Names match in any letter case. Function keys stop at F24 and take no leading zero, so F25 and
// F01 have no code.
INSTANTIATE_TEST_SUITE_P(Cases, KeyCodeForName,
                         ::testing::Values(KeyCase{"a", 100}, KeyCase{"M", 112}, KeyCase{"KeyZ", 125},
                                           KeyCase{"keym", 112}, KeyCase{"0", 200}, KeyCase{"Digit9", 209},
                                           KeyCase{"Numpad7", 307}, KeyCase{"F1", 400}, KeyCase{"f24", 423},
                                           KeyCase{"F25", std::nullopt}, KeyCase{"F01", std::nullopt},
                                           KeyCase{"space", 500}, KeyCase{"ARROWUP", 501}, KeyCase{"/", 600},
                                           KeyCase{"Missing", std::nullopt}, KeyCase{"?", std::nullopt},
                                           KeyCase{"Nope", std::nullopt}));

// The result holds either the parsed combination or the exact error text, so one comparison covers
// both outcomes.
struct ComboCase {
  const char* text;
  std::expected<ParsedCombo, std::string> result;
};

class ParseShortcut : public ::testing::TestWithParam<ComboCase> {};

TEST_P(ParseShortcut, GivesModifiersAndKeyOrTheReason) {
  EXPECT_EQ(parse_shortcut(GetParam().text, kCodes), GetParam().result) << GetParam().text;
}

using Err = std::unexpected<std::string>;

// Modifiers are joined as bit flags; F5 alone gives flags 0 and code 400 + 4 = 404. A modifier
// after the main key gets its own message and does not count as a second main key. Ctrl is refused
// because the parser knows just the four full words; normalize_combo turns Ctrl into control
// beforehand.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseShortcut,
    ::testing::Values(
        ComboCase{"control+shift+M", ParsedCombo{kControl | kShift, 112}},
        ComboCase{"alt+super+Space", ParsedCombo{kAlt | kSuper, 500}},
        ComboCase{"F5", ParsedCombo{0, 404}},
        ComboCase{"", Err("the shortcut is empty")},
        ComboCase{"control++M", Err("the shortcut \"control++M\" has an empty key name")},
        ComboCase{"M+control", Err("the modifier \"control\" comes after the main key \"M\"; modifiers go first")},
        ComboCase{"control+Nope", Err("unknown key \"Nope\"")},
        ComboCase{"Ctrl+M", Err("unknown modifier \"Ctrl\" (the modifiers are control, shift, alt and super)")},
        ComboCase{"control+A+B", Err("the shortcut has two main keys, \"A\" and \"B\"; only one is allowed")},
        ComboCase{"control+shift", Err("the shortcut \"control+shift\" has only modifiers and no main key")}));

}  // namespace
}  // namespace hx
