#include "shell/media_permissions.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/command_names.h"
#include "core/log.h"
#include "core/url.h"

namespace hx {

namespace {

const char* kind_name(MediaKind kind) {
  switch (kind) {
    case MediaKind::kMicrophone: return "microphone";
    case MediaKind::kCamera: return "camera";
    case MediaKind::kOther: return "other";
  }
  return "other";
}

// The shell's own content is served under the scheme of its local origin.
std::string_view local_scheme() {
  return kLocalOrigin.substr(0, kLocalOrigin.find(':'));
}

bool is_trusted_page(const Config& config, std::string_view address) {
  auto url = parse_url(address);
  if (!url) return false;
  if (url->scheme == local_scheme()) return true;
  // A blob: page has the origin of the page that made it.
  if (url->scheme == "blob") {
    auto inner = parse_url(url->pathname());
    if (!inner || (inner->scheme != "http" && inner->scheme != "https")) return false;
    url = std::move(inner);
  }
  if (!url->host) return false;
  // Origins compare scheme, host and non-default port; the parser already
  // dropped default ports and lower-cased the host.
  if (url->scheme == "https") {
    const std::string host = url->host_port();
    return std::ranges::find(config.service_hosts, host) != config.service_hosts.end();
  }
  if (url->scheme == "http") {
    const std::string name = url->hostname();
    return name == "localhost" || name == "127.0.0.1";
  }
  return false;
}

}  // namespace

PermissionDecision decide_media_permission(const Config& config, MediaKind kind,
                                           const std::expected<std::string, std::string>& page_url) {
  const bool media = kind == MediaKind::kMicrophone || kind == MediaKind::kCamera;
  const bool trusted = page_url.has_value() && is_trusted_page(config, *page_url);
  const PermissionDecision decision =
      media && trusted ? PermissionDecision::kAllow : PermissionDecision::kDefault;
  const std::string address =
      page_url ? *page_url : fmt::format("<url error: {}>", page_url.error());
  log_permission_line(fmt::format("perm request: kind={} url={} -> {}", kind_name(kind), address,
                                  decision == PermissionDecision::kAllow ? "allow" : "default"));
  return decision;
}

}  // namespace hx
