/*
 * Checks how normalize_combo turns a shortcut's text into an ordered list of spellings to try. The
 * text is split at plus signs, tokens are trimmed, empty ones are dropped and known modifier words
 * are renamed. A key word starting with Key or Digit adds a second spelling without that prefix.
 * Nothing is judged valid here: unknown words and even an empty string come out as candidates, and
 * refusing them is left to the shortcut parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/push_to_talk.h"

namespace hx {
namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct NormalizeCase {
  const char* name;
  const char* combo;
  std::vector<std::string> candidates;
};

class NormalizeComboTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeComboTest, GivesTheCandidatesInOrder) {
  EXPECT_EQ(normalize_combo(GetParam().combo), GetParam().candidates);
}

// Ctrl+Digit loses its five-letter prefix and leaves "control+", while Digi is too short to match
// and stays whole. Text without tokens gives one empty candidate, not an empty list. The last case
// trims U+00A0 and U+3000, which take two and three bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeComboTest,
    ::testing::Values(
        NormalizeCase{"PlainLetters", "Ctrl+Shift+M", {"control+shift+M"}},
        NormalizeCase{"KeyCodeWithSpaces", "Ctrl + KeyM", {"control+KeyM", "control+M"}},
        NormalizeCase{"DigitCode", "Meta+Digit1", {"super+Digit1", "super+1"}},
        NormalizeCase{"AltKeyCode", "Alt+KeyV", {"alt+KeyV", "alt+V"}},
        NormalizeCase{"EveryModifierWord", "Ctrl+Control+Shift+Alt+Meta+Super+Win+F5",
                      {"control+control+shift+alt+super+super+super+F5"}},
        NormalizeCase{"LowerCaseWordsPassUnchanged", "ctrl+shift+m", {"ctrl+shift+m"}},
        NormalizeCase{"CandidateWordsPassUnchanged", "control+alt+KeyQ",
                      {"control+alt+KeyQ", "control+alt+Q"}},
        NormalizeCase{"ModifierCaseMatters", "CTRL+M", {"CTRL+M"}},
        NormalizeCase{"OnlyPlusSigns", "+++", {""}},
        NormalizeCase{"Empty", "", {""}},
        NormalizeCase{"EmptyTokensDropped", " Ctrl ++ Shift + KeyA ", {"control+shift+KeyA", "control+shift+A"}},
        NormalizeCase{"TabsAroundTokens", "\tAlt\t+\nDigit0", {"alt+Digit0", "alt+0"}},
        NormalizeCase{"BareDigitWordIsLongEnough", "Ctrl+Digit", {"control+Digit", "control+"}},
        NormalizeCase{"ShortDigitPrefixKept", "Digi", {"Digi"}},
        NormalizeCase{"BareKeyWord", "Key", {"Key", ""}},
        NormalizeCase{"KeyPrefixOnLongerWords", "Keyboard", {"Keyboard", "board"}},
        NormalizeCase{"NamedKey", "Shift+Space", {"shift+Space"}},
        NormalizeCase{"NoBreakSpaceTrimmed", "Ctrl\xC2\xA0+\xE3\x80\x80KeyM",
                      {"control+KeyM", "control+M"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx
