// open_external_url, the navigation hook and new-window requests, with the
// opener and link-open.log as the user's system would see them.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/log.h"
#include "shell/navigation.h"
#include "test_host.h"

namespace hx::test {
namespace {

Config policy_config() { return service_config("halvex.chat", "halvex.app"); }

// Drives the link policy through a host with a fake opener. Each test gets its own folder for the
// log, so an empty link_log() means that this test wrote nothing.
class NavigationTest : public ::testing::Test {
 protected:
  // Goes through the command by name, as a page's call would, so argument checks and error texts
  // are covered along with the policy.
  CommandResult open(const std::string& url) {
    return host.invoke("open_external_url", Json{{"url", url}});
  }

  // Returns the hook's verdict: true lets the window load the address, false denies it. The tasks
  // are drained before returning, since the tests read the opener and the log straight afterwards.
  bool navigate(const std::string& url) {
    bool stays = false;
    host.run_on_main([&] { stays = on_navigation(host, host.config(), url); });
    host.drain_tasks();
    return stays;
  }

  // The hook gives no verdict here, so its effect shows only in opened() and link_log().
  void new_window(const std::string& url) {
    host.run_on_main([&] { on_new_window_request(host, host.config(), url); });
    host.drain_tasks();
  }

  // The messages of link-open.log, without their time stamps.
  std::vector<std::string> link_log() const {
    // When the log does not exist the stream fails to open, the loop never runs and the result is
    // empty. The tests that expect no lines rely on this.
    std::ifstream in(log_folder() / "link-open.log", std::ios::binary);
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
      // The first "] " ends the time stamp, and the two characters are skipped with it: "[stamp]
      // open: x" gives "open: x". A line without a stamp fails the check but is kept whole, so the
      // comparison still shows it.
      const auto close = line.find("] ");
      EXPECT_TRUE(line.starts_with('[') && close != std::string::npos) << line;
      messages.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return messages;
  }

  std::vector<std::string> opened() const { return host.fake_opener().opened(); }

  // The order of these members matters: the folder exists before the variables point at it, and
  // both variables are set before the host is built. Destruction runs the other way, so the host
  // goes first and the folder last.
  TempDir dir;
  ScopedEnv state_home{"XDG_STATE_HOME", dir.path().string()};
  ScopedEnv local_app_data{"LOCALAPPDATA", dir.path().string()};
  // Mutable so that the const opened() can ask the host for its fake opener.
  mutable OneTaskHost host{{dir.path() / "appdata", nullptr}, policy_config()};
};

using Lines = std::vector<std::string>;

// Outer white space goes, the host is lower-cased and the empty path becomes "/". The opener and
// both log lines get this form, not the text that was passed in, and success answers null.
TEST_F(NavigationTest, OpensTheTrimmedAddressInItsNormalisedForm) {
  auto r = open(" \t https://Example.COM \n");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(opened(), Lines{"https://example.com/"});
  EXPECT_EQ(link_log(), (Lines{"open: https://example.com/", "opened: https://example.com/"}));
}

// A bare "@" or ":@" is accepted and vanishes from the opened address. The PasswordOnly row below
// is the contrast: one character after the colon is enough for a refusal.
TEST_F(NavigationTest, EmptyUserInformationCarriesNeitherNameNorPassword) {
  ASSERT_TRUE(open("https://@example.com/a").has_value());
  ASSERT_TRUE(open("https://:@example.com/b").has_value());
  EXPECT_EQ(opened(), (Lines{"https://example.com/a", "https://example.com/b"}));
}

TEST_F(NavigationTest, SubdomainOtherThanWwwIsExternal) {
  ASSERT_TRUE(open("https://status.halvex.chat/").has_value());
  EXPECT_EQ(opened(), Lines{"https://status.halvex.chat/"});
}

// One refused address with the exact text the page gets. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct Refusal {
  const char* name;
  const char* url;
  const char* message;
};

// Each row runs with a fresh host and folder, so no row can see another's log lines.
class OpenRefusalTest : public NavigationTest, public ::testing::WithParamInterface<Refusal> {};

// A refusal comes before the "open:" line is written, so the log stays empty as well as the
// opener.
TEST_P(OpenRefusalTest, AnswersTheMessageAndWritesNothing) {
  auto r = open(GetParam().url);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().message);
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(link_log().empty());
}

