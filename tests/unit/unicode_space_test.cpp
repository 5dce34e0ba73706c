// The one white-space trim the page's texts go through: log content,
// settings files, addresses and key combinations.

#include <gtest/gtest.h>

#include <string>

#include "core/unicode_space.h"

namespace hx::test {
namespace {

// Inputs are raw bytes in std::string, so a case can hold text that is not valid UTF-8.
struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

class UnicodeTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeTrimTest, RemovesWhiteSpaceAtTheEndsOnly) {
  EXPECT_EQ(trim_unicode_white_space(GetParam().input), GetParam().expected);
}

// The trim has to judge whole characters, not bytes. U+3000 is E3 80 80 in UTF-8 and is removed,
// while the cut pair E3 80 counts as text and so also protects the space before it. In " \xFF "
// the invalid byte stays and the spaces on both sides go. The last argument turns each case's name
// into the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeTrimTest,
    ::testing::Values(TrimCase{"Nothing", "abc", "abc"}, TrimCase{"Empty", "", ""},
                      TrimCase{"Ascii", " \t\na b\r\n", "a b"},
                      TrimCase{"VerticalTabAndFormFeed", "\v\fAlt + KeyV\v\f", "Alt + KeyV"},
                      TrimCase{"Ideographic", "\u3000журнал\u3000", "журнал"},
                      TrimCase{"NoBreakAndNel", "\u00A0\u0085x\u202F", "x"},
                      TrimCase{"EmSpaceAndLineSeparator", "\u2003F6\u2028", "F6"},
                      TrimCase{"InnerSpacesKept", "a\u3000 b", "a\u3000 b"},
                      TrimCase{"TwoByteLetterKept", "\u00E9", "\u00E9"},
                      TrimCase{"AllSpace", " \u2000\u200A\u2029", ""},
                      // Not white space in Unicode's sense.
                      TrimCase{"ZeroWidthSpaceIsText", "\u200Bx", "\u200Bx"},
                      TrimCase{"ByteOrderMarkIsText", "\uFEFF", "\uFEFF"},
                      TrimCase{"InvalidBytesAreText", " \xFF ", "\xFF"},
                      TrimCase{"CutSequenceIsText", "x \xE3\x80", "x \xE3\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::test
