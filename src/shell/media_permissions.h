#pragma once

#include <expected>
#include <string>

#include "host/app_builder.h"
#include "core/config.h"

namespace hx {

// Answers a page's media request: allow the microphone and the camera for the
// service's own pages (and a web client on the user's own machine over http,
// for development); everything else keeps the browser's default. Never
// denies. Logs "perm request: kind={} url={} -> {}" through the permission
// log.
PermissionDecision decide_media_permission(const Config& config, MediaKind kind,
                                           const std::expected<std::string, std::string>& page_url);

}  // namespace hx
