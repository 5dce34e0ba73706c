/*
 * Pins the text rules of notifications: how a title or body is cleaned and cut, which identifiers
 * are accepted, and how values are written to the log. Tables of inputs go through one function at
 * a time and the results are compared exactly. The tests share no state, so rows can be added or
 * moved freely. Limits count characters, while the strings hold UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "notify/notification_text.h"
#include "notify/notifications_state.h"

namespace hx::test {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The limit is in characters; the name is printed when the row fails.
struct CleanCase {
  const char* name;
  std::string input;
  std::size_t limit;
  std::string expected;
};

// Unwanted characters turn into blanks rather than vanish, so words they separate do not run
// together. The cut comes before trimming: 319 spaces and "abc" at limit 320 keep only "a", where
// trimming first would keep "abc".
TEST(NotifyText, CleaningCutsBlanksAndCollapses) {
  // The "neighbours stay" row holds the code points next to the replaced ranges, such as U+2010
  // after U+200F and U+2065 before U+2066. U+200A becomes a blank only because it is white space
  // itself.
  const CleanCase cases[] = {
      {"plain", "Привет", 96, "Привет"},
      {"only spaces", "     ", 96, ""},
      {"only a zero-width space", "\u200B", 320, ""},
      {"runs of white space", "  a \t\n b   c  ", 96, "a b c"},
      {"controls become blanks", std::string("a\x01" "b\x7F" "c") + "\u0085d\u009Fe", 96, "a b c d e"},
      {"nul inside", std::string("a\0b", 3), 96, "a b"},
      {"zero-width and marks", "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff", 96, "a b c d e f"},
      {"embedding controls", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", 96, "a b c d e f"},
      {"isolates", "a\u2066b\u2067c\u2068d\u2069e", 96, "a b c d e"},
      {"byte order mark", "\uFEFFtext\uFEFF", 96, "text"},
      {"neighbours stay", "a\u200Ab\u2010c\u2065d\u206Ae\uFEFE", 96, "a b\u2010c\u2065d\u206Ae\uFEFE"},
      {"unicode spaces collapse", "a\u00A0\u3000b\u2028c", 96, "a b c"},
      {"limit in characters, not bytes", repeat("ж", 100), 96, repeat("ж", 96)},
      {"astral characters count once", repeat("\U0001F600", 5), 3, repeat("\U0001F600", 3)},
      {"cut before collapsing", repeat("a ", 250), 320, [] {
         // The first 320 characters are 160 pairs of "a "; the last blank is then trimmed, which
         // leaves 319.
         std::string s = repeat("a ", 160);
         s.pop_back();
         return s;
       }()},
      {"cut leaves a short text", repeat(" ", 319) + "abc", 320, "a"},
      {"invalid bytes become replacement characters", "a\xFF" "b", 96, "a\uFFFDb"},
  };
  for (const CleanCase& c : cases) {
    EXPECT_EQ(clean_notification_text(c.input, c.limit), c.expected) << c.name;
  }
}

// Also fixes the two limits as numbers, so changing a constant fails here even if the cutting
// still works.
TEST(NotifyText, FiveHundredCharacterTextShowsAtMostItsFirst320) {
  const std::string text = repeat("x", 500);
  EXPECT_EQ(clean_notification_text(text, kBodyLimit), repeat("x", 320));
  EXPECT_EQ(kTitleLimit, 96u);
  EXPECT_EQ(kBodyLimit, 320u);
}

// After trimming, Unicode spaces included, only 1 to 20 ASCII digits pass: 20 digits are kept, 21
// refused. Signs and inner blanks are refused, and the result is the trimmed text.
TEST(NotifyText, IdentifierRule) {
  const struct {
    std::optional<std::string_view> input;
    std::optional<std::string> expected;
  } cases[] = {
      {"123", "123"},
      {" 123 ", "123"},
      {"\t42\n", "42"},
      {"\u00A07\u3000", "7"},
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1 2", std::nullopt},
      {"١٢٣", std::nullopt},  // digits, but not ASCII ones
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // An absent input needs its own label, since an empty optional must not be dereferenced.
    EXPECT_EQ(accept_identifier(c.input), c.expected) << (c.input ? std::string(*c.input) : "(absent)");
  }
}

TEST(NotifyText, LogQuotingEscapesQuotesBackslashesAndControls) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {"Привет, мир", R"("Привет, мир")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\path)", R"("C:\\path")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x1B[1m\x7F", R"("\u{1b}[1m\u{7f}")"},
      {"\u0085", R"("\u{85}")"},
      {"a\u2028b\u2029", R"("a\u{2028}b\u{2029}")"},  // line breaks to a log reader too
      {"it's", R"("it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_for_log(c.input), c.expected) << c.input;
}

// No target at all gives "None", while a target with both fields empty is still written as
// Some(...), so the log tells the two apart.
TEST(NotifyText, OptionalsAndTargetsAreWrittenLikeDebugOutput) {
  EXPECT_EQ(optional_for_log(std::nullopt), "None");
  EXPECT_EQ(optional_for_log("12"), R"(Some("12"))");
  EXPECT_EQ(target_for_log(std::nullopt), "None");
  EXPECT_EQ(target_for_log(NotificationTarget{"1", "2"}),
            R"(Some(NotificationTarget { server_id: Some("1"), channel_id: Some("2") }))");
  EXPECT_EQ(target_for_log(NotificationTarget{std::nullopt, "2"}),
            R"(Some(NotificationTarget { server_id: None, channel_id: Some("2") }))");
  EXPECT_EQ(target_for_log(NotificationTarget{}),
            "Some(NotificationTarget { server_id: None, channel_id: None })");
}

}  // namespace
}  // namespace hx::test
