// The shell's page for a service address that failed to load.

#include <gtest/gtest.h>

#include "core/access.h"
#include "core/config.h"
#include "core/url.h"
#include "shell/failure_page.h"
#include "shell/navigation.h"

namespace hx::test {
namespace {

constexpr std::string_view kTemplate = "<p>{{address}}</p><p>{{error}}</p><a href=\"{{retry}}\">Повторить</a>";

TEST(FailurePage, EscapesEveryValue) {
  const auto page = fill_failure_page(kTemplate, "https://halvex.chat/?a=1&b=<2>", "Ошибка \"соединения\" '<b>'",
                                      "https://halvex.chat/\"><script>x()</script>");
  EXPECT_EQ(page,
            "<p>https://halvex.chat/?a=1&amp;b=&lt;2&gt;</p>"
            "<p>Ошибка &quot;соединения&quot; &#39;&lt;b&gt;&#39;</p>"
            "<a href=\"https://halvex.chat/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">Повторить</a>");
}

TEST(FailurePage, AValueCarryingAMarkStaysText) {
  const auto page = fill_failure_page(kTemplate, "{{error}}{{retry}}", "{{address}}", "r");
  EXPECT_EQ(page, "<p>{{error}}{{retry}}</p><p>{{address}}</p><a href=\"r\">Повторить</a>");
}

// The page stays inside the window (its address is internal) but the
// bridge never admits it, whatever the build's service hosts.
TEST(FailurePage, AddressIsInternalButNeverTrusted) {
  const Config config = make_config();
  auto url = parse_url(kFailurePageAddress);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(is_internal_address(*url, config));
  EXPECT_FALSE(is_page_trusted(config, "main", kFailurePageAddress));
  EXPECT_TRUE(is_page_trusted(config, "main", config.access.local_origin + "/"));
}

}  // namespace
}  // namespace hx::test
