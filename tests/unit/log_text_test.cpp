// Outside text made fit for one log line: escapes, repair and the bound.

#include <gtest/gtest.h>

#include <string>

#include "core/log_text.h"

namespace hx {
namespace {

struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class LogTextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogTextEscape, OneLineWhateverTheInput) {
  const std::string out = log_text(GetParam().input);
  EXPECT_EQ(out, GetParam().expected);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogTextEscape,
    ::testing::Values(
        EscapeCase{"Plain", "Терминал — ~/work", "Терминал — ~/work"},
        EscapeCase{"ForgedLine", "a\n[123] [capture-sources] forged", "a\\n[123] [capture-sources] forged"},
        EscapeCase{"CarriageReturnAndTab", "a\r\tb", "a\\r\\tb"},
        EscapeCase{"OtherC0AndDelete", std::string("x\0y\x1b[2J\x7f", 8), "x\\x00y\\x1b[2J\\x7f"},
        EscapeCase{"C1NextLine", "a\xC2\x85" "b", "a\\u0085b"},
        EscapeCase{"UnicodeLineAndParagraphSeparators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        EscapeCase{"BidiOverrideAndIsolates", "exe\xE2\x80\xAEgnp.\xE2\x81\xA6", "exe\\u202egnp.\\u2066"},
        EscapeCase{"InvalidBytesRepaired", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        EscapeCase{"BackslashesStay", "C:\\Program Files\\app.exe", "C:\\Program Files\\app.exe"},
        EscapeCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

struct BoundCase {
  const char* name;
  std::string input;
  std::size_t max_chars;
  std::string expected;
};

class LogTextBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(LogTextBound, CutsAtWholeCharacters) {
  EXPECT_EQ(log_text(GetParam().input, GetParam().max_chars), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LogTextBound,
                         ::testing::Values(BoundCase{"Shorter", "abc", 4, "abc"},
                                           BoundCase{"Exactly", "abcd", 4, "abcd"},
                                           BoundCase{"Longer", "abcde", 4, "abcd…"},
                                           BoundCase{"Cyrillic", "окно123", 4, "окно…"},
                                           BoundCase{"EscapeCountsAsOne", "\n\n\n\n\n", 2, "\\n\\n…"},
                                           BoundCase{"Emoji", "😀😀😀", 2, "😀😀…"}),
                         [](const auto& info) { return info.param.name; });

TEST(LogText, DefaultBoundIsAThousandCharacters) {
  const std::string huge(256 * 1024, 'x');
  const std::string out = log_text(huge);
  EXPECT_EQ(out, std::string(kLogTextMaxChars, 'x') + "…");
}

TEST(LogText, WholeMessagesAreEscapedOnceAndNeverCut) {
  const std::string message = "поток 7 (плеер\n[1] ложная строка, pid=5) " + std::string(5000, 'x');
  const std::string once = log_text(message, kWholeLogText);
  EXPECT_EQ(once.size(), message.size() + 1);
  EXPECT_EQ(once.find('\n'), std::string::npos);
  EXPECT_EQ(log_text(once, kWholeLogText), once);
}

TEST(LogText, BoundedTextKeepsCharactersWhole) {
  EXPECT_EQ(bounded_text("яяя", 2), "яя…");
  EXPECT_EQ(bounded_text("яя", 2), "яя");
  EXPECT_EQ(bounded_text("a\nb", 1), "a…");  // no escaping: the caller's text stays as it is
}

}  // namespace
}  // namespace hx
