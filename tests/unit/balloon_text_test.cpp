// Texts cut for the fixed UTF-16 fields of a notification-area icon.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/balloon_text.h"

namespace hx::win32 {
namespace {

struct FitCase {
  const char* name;
  std::string text;
  std::size_t units;
  std::string kept;
};

class FitUtf16 : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitUtf16, KeepsWholeCharactersWithinTheUnits) {
  EXPECT_EQ(fit_utf16(GetParam().text, GetParam().units), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitUtf16,
    ::testing::Values(FitCase{"Short", "abc", 63, "abc"}, FitCase{"ExactlyFull", "abcd", 4, "abcd"},
                      FitCase{"AsciiCut", std::string(300, 'x'), 255, std::string(255, 'x')},
                      // Cyrillic letters: two bytes, one unit each.
                      FitCase{"Cyrillic", "Выход", 3, "Вых"},
                      // A character outside the basic plane takes two units and
                      // is never split between them.
                      FitCase{"SurrogatePairNotSplit", "ab\xF0\x9F\x99\x82", 3, "ab"},
                      FitCase{"SurrogatePairKept", "ab\xF0\x9F\x99\x82", 4, "ab\xF0\x9F\x99\x82"},
                      FitCase{"InvalidByteIsOneUnit", "a\xFF" "b", 2, "a\xFF"},
                      FitCase{"TruncatedSequence", "a\xE2\x82", 3, "a\xE2\x82"}, FitCase{"Zero", "abc", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::win32