// Blank mixes ASCII white space with U+00A0, U+2003 and U+3000, so trimming must know Unicode
// spaces. Scheme names are reported in lower case, as FtpCapitals shows. Letter case, a trailing
// dot, a port or plain http does not make a service host external. The halvex scheme is refused
// here, although navigation to it stays in the window.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenRefusalTest,
    ::testing::Values(
        Refusal{"Empty", "", "пустой адрес"},
        Refusal{"Blank", " \t\r\n\xC2\xA0\xE2\x80\x83\xE3\x80\x80 ", "пустой адрес"},
        Refusal{"NotAUrl", "not a url", "некорректный адрес"},
        Refusal{"NoHostAfterScheme", "https://", "некорректный адрес"},
        Refusal{"SpaceInHost", "http://exa mple.com/", "некорректный адрес"},
        Refusal{"UnclosedIpv6", "https://[::1/", "некорректный адрес"},
        Refusal{"SchemeRelative", "//example.com/", "некорректный адрес"},
        Refusal{"Ftp", "ftp://example.com/", "схема ftp: разрешены только http и https"},
        Refusal{"FtpCapitals", "FTP://example.com/", "схема ftp: разрешены только http и https"},
        Refusal{"Mailto", "mailto:someone@example.com", "схема mailto: разрешены только http и https"},
        Refusal{"Javascript", "javascript:alert(1)", "схема javascript: разрешены только http и https"},
        Refusal{"File", "file:///etc/passwd", "схема file: разрешены только http и https"},
        Refusal{"AssetScheme", "halvex://app/", "схема halvex: разрешены только http и https"},
        Refusal{"UserName", "https://user@example.com/", "адрес с логином/паролем не открываем"},
        Refusal{"UserAndPassword", "https://user:pw@example.com/", "адрес с логином/паролем не открываем"},
        Refusal{"PasswordOnly", "https://:pw@example.com/", "адрес с логином/паролем не открываем"},
        Refusal{"ServiceHost", "https://halvex.chat/app/", "внутренний адрес открывается в окне приложения"},
        Refusal{"Capitals", "https://HALVEX.CHAT/x", "внутренний адрес открывается в окне приложения"},
        Refusal{"TrailingDot", "https://halvex.chat./", "внутренний адрес открывается в окне приложения"},
        Refusal{"ExplicitPort", "https://halvex.chat:8443/", "внутренний адрес открывается в окне приложения"},
        Refusal{"WwwSecondDomainHttp", "http://www.halvex.app/", "внутренний адрес открывается в окне приложения"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 20-byte prefix and 4076 letters make 4096 bytes. With the two spaces and the newline the
// argument has 4099, so it passes only because trimming comes before the length check.
TEST_F(NavigationTest, AcceptsExactly4096BytesAfterTrimming) {
  const std::string prefix = "https://example.com/";
  const std::string exact = prefix + std::string(4096 - prefix.size(), 'a');
  ASSERT_EQ(exact.size(), 4096u);
  auto r = open("  " + exact + "\n");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(opened(), Lines{exact});
}

// One byte over the limit is refused whole, not cut short, and leaves no log line.
TEST_F(NavigationTest, Refuses4097Bytes) {
  const std::string prefix = "https://example.com/";
  const std::string longer = prefix + std::string(4097 - prefix.size(), 'a');
  auto r = open(longer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "адрес длиннее 4096 символов");
  EXPECT_TRUE(link_log().empty());
}

// 20 + 2000 + 3 + 2074 = 4097 bytes. Without the three inner spaces the address would be 4094
// bytes long and fit, so they must be counted.
TEST_F(NavigationTest, InnerWhiteSpaceCountsTowardsTheLimit) {
  const std::string prefix = "https://example.com/";
  std::string with_space = prefix + std::string(2000, 'a') + "   " + std::string(2074, 'b');
  ASSERT_EQ(with_space.size(), 4097u);
  auto r = open(with_space);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "адрес длиннее 4096 символов");
}

// Each added letter takes two bytes: 20 + 2 * 2038 = 4096. One more byte is refused at only 2059
// characters, even though the message speaks of characters.
TEST_F(NavigationTest, TheLimitCountsBytesNotCharacters) {
  const std::string prefix = "https://example.com/";  // 20 bytes
  std::string fits = prefix;
  for (int i = 0; i < 2038; ++i) fits += "\xD0\xB6";  // 4096 bytes, 2058 characters
  std::string over = fits + "a";
  EXPECT_TRUE(open(fits).has_value());
  auto r = open(over);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "адрес длиннее 4096 символов");
}

