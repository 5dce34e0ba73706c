// Which addresses belong inside the main window.

#include <gtest/gtest.h>

#include "shell/navigation.h"
#include "test_host.h"
#include "url_idna_support.h"

namespace hx::test {
namespace {

struct AddressCase {
  const char* name;
  const char* url;
  bool internal;
};

class InternalAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(InternalAddressTest, Decides) {
  const auto& c = GetParam();
  const auto config = service_config("halvex.chat", "halvex.app");
  auto url = parse_url(c.url);
  if (!url && !system_has_icu()) {
    // Without the system's ICU an international host does not parse at
    // all, so no rule can trust it; the failure must be that one.
    EXPECT_NE(url.error().find("icu.dll"), std::string::npos) << c.url << ": " << url.error();
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(is_internal_address(*url, config), c.internal) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InternalAddressTest,
    ::testing::Values(
        AddressCase{"ServiceHost", "https://halvex.chat/app/?shell=0.3.8", true},
        AddressCase{"WwwServiceHost", "https://www.halvex.chat/", true},
        AddressCase{"SecondDomain", "https://halvex.app/x", true},
        AddressCase{"WwwSecondDomain", "https://www.halvex.app/", true},
        AddressCase{"Capitals", "HTTPS://HALVEX.CHAT/Path", true},
        AddressCase{"MixedCaseWww", "https://WwW.HaLvEx.ApP/", true},
        AddressCase{"TrailingDot", "https://halvex.chat./", true},
        AddressCase{"TrailingDots", "https://www.halvex.app.../", true},
        AddressCase{"ExplicitPort", "https://halvex.chat:8443/", true},
        AddressCase{"DefaultPort", "https://halvex.chat:443/", true},
        AddressCase{"PlainHttp", "http://halvex.chat/", true},
        AddressCase{"HttpOtherPort", "http://www.halvex.chat:8080/x", true},
        AddressCase{"UserInformationIgnored", "https://someone:pw@halvex.chat/", true},
        AddressCase{"FragmentAndQuery", "https://halvex.app/?q#frag", true},
        AddressCase{"PercentEncodedHost", "https://halvex%2Echat/", true},
        AddressCase{"FullWidthForm", "https://\xEF\xBD\x88\x61lvex.chat/", true},
        AddressCase{"AssetScheme", "halvex://app/index.html", true},
        AddressCase{"AssetSchemeCapitals", "HALVEX://app/", true},
        AddressCase{"OtherSubdomain", "https://sub.halvex.chat/", false},
        AddressCase{"DoubleWww", "https://www.www.halvex.chat/", false},
        AddressCase{"Wwww", "https://wwww.halvex.chat/", false},
        AddressCase{"SuffixTrick", "https://halvex.chat.evil.example/", false},
        AddressCase{"PrefixTrick", "https://evilhalvex.chat/", false},
        AddressCase{"UserInformationTrick", "https://halvex.chat@evil.example/", false},
        AddressCase{"PasswordTrick", "https://halvex.chat:443@evil.example/", false},
        AddressCase{"BackslashTrick", "https://evil.example\\@halvex.chat/", false},
        AddressCase{"LeadingDot", "https://.halvex.chat/", false},
        AddressCase{"WebSocket", "wss://halvex.chat/", false},
        AddressCase{"Ftp", "ftp://halvex.chat/", false},
        AddressCase{"File", "file://halvex.chat/x", false},
        AddressCase{"Mailto", "mailto:support@halvex.chat", false},
        AddressCase{"Javascript", "javascript:location='https://halvex.chat/'", false},
        AddressCase{"Data", "data:text/html,halvex.chat", false},
        AddressCase{"OtherCustomScheme", "halvex-x://app/", false},
        AddressCase{"Ipv4", "http://127.0.0.1/", false},
        AddressCase{"Ipv6", "http://[::1]/", false},
        AddressCase{"Punycode", "https://xn--e1afmkfd.xn--p1ai/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InternalAddressTest, ConfiguredHostsMayCarryAPort) {
  const auto config = service_config("localhost:8443", "127.0.0.1:8443");
  for (const char* text : {"https://localhost:8443/app/", "https://localhost/", "http://www.localhost:1/",
                           "https://127.0.0.1/", "https://0x7f.0.0.1:1/"}) {
    auto url = parse_url(text);
    ASSERT_TRUE(url.has_value()) << text;
    EXPECT_TRUE(is_internal_address(*url, config)) << text;
  }
  auto other = parse_url("https://localhost.example/");
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(is_internal_address(*other, config));
}

TEST(InternalAddressTest, LocalContentServedOverHttpMatchesOnlyItsOrigin) {
  auto config = service_config("halvex.chat", "halvex.app");
  config.access.local_origin = "http://halvex.localhost";
  auto own = parse_url("http://halvex.localhost/index.html");
  auto other_port = parse_url("http://halvex.localhost:8080/");
  auto other = parse_url("http://example.com/");
  ASSERT_TRUE(own && other_port && other);
  EXPECT_TRUE(is_internal_address(*own, config));
  EXPECT_FALSE(is_internal_address(*other_port, config));
  EXPECT_FALSE(is_internal_address(*other, config));
}

}  // namespace
}  // namespace hx::test
