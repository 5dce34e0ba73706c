#include "shell/media_permissions.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"
#include "core/trusted_pages.h"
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

}  // namespace

PermissionDecision decide_media_permission(const Config& config, MediaKind kind,
                                           const std::expected<std::string, std::string>& page_url) {
  const bool media = kind == MediaKind::kMicrophone || kind == MediaKind::kCamera;
  bool trusted = false;
  if (page_url) {
    auto url = parse_url(*page_url);
    trusted = url && is_media_page(config, *url);
  }
  const PermissionDecision decision =
      media && trusted ? PermissionDecision::kAllow : PermissionDecision::kDefault;
  const std::string address =
      page_url ? *page_url : fmt::format("<url error: {}>", page_url.error());
  log_permission_line(fmt::format("perm request: kind={} url={} -> {}", kind_name(kind), log_text(address),
                                  decision == PermissionDecision::kAllow ? "allow" : "default"));
  return decision;
}

}  // namespace hx