// The "open:" line is written before the opener is asked, so a failed attempt leaves a trace. An
// "error:" line then takes the place of "opened:", with the same text the page receives.
TEST_F(NavigationTest, OpenerFailureIsReportedAndLogged) {
  host.fake_opener().fail_with("no handler for https");
  auto r = open("https://example.com/x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "системный браузер не открылся: no handler for https");
  EXPECT_EQ(link_log(), (Lines{"open: https://example.com/x",
                               "error: https://example.com/x — системный браузер не открылся: "
                               "no handler for https"}));
}

// Covers a missing, a numeric and a null argument. Only the start of the error is compared, which
// leaves the wording after the colon free.
TEST_F(NavigationTest, ArgumentMustBeAString) {
  for (const Json& args : {Json::object(), Json{{"url", 5}}, Json{{"url", nullptr}}}) {
    auto r = host.invoke("open_external_url", args);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("invalid args `url` for command `open_external_url`: "))
        << r.error();
  }
  EXPECT_TRUE(opened().empty());
}

// Hosts are compared as in the command: capitals, a trailing dot and a port still count as
// internal. The halvex scheme stays too.
TEST_F(NavigationTest, NavigationInsideTheServiceStaysWithoutALine) {
  EXPECT_TRUE(navigate(host.config().window.url));
  EXPECT_TRUE(navigate("https://HALVEX.chat.:8443/channels/1"));
  EXPECT_TRUE(navigate("http://www.halvex.app/"));
  EXPECT_TRUE(navigate("halvex://app/index.html"));
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(link_log().empty());
}

// The hand-over writes the same two lines as open_external_url, with the normalised address and no
// "navigation denied" line.
TEST_F(NavigationTest, ExternalNavigationIsDeniedAndHandedToTheBrowser) {
  EXPECT_FALSE(navigate("https://docs.halvex.chat"));
  EXPECT_EQ(opened(), Lines{"https://docs.halvex.chat/"});
  EXPECT_EQ(link_log(), (Lines{"open: https://docs.halvex.chat/", "opened: https://docs.halvex.chat/"}));
}

// The address never reaches the opener, so there is no "open:" line, just the denial with the
// reason the command would give.
TEST_F(NavigationTest, MailNavigationIsDeniedAndOnlyLogged) {
  EXPECT_FALSE(navigate("mailto:support@halvex.chat"));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(link_log(), Lines{"navigation denied: mailto:support@halvex.chat — схема mailto: "
                              "разрешены только http и https"});
}

// The first two lines carry the normalised address, the denial the page's own spelling without the
// added slash. A failed hand-over still keeps the window where it was.
TEST_F(NavigationTest, FailedHandOverLogsTheAddressAsThePageGaveIt) {
  host.fake_opener().fail_with("boom");
  EXPECT_FALSE(navigate("https://Example.com"));
  EXPECT_EQ(link_log(), (Lines{"open: https://example.com/",
                               "error: https://example.com/ — системный браузер не открылся: boom",
                               "navigation denied: https://Example.com — системный браузер не "
                               "открылся: boom"}));
}

// An address that cannot be parsed is denied rather than let through, and is logged as it came.
TEST_F(NavigationTest, UnparsableNavigationIsDenied) {
  EXPECT_FALSE(navigate("http://exa mple.com/"));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(link_log(), Lines{"navigation denied: http://exa mple.com/ — некорректный адрес"});
}

// Five requests, one opened. The other four are dropped without a line, unlike navigation, where
// the same kind of mailto address leaves a "navigation denied" entry.
TEST_F(NavigationTest, NewWindowRequestsOpenOnlyExternalWebAddresses) {
  new_window("https://example.com/page?x=1");
  new_window("https://halvex.chat/app/");
  new_window("mailto:someone@example.com");
  new_window("https://user:pw@example.com/");
  new_window("not a url");
  EXPECT_EQ(opened(), Lines{"https://example.com/page?x=1"});
  EXPECT_EQ(link_log(), (Lines{"open: https://example.com/page?x=1", "opened: https://example.com/page?x=1"}));
}

}  // namespace
}  // namespace hx::test
