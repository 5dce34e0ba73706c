// Hand-checked cases of the URL parser, one per rule that matters; the
// differential test covers the wide space against a browser engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/url.h"
#include "url_idna_support.h"

namespace hx {
namespace {

struct Parsed {
  const char* input;
  const char* href;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
  const char* username;
  const char* password;
};

class UrlParseTest : public ::testing::TestWithParam<Parsed> {};

TEST_P(UrlParseTest, GivesTheBrowsersParts) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->port_text(), c.port);
  EXPECT_EQ(url->pathname(), c.pathname);
  EXPECT_EQ(url->search(), c.search);
  EXPECT_EQ(url->hash(), c.hash);
  EXPECT_EQ(url->username, c.username);
  EXPECT_EQ(url->password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParseTest,
    ::testing::Values(
        // A bare host gains the "/" path.
        Parsed{"https://example.com", "https://example.com/", "example.com", "", "/", "", "", "", ""},
        // Trimming, tab/newline removal, case, default port, dot segments,
        // spaces encoded in query and fragment.
        Parsed{" \t https://Example.COM:443/a/./b/../c?q=1 2#f g \n",
               "https://example.com/a/c?q=1%202#f%20g", "example.com", "", "/a/c", "?q=1%202", "#f%20g",
               "", ""},
        Parsed{"HTTP://user:pa ss@EXAMPLE.com:8080/p", "http://user:pa%20ss@example.com:8080/p",
               "example.com", "8080", "/p", "", "", "user", "pa%20ss"},
        // IPv6: compression of the first longest zero run, embedded IPv4.
        Parsed{"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/", "[::1]", "", "/", "", "", "", ""},
        Parsed{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "", "/", "", "", "",
               ""},
        Parsed{"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", "", "/", "",
               "", "", ""},
        // IPv4 in hex, octal, short and single-number forms.
        Parsed{"http://0x7F.0.0.1/", "http://127.0.0.1/", "127.0.0.1", "", "/", "", "", "", ""},
        Parsed{"http://0177.1/", "http://127.0.0.1/", "127.0.0.1", "", "/", "", "", "", ""},
        Parsed{"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", "", "/", "", "", "", ""},
        Parsed{"http://1.2.3.4./", "http://1.2.3.4/", "1.2.3.4", "", "/", "", "", "", ""},
        // Percent-decoding in an ASCII host.
        Parsed{"http://%45xample.com/", "http://example.com/", "example.com", "", "/", "", "", "", ""},
        // Backslashes in special schemes, encoded dot segments.
        Parsed{"https://h/a\\b\\..\\c", "https://h/a/c", "h", "", "/a/c", "", "", "", ""},
        Parsed{"http://h/%2e%2E/x/.%2e/y", "http://h/y", "h", "", "/y", "", "", "", ""},
        // The query sets differ for special schemes; the fragment set.
        Parsed{"https://h/?'\"<>`#`\"<>", "https://h/?%27%22%3C%3E`#%60%22%3C%3E", "h", "", "/",
               "?%27%22%3C%3E`", "#%60%22%3C%3E", "", ""},
        Parsed{"foo://h/?'", "foo://h/?'", "h", "", "/", "?'", "", "", ""},
        // Non-special: opaque host keeps its case; opaque paths.
        Parsed{"foo://UPPER.example/P", "foo://UPPER.example/P", "UPPER.example", "", "/P", "", "", "",
               ""},
        Parsed{"mailto:User@Example.com", "mailto:User@Example.com", "", "", "User@Example.com", "", "",
               "", ""},
        Parsed{"data:text/plain,hi there", "data:text/plain,hi there", "", "", "text/plain,hi there", "",
               "", "", ""},
        Parsed{"sc:abc  #x", "sc:abc  #x", "", "", "abc  ", "", "#x", "", ""},
        Parsed{"foo:/.//p", "foo:/.//p", "", "", "//p", "", "", "", ""},
        // file: drive letters survive "..", localhost is no host.
        Parsed{"file:///C|/x/../..", "file:///C:/", "", "", "/C:/", "", "", "", ""},
        Parsed{"file://localhost/etc", "file:///etc", "", "", "/etc", "", "", "", ""},
        Parsed{"file://host/share", "file://host/share", "host", "", "/share", "", "", "", ""},
        // Default ports per scheme.
        Parsed{"ws://h:80/", "ws://h/", "h", "", "/", "", "", "", ""},
        Parsed{"wss://h:443/", "wss://h/", "h", "", "/", "", "", "", ""},
        Parsed{"ftp://h:21/", "ftp://h/", "h", "", "/", "", "", "", ""},
        Parsed{"http://h:0/", "http://h:0/", "h", "0", "/", "", "", "", ""},
        Parsed{"http://h:00080/", "http://h/", "h", "", "/", "", "", "", ""},
        // Empty user information disappears; a second "@" is encoded.
        Parsed{"https://:@h/", "https://h/", "h", "", "/", "", "", "", ""},
        Parsed{"https://@h/", "https://h/", "h", "", "/", "", "", "", ""},
        Parsed{"https://a@b@h/", "https://a%40b@h/", "h", "", "/", "", "", "a%40b", ""},
        // Non-ASCII encoded as UTF-8 bytes; the path set spares ^ and |.
        Parsed{"http://h/😀?😀#😀", "http://h/%F0%9F%98%80?%F0%9F%98%80#%F0%9F%98%80", "h", "",
               "/%F0%9F%98%80", "?%F0%9F%98%80", "#%F0%9F%98%80", "", ""},
        Parsed{"http://h/a^b{c}|d", "http://h/a^b%7Bc%7D|d", "h", "", "/a^b%7Bc%7D|d", "", "", "",
               ""}));

class UrlRejectTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlRejectTest, Fails) {
  auto url = parse_url(GetParam());
  EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRejectTest,
    ::testing::Values("", "   ", "h", "//h", "1http://h/", "http://", "http://a b/", "http://[::1/",
                      "http://[1:2::3::4]/", "http://1.2.3.4.5/", "http://256.256.256.256/",
                      "http://4294967296/", "http://0x100000000/", "http://h:65536/", "http://h:8a/",
                      "http://@h@/", "http://user@/", "http://h%00/", "http://a%/", "http://xn--a/",
                      "http://xn--/", "http://\xEF\xBF\xBD/", "http://%ff/", "http://a<b/", "foo://a b/",
                      "https://[::1.2.3.]/"));

