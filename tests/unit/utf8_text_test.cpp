// Lower-casing for comparisons and the repair of text from outside.

#include <gtest/gtest.h>

#include <string>

#include "core/utf8_text.h"

namespace hx {
namespace {

// Two tables of input and expected text, run as value-parameterized tests: one feeds
// unicode_lower, the other to_valid_utf8. Each row is reported as its own test, so a failing row
// does not hide the others.
struct TextCase {
  std::string input;
  std::string expected;
};

class Utf8Lower : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8Lower, FullUnicode) { EXPECT_EQ(unicode_lower(GetParam().input), GetParam().expected); }

// The one-character digraph must map to its one-character small form, and the emoji passes through
// unchanged.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Lower,
                         ::testing::Values(TextCase{"", ""}, TextCase{"ABC xyz", "abc xyz"},
                                           TextCase{"ÀÉÖ", "àéö"}, TextCase{"БЁЯ", "бёя"},
                                           TextCase{"ΣΑΒ", "σαβ"}, TextCase{"Ǆ", "ǆ"},
                                           TextCase{"Ａ", "ａ"}, TextCase{"😀X", "😀x"}));

class Utf8Repair : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8Repair, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(to_valid_utf8(GetParam().input), GetParam().expected);
}

// Each bad byte becomes its own U+FFFD: the cut-off pair E2 82 gives two, and the encoded
// surrogate ED A0 80 gives three.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Repair,
                         ::testing::Values(TextCase{"ok я", "ok я"}, TextCase{"a\xFFz", "a\xEF\xBF\xBDz"},
                                           TextCase{"\xC3", "\xEF\xBF\xBD"},
                                           TextCase{"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                                           TextCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                                           TextCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));

}  // namespace
}  // namespace hx
