// Addresses come from the page and from links: parsing must never fail
// badly, and a parsed address must read back as itself.

#include "fuzz.h"
#include "core/config.h"
#include "core/trusted_pages.h"
#include "shell/navigation.h"
#include "core/url.h"

void hx::fuzz::run_one(std::string_view input) {
  // Only the service hosts matter here; the full record would decode the
  // icon at every run.
  static const Config config = [] {
    Config c;
    c.service_hosts = service_host_names("halvex.chat", "halvex.app");
    return c;
  }();
  auto url = parse_url(input);
  if (!url) return;
  (void)is_internal_address(*url, config);
  // A page that may call commands is one the microphone trusts too.
  if (is_command_page(config, *url) && !is_media_page(config, *url)) {
    fail("a command page is not a media page", url->href());
  }
  const std::string href = url->href();
  auto again = parse_url(href);
  if (!again) fail("a serialised address does not parse", href);
  if (again->href() != href) fail("serialising is not stable", href);
}
