/*
 * Pins the text and byte rules behind autostart by calling the functions directly, without
 * touching files or the registry. The first half goes from quoting one argument to the Exec value
 * and the whole desktop entry, then to reading the on/off switches back. The second half covers
 * the command text of the Windows Run value and the bytes that tell whether Windows lets the entry
 * start.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/desktop_entry.h"
#include "settings/run_entry.h"

namespace hx::test {
namespace {

// --- XDG desktop entry ---

struct QuoteCase {
  const char* name;
  std::string arg;
  // Asks for quotes even when no character needs them. The Exec tests below show the executable
  // quoted in this way, while a plain argument such as --hidden stays bare.
  bool always;
  std::string expected;
};

class ExecQuotingTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuotingTest, FollowsTheDesktopEntryRules) {
  EXPECT_EQ(quote_exec_argument(GetParam().arg, GetParam().always), GetParam().expected);
}

// Inside the quotes only the double quote, backtick, dollar sign and backslash gain a backslash;
// the other reserved characters merely force the quotes. An empty argument becomes a pair of
// quotes, since it would otherwise vanish from the command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecQuotingTest,
    ::testing::Values(
        QuoteCase{"PlainStaysBare", "--flag=1", false, "--flag=1"},
        QuoteCase{"PlainQuotedWhenAsked", "/usr/bin/halvex", true, "\"/usr/bin/halvex\""},
        QuoteCase{"Empty", "", false, "\"\""},
        QuoteCase{"Space", "a b", false, "\"a b\""},
        QuoteCase{"Tilde", "~/x", false, "\"~/x\""},
        QuoteCase{"SingleQuote", "it's", false, "\"it's\""},
        QuoteCase{"EscapedFour", "a\"b`c$d\\e", false, "\"a\\\"b\\`c\\$d\\\\e\""},
        QuoteCase{"OtherReserved", "a;b&c|d<e>f*g?h#i(j)k", false, "\"a;b&c|d<e>f*g?h#i(j)k\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopExec, PathWithSpacesIsQuoted) {
  EXPECT_EQ(desktop_exec_value("/opt/My Apps/halvex", {}), "\"/opt/My Apps/halvex\"");
}

TEST(DesktopExec, ArgumentsFollowTheExecutable) {
  EXPECT_EQ(desktop_exec_value("/usr/bin/halvex", {"--hidden", "two words"}),
            "\"/usr/bin/halvex\" --hidden \"two words\"");
}

// The dollar sign passes through the same two steps: quoting gives it one backslash, and the
// string escape makes that two. A percent sign is doubled because a single one starts a field code
// in an Exec value.
TEST(DesktopExec, PercentIsDoubledAndBackslashesEscapedTwice) {
  // Quoting turns \ into \\, the string-value escape then doubles each again.
  EXPECT_EQ(desktop_exec_value("/tmp/a\\b$c%d", {}), "\"/tmp/a\\\\\\\\b\\\\$c%%d\"");
}

TEST(DesktopEntry, TheWholeEntry) {
  // Compared as one string, so the order of the keys and the final newline are part of the
  // expectation.
  EXPECT_EQ(autostart_desktop_entry("Halvex", "/opt/Hal vex/halvex", {}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Halvex\n"
            "Exec=\"/opt/Hal vex/halvex\"\n"
            "X-GNOME-Autostart-enabled=true\n"
            "Terminal=false\n");
}

TEST(DesktopEntry, NameUsesStringEscapes) {
  // A leading space is written as \s because readers drop plain white space after the equals sign.
  EXPECT_EQ(escape_desktop_string(" a\\b\nc\td"), "\\sa\\\\b\\nc\\td");
}

struct EnabledCase {
  const char* name;
  const char* content;
  bool enabled;
};

class DesktopEntryEnabledTest : public ::testing::TestWithParam<EnabledCase> {};

TEST_P(DesktopEntryEnabledTest, ReadsTheSwitches) {
  EXPECT_EQ(desktop_entry_enabled(GetParam().content), GetParam().enabled);
}

// An entry counts as enabled unless the main group holds Hidden=true or the GNOME switch set to
// false. Spaces around the equals sign, a carriage return at the line end and a last line without
// a newline must not hide a switch. A group may also come after another one, so the reader has to
// follow each header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryEnabledTest,
    ::testing::Values(
        EnabledCase{"AsWritten", "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=true\n", true},
        EnabledCase{"Empty", "", true},
        EnabledCase{"Hidden", "[Desktop Entry]\nHidden=true\n", false},
        EnabledCase{"HiddenFalse", "[Desktop Entry]\nHidden=false\n", true},
        EnabledCase{"GnomeOff", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        EnabledCase{"SpacesAroundEquals", "[Desktop Entry]\nHidden = true\r\n", false},
        EnabledCase{"OtherGroupIgnored", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
        EnabledCase{"BeforeAnyGroupIgnored", "Hidden=true\n[Desktop Entry]\n", true},
        EnabledCase{"CommentIgnored", "[Desktop Entry]\n#Hidden=true\n", true},
        EnabledCase{"BackInTheMainGroup", "[Other]\n[Desktop Entry]\nX-GNOME-Autostart-enabled=false", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Windows registry values ---

TEST(RunValue, QuotedPathThenArguments) {
  // Without arguments the space after the closing quote remains, and the registry test expects the
  // same text.
  EXPECT_EQ(run_value_text("C:\\Program Files\\Halvex\\halvex.exe", {}),
            "\"C:\\Program Files\\Halvex\\halvex.exe\" ");
  EXPECT_EQ(run_value_text("C:\\h.exe", {"--a", "b"}), "\"C:\\h.exe\" --a b");
}

struct ApprovedCase {
  const char* name;
  std::vector<std::uint8_t> value;
  bool allows;
};

class StartupApprovedTest : public ::testing::TestWithParam<ApprovedCase> {};

// A value shorter than eight bytes has no full tail and allows the start, even if its bytes are
// not zero. From eight bytes on, one non-zero byte among the last eight switches the entry off. In
// the twelve-byte cases the first four bytes therefore have no say: 0xFF four times before eight
// zeros still allows it.
TEST_P(StartupApprovedTest, LastEightBytesDecide) {
  EXPECT_EQ(startup_approved_allows(GetParam().value), GetParam().allows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupApprovedTest,
    ::testing::Values(
        ApprovedCase{"Missing", {}, true},
        ApprovedCase{"OurMarker", {kStartupApprovedEnabled.begin(), kStartupApprovedEnabled.end()}, true},
        ApprovedCase{"Short", {3, 1, 1, 1, 1, 1, 1}, true},
        ApprovedCase{"EightZero", {0, 0, 0, 0, 0, 0, 0, 0}, true},
        ApprovedCase{"EightNonZero", {0, 0, 0, 0, 0, 0, 0, 1}, false},
        ApprovedCase{"SwitchedOff", {3, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0x01}, false},
        ApprovedCase{"HeadIgnored", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::test
