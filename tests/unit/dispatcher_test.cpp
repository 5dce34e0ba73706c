/*
 * Sends commands through a test host and checks the answer together with what the call did to the
 * main window and the event list. The window and event tests call with the host's default caller;
 * the refusal table and the origin test name the caller's URL themselves, since that decides
 * whether a command may run. A refused call comes back as an error text, which is compared word
 * for word.
 */
#include <gtest/gtest.h>

#include "test_host.h"

namespace hx::test {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  // Declared before the host, which is given a path inside it, so the folder is also destroyed
  // after the host.
  TempDir dir;
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};
};

TEST_F(DispatcherTest, ShowMainWindowShowsAndFocusesWithoutUnminimizing) {
  // Minimized first, so that the last check can tell whether showing restores the window. The
  // direct call is not among the recorded operations, which hold only what the command did. The
  // unknown argument foo must not make the command fail.
  host.main_window().minimize();
  auto r = host.invoke("show_main_window", Json{{"foo", 1}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_TRUE(host.main_window().state().minimized);
}

TEST_F(DispatcherTest, HideMainWindowSendsNoTrayHidden) {
  auto r = host.invoke("hide_main_window");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"hide"}));
  // Hiding by command raises no event at all.
  EXPECT_TRUE(host.events().empty());
}

TEST_F(DispatcherTest, WindowCommandsDoNothingWithoutTheWindow) {
  // A missing window is not an error: both commands still answer success.
  host.remove_main_window();
  EXPECT_TRUE(host.invoke("show_main_window").has_value());
  EXPECT_TRUE(host.invoke("hide_main_window").has_value());
}

// One refused call: the command, the window label and page URL it comes from, and the exact error
// text.
struct RefusalCase {
  const char* name;
  const char* command;
  const char* window;
  const char* url;
  const char* expected;
};

class RefusalTest : public DispatcherTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnswersTheHostText) {
  const auto& c = GetParam();
  // The arguments are empty in each case, so the refusal depends on the command name and the
  // caller alone.
  auto r = host.invoke(c.command, Json::object(), std::string(c.window), std::string(c.url));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), c.expected);
}

// The rows fix which refusal wins. An unknown name from a foreign origin gets the ACL text, and
// only an accepted origin learns that a command is not found. Names the host knows but does not
// allow get the ACL text even from an accepted origin. Command names are compared with case. The
// URL rows need the scheme and the whole host to match: text before an @ is user information, not
// the host, and an accepted name at the start of a longer host does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"OtherWindow", "show_main_window", "second", "https://halvex.chat/app/",
                    "Command show_main_window not allowed by ACL"},
        RefusalCase{"ForeignOrigin", "show_main_window", "main", "https://evil.example/app/",
                    "Command show_main_window not allowed by ACL"},
        RefusalCase{"HttpNotHttps", "show_main_window", "main", "http://halvex.chat/app/",
                    "Command show_main_window not allowed by ACL"},
        RefusalCase{"CredentialsTrick", "show_main_window", "main",
                    "https://halvex.chat@evil.example/", "Command show_main_window not allowed by ACL"},
        RefusalCase{"SuffixTrick", "show_main_window", "main", "https://halvex.chat.evil.example/",
                    "Command show_main_window not allowed by ACL"},
        RefusalCase{"FacilityCommand", "opener:open_url", "main", "https://halvex.chat/app/",
                    "Command opener:open_url not allowed by ACL"},
        RefusalCase{"HostCommandOutsideTheDefaultSet", "host:window_close", "main",
                    "https://halvex.chat/app/", "Command host:window_close not allowed by ACL"},
        RefusalCase{"FacilityCommandThisHostLacks", "updater:install", "main", "https://halvex.chat/app/",
                    "Command updater:install not allowed by ACL"},
        RefusalCase{"TelemetryLog", "save_telemetry_log", "main", "https://halvex.chat/app/",
                    "Command save_telemetry_log not allowed by ACL"},
        RefusalCase{"DiagnosticsFolder", "open_diagnostics_folder", "main",
                    "https://www.halvex.app/x?y", "Command open_diagnostics_folder not allowed by ACL"},
        RefusalCase{"UnknownFromForeignOrigin", "nope", "main", "https://evil.example/",
                    "Command nope not allowed by ACL"},
        RefusalCase{"CaseDiffers", "Show_Main_Window", "main", "https://halvex.chat/app/",
                    "Command Show_Main_Window not found"},
        RefusalCase{"Unknown", "no_such_command", "main", "https://www.halvex.chat/",
                    "Command no_such_command not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// Path, query and fragment play no part in the decision, and a URL without a path is accepted too.
// The last entry is local content under the application's own scheme.
TEST_F(DispatcherTest, EveryServiceOriginAndLocalContentMayCall) {
  for (const char* url : {"https://halvex.chat/app/?shell=0.3.8", "https://www.halvex.chat/",
                          "https://halvex.app/anything#x", "https://www.halvex.app",
                          "halvex://app/index.html"}) {
    // No window is named, so the host's default caller window is used and only the URL varies.
    auto r = host.invoke("host:app_name", Json::object(), std::nullopt, std::string(url));
    ASSERT_TRUE(r.has_value()) << url << ": " << r.error();
    EXPECT_EQ(*r, "Halvex");
  }
}

TEST_F(DispatcherTest, HostEmitReachesListeners) {
  auto r = host.invoke("host:emit", Json{{"event", "hello"}, {"payload", {{"a", 1}}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  auto events = host.events();
  // Exactly one event, with the payload passed on unchanged.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "hello");
  EXPECT_EQ(events[0].payload, (Json{{"a", 1}}));
}

}  // namespace
}  // namespace hx::test
