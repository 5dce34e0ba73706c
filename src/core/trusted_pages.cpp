#include "core/trusted_pages.h"

#include <algorithm>

namespace hx {

namespace {

constexpr std::string_view kOpaqueOrigin = "null";

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::string tuple_origin(const Url& url) {
  std::string out = url.scheme + "://" + url.host->text;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

// The shell's content: every address under its own asset scheme, or, for a
// host that serves that content over http, exactly its origin.
bool is_local_content(const Url& url, const Config& config) {
  auto local = parse_url(config.access.local_origin);
  if (!local) return false;
  if (!is_web_scheme(local->scheme)) return url.scheme == local->scheme;
  return url_origin(url) == url_origin(*local);
}

// The shell's own pages that get native powers: exactly the origin of its
// local content. Its other pages (the load-failure page) stay in the window
// but are never trusted, since they show text that came from outside.
bool is_local_origin(const Url& url, const Config& config) {
  auto local = parse_url(config.access.local_origin);
  return local && url_origin(url) == url_origin(*local);
}

// The four service origins ("https://" + each service host) as the browser
// spells them, whatever case or default port the build values were written
// with. The same host list feeds the link policy, so the two cannot drift.
bool is_service_origin(const Config& config, std::string_view origin) {
  return std::ranges::any_of(config.service_hosts, [&](const std::string& name) {
    auto url = parse_url("https://" + name + "/");
    return url && url_origin(*url) == origin;
  });
}

// A host as the link policy compares it: no trailing dots, ASCII lower case.
std::string comparable_host(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string url_origin(const Url& url) {
  if (url.scheme == "blob") {
    // The address a blob was made under; only a web page's origin carries
    // over, everything else is opaque.
    auto inner = parse_url(url.pathname());
    if (!inner || !is_web_scheme(inner->scheme)) return std::string(kOpaqueOrigin);
    return url_origin(*inner);
  }
  // File pages get no origin of their own to trust. Any other scheme with a
  // host (the shell's own among them) has one, as WebKit serialises it.
  if (url.scheme == "file" || !url.host || url.host->text.empty()) return std::string(kOpaqueOrigin);
  return tuple_origin(url);
}

std::string page_origin(std::string_view address) {
  auto url = parse_url(address);
  return url ? url_origin(*url) : std::string(kOpaqueOrigin);
}

bool is_command_page(const Config& config, const Url& url) {
  if (is_local_origin(url, config)) return true;
  return is_service_origin(config, url_origin(url));
}

bool is_internal_address(const Url& url, const Config& config) {
  if (is_local_content(url, config)) return true;
  if (!is_web_scheme(url.scheme) || !url.host) return false;
  const auto host = comparable_host(url.host->text);
  if (host.empty()) return false;
  // The configured names may carry a port (a development service on
  // localhost:8443); only the host part takes part in the comparison.
  return std::ranges::any_of(config.service_hosts, [&](const std::string& name) {
    auto service = parse_url("https://" + name + "/");
    return service && service->host && comparable_host(service->host->text) == host;
  });
}

bool is_media_page(const Config& config, const Url& url) {
  if (is_local_origin(url, config)) return true;
  const auto origin = url_origin(url);
  if (is_service_origin(config, origin)) return true;
  // A web client served from the user's own machine, on any port.
  auto page = parse_url(origin);
  if (!page || page->scheme != "http" || !page->host) return false;
  return page->host->text == "localhost" || page->host->text == "127.0.0.1";
}

}  // namespace hx