// International domain names: what ICU's UTS #46 mapping makes of a host,
// or nullptr where the URL Standard refuses it. Where the system has no ICU
// (Windows without icu.dll), every one of them fails with an error that
// says so.
struct Idna {
  const char* input;
  const char* href;
};

class UrlIdnaTest : public ::testing::TestWithParam<Idna> {};

TEST_P(UrlIdnaTest, MapsLikeABrowser) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  if (!test::system_has_icu()) {
    ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
    EXPECT_THAT(url.error(), ::testing::HasSubstr("icu.dll"));
    return;
  }
  if (c.href == nullptr) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlIdnaTest,
    ::testing::Values(
        // Scripts with case, caseless scripts, mixed case, sharp s kept
        // (non-transitional).
        Idna{"http://你好.ΕΛ/", "http://xn--6qq79v.xn--qxam/"},
        Idna{"http://ПРИМЕР.рф/", "http://xn--e1afmkfd.xn--p1ai/"},
        Idna{"http://ÄÖÜ.de/", "http://xn--4ca0bs.de/"},
        Idna{"http://faß.de/", "http://xn--fa-hia.de/"},
        // Symbols and emoji, also percent-encoded.
        Idna{"https://%e2%98%83", "https://xn--n3h/"},
        Idna{"https://☃.example/", "https://xn--n3h.example/"},
        Idna{"https://😀.example/", "https://xn--e28h.example/"},
        // Right-to-left labels that keep the bidi rule, beside a
        // left-to-right one.
        Idna{"http://مثال.example/", "http://xn--mgbh0fb.example/"},
        Idna{"http://דוגמה.example/", "http://xn--6dbbec0c.example/"},
        // Combining marks are composed first: e + U+0301 is é.
        Idna{"http://caf\x65\xCC\x81.fr/", "http://xn--caf-dma.fr/"},
        // Full-width forms and the ideographic full stop become ASCII.
        Idna{"http://Ａ．ｂ/", "http://a.b/"},
        Idna{"http://ａ。ｂ/", "http://a.b/"},
        // Invisible characters are mapped to nothing.
        Idna{"http://hal\xC2\xADvex.chat\xEF\xBB\xBF/", "http://halvex.chat/"},
        // A zero-width non-joiner after a virama is allowed.
        Idna{"http://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7/",
             "http://xn--11b2ezcs70k/"},
        // An upper-case xn-- label is checked and lower-cased.
        Idna{"http://XN--ZCA.é/", "http://xn--zca.xn--9ca/"},
        // Hyphens and lengths are not checked.
        Idna{"http://-é-.example/", "http://xn-----bja.example/"},
        // Refused: a right-to-left label mixed with a left-to-right letter,
        // a number label in a right-to-left name, joiners without context,
        // a leading combining mark, a broken xn-- label, a
        // forbidden character after mapping, a name mapped to nothing.
        Idna{"http://אa.example/", nullptr},
        Idna{"http://1.مثال/", nullptr},
        Idna{"http://a\xE2\x80\x8C" "b/", nullptr},
        Idna{"http://a\xE2\x80\x8D" "b/", nullptr},
        Idna{"http://\xCC\x81" "a/", nullptr},
        Idna{"http://xn--a.é/", nullptr},
        Idna{"http://é＃/", nullptr},
        Idna{"http://\xC2\xAD/", nullptr}));

struct Relative {
  const char* input;
  const char* base;
  const char* href;
};

class UrlRelativeTest : public ::testing::TestWithParam<Relative> {};

TEST_P(UrlRelativeTest, ResolvesAgainstTheBase) {
  const auto& c = GetParam();
  auto base = parse_url(c.base);
  ASSERT_TRUE(base.has_value()) << base.error();
  auto url = parse_url(c.input, &*base);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRelativeTest,
    ::testing::Values(Relative{"../g?y#s", "http://h/a/b/c", "http://h/a/g?y#s"},
                      Relative{"//other/x", "https://h/a", "https://other/x"},
                      Relative{"\\\\other\\x", "https://h/a", "https://other/x"},
                      Relative{"?q", "http://h/a?old#f", "http://h/a?q"},
                      Relative{"#f", "sc:opaque?q", "sc:opaque?q#f"},
                      Relative{"..", "file:///C:/a", "file:///C:/"},
                      Relative{"/x", "file:///C:/a/b", "file:///C:/x"},
                      Relative{"http:g", "http://h/a/b", "http://h/a/g"}));

TEST(UrlTest, OpaquePathsRefuseRelativeInput) {
  auto base = parse_url("mailto:x@y");
  ASSERT_TRUE(base.has_value());
  EXPECT_FALSE(parse_url("g", &*base).has_value());
}

TEST(UrlTest, IllFormedUtf8BecomesReplacementCharacters) {
  auto url = parse_url("http://h/\xFF\xC3");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
}

TEST(UrlTest, EmbeddedNulIsPartOfTheInput) {
  auto url = parse_url(std::string_view("http://h/a\0b", 12));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%00b");
}

}  // namespace
}  // namespace hx
