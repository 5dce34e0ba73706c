#pragma once

// The shell's bundled content, served under its local origin by each host
// (WebKit's URI scheme, WebView2's resource requests).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace hx {

// One file of the bundled content.
struct LocalFile {
  std::string_view mime_type;
  std::span<const std::uint8_t> bytes;  // static storage
};

// Bundled content by path ("/index.html"); nothing is served without it.
using LocalContent = std::function<std::optional<LocalFile>(std::string_view path)>;

}  // namespace hx
