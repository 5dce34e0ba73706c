// The three trust questions over one table of addresses: whether the page
// may call commands, whether the address stays in the main window, whether
// the page gets the microphone and the camera.

#include <gtest/gtest.h>

#include "core/trusted_pages.h"
#include "test_host.h"
#include "url_idna_support.h"

namespace hx::test {
namespace {

Config release_config() { return service_config("halvex.chat", "halvex.app"); }

struct PageCase {
  const char* name;
  const char* url;
  bool commands;
  bool window;
  bool media;
};

class TrustedPagesTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(TrustedPagesTest, AllThreeAnswer) {
  const auto& c = GetParam();
  const Config config = release_config();
  auto url = parse_url(c.url);
  if (!url && !system_has_icu()) {
    // Without the system's ICU an international host does not parse at
    // all, so no rule can trust it; the failure must be that one.
    EXPECT_NE(url.error().find("icu.dll"), std::string::npos) << c.url << ": " << url.error();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error();
  EXPECT_EQ(is_command_page(config, *url), c.commands) << "commands: " << c.url;
  EXPECT_EQ(is_internal_address(*url, config), c.window) << "window: " << c.url;
  EXPECT_EQ(is_media_page(config, *url), c.media) << "media: " << c.url;
}

// name, address, commands, window, media
INSTANTIATE_TEST_SUITE_P(
    Table, TrustedPagesTest,
    ::testing::Values(
        // The four service origins.
        PageCase{"ServiceHost", "https://halvex.chat/app/?shell=0.3.8", true, true, true},
        PageCase{"WwwServiceHost", "https://www.halvex.chat/", true, true, true},
        PageCase{"SecondDomain", "https://halvex.app/app/", true, true, true},
        PageCase{"WwwSecondDomain", "https://www.halvex.app/x#y", true, true, true},
        // User information is not part of an origin.
        PageCase{"UserName", "https://someone@halvex.chat/app/", true, true, true},
        PageCase{"UserNameAndPassword", "https://someone:pw@www.halvex.app/", true, true, true},
        PageCase{"EmptyUserInformation", "https://@halvex.chat/", true, true, true},
        PageCase{"UserInformationNamingTheService", "https://halvex.chat@evil.example/", false, false, false},
        // Ports: the default one is no port; any other is another origin,
        // but still the service for the window.
        PageCase{"DefaultPortWritten", "https://halvex.chat:443/", true, true, true},
        PageCase{"OtherPort", "https://halvex.chat:8443/", false, true, false},
        PageCase{"HttpPortOnHttps", "https://halvex.app:80/", false, true, false},
        // Letter case and host spellings the parser folds.
        PageCase{"Capitals", "HTTPS://HALVEX.CHAT/App", true, true, true},
        PageCase{"MixedCaseWww", "https://WwW.HaLvEx.ApP/", true, true, true},
        PageCase{"PercentEncodedDot", "https://halvex%2Echat/", true, true, true},
        PageCase{"FullWidthLetter", "https://\xEF\xBD\x88\x61lvex.chat/", true, true, true},
        PageCase{"SoftHyphenAndByteOrderMark", "https://hal\xC2\xADvex.chat\xEF\xBB\xBF/", true, true, true},
        // A look-alike is another domain altogether.
        PageCase{"CyrillicLookAlike", "https://h\xD0\xB0lvex.chat/", false, false, false},
        PageCase{"Punycode", "https://xn--hlvex-4ve.chat/", false, false, false},
        // Trailing dots: the same site to the link policy, another origin to
        // the browser.
        PageCase{"TrailingDot", "https://halvex.chat./app/", false, true, false},
        PageCase{"TrailingDots", "https://www.halvex.app.../", false, true, false},
        // www forms and other subdomains.
        PageCase{"OtherSubdomain", "https://sub.halvex.chat/", false, false, false},
        PageCase{"DoubleWww", "https://www.www.halvex.chat/", false, false, false},
        PageCase{"WwwOfOtherHost", "https://www.example.com/", false, false, false},
        PageCase{"SuffixTrick", "https://halvex.chat.evil.example/", false, false, false},
        PageCase{"PrefixTrick", "https://evilhalvex.chat/", false, false, false},
        // http: in the window, never trusted, except the development client
        // on the user's own machine for media.
        PageCase{"HttpServiceHost", "http://halvex.chat/app/", false, true, false},
        PageCase{"HttpWww", "http://www.halvex.app:8080/", false, true, false},
        PageCase{"HttpLocalhost", "http://localhost:3000/app/", false, false, true},
        PageCase{"HttpLoopback", "http://127.0.0.1/", false, false, true},
        PageCase{"HttpsLocalhost", "https://localhost:3000/", false, false, false},
        PageCase{"LocalhostPrefix", "http://localhost.evil.example/", false, false, false},
        PageCase{"OtherLoopbackAddress", "http://127.0.0.2/", false, false, false},
        // The shell's own content; its other addresses (the failure page
        // shows outside text) stay in the window without native powers.
        PageCase{"OwnScheme", "halvex://app/index.html", true, true, true},
        PageCase{"OwnSchemeCapitals", "HALVEX://app/", true, true, true},
        PageCase{"OwnSchemeOtherHost", "halvex://channel/1", false, true, false},
        PageCase{"OwnFailurePage", "halvex://failure/", false, true, false},
        // Pages with an origin of their own making.
        PageCase{"BlobOfService", "blob:https://halvex.chat/0b6c1c4e", true, false, true},
        PageCase{"BlobOfOtherPort", "blob:https://halvex.chat:8443/0b6c1c4e", false, false, false},
        PageCase{"BlobOfLocalhost", "blob:http://localhost:3000/0b6c1c4e", false, false, true},
        PageCase{"BlobOfForeign", "blob:https://evil.example/0b6c1c4e", false, false, false},
        PageCase{"BlobOfOwnScheme", "blob:halvex://app/0b6c1c4e", false, false, false},
        PageCase{"Data", "data:text/html,<p>halvex.chat</p>", false, false, false},
        PageCase{"AboutBlank", "about:blank", false, false, false},
        PageCase{"File", "file:///home/user/halvex.chat/index.html", false, false, false},
        PageCase{"FileWithServiceHost", "file://halvex.chat/app/", false, false, false},
        PageCase{"WebSocket", "wss://halvex.chat/socket", false, false, false},
        PageCase{"Mail", "mailto:support@halvex.chat", false, false, false},
        PageCase{"Foreign", "https://example.com/", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo build names its hosts with a port: commands and media want that
// exact origin, the window any port of the host.
TEST(TrustedPagesWithPorts, OriginsKeepTheConfiguredPort) {
  Config config = release_config();
  config.service_hosts = service_host_names("localhost:9443", "127.0.0.1:9443");
  struct Row {
    const char* url;
    bool commands, window, media;
  };
  for (const Row& r : {Row{"https://localhost:9443/app/", true, true, true},
                       Row{"https://127.0.0.1:9443/", true, true, true},
                       Row{"https://localhost:9444/", false, true, false},
                       Row{"https://localhost/", false, true, false},
                       Row{"http://localhost:9445/", false, true, true}}) {
    auto url = parse_url(r.url);
    ASSERT_TRUE(url.has_value()) << r.url;
    EXPECT_EQ(is_command_page(config, *url), r.commands) << r.url;
    EXPECT_EQ(is_internal_address(*url, config), r.window) << r.url;
    EXPECT_EQ(is_media_page(config, *url), r.media) << r.url;
  }
}

TEST(PageOrigin, SerialisesAsTheBrowserDoes) {
  struct Row {
    const char* url;
    const char* origin;
  };
  for (const Row& r : {Row{"https://user:pw@HALVEX.chat:443/a?b#c", "https://halvex.chat"},
                       Row{"http://localhost:3000/", "http://localhost:3000"},
                       Row{"halvex://app/check.html", "halvex://app"},
                       Row{"blob:https://halvex.app/uuid", "https://halvex.app"},
                       Row{"blob:data:text/plain,x", "null"},
                       Row{"data:text/plain,x", "null"},
                       Row{"about:blank", "null"},
                       Row{"file:///tmp/x", "null"},
                       Row{"not an address", "null"},
                       Row{"", "null"}}) {
    EXPECT_EQ(page_origin(r.url), r.origin) << r.url;
  }
}

}  // namespace
}  // namespace hx::test
