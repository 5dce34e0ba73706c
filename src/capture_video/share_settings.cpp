#include "capture_video/share_settings.h"

#include <algorithm>
#include <cmath>

namespace hx {

ShareSettings normalise_share_settings(std::uint32_t width, std::uint32_t fps, double quality) {
  ShareSettings s;
  s.max_width = width == 0 ? 1920u : std::clamp<std::uint32_t>(width, 160u, 3840u);
  s.fps = fps == 0 ? 30u : std::min<std::uint32_t>(fps, 60u);
  // Clamped as a double first, so a huge number cannot overflow the float.
  s.quality = std::isfinite(quality) && quality > 0.0 ? static_cast<float>(std::clamp(quality, 0.1, 1.0)) : 0.6f;
  return s;
}

std::expected<FrameSize, std::string> share_output_size(FrameSize source, std::uint32_t max_width) {
  std::uint64_t w = source.width;
  std::uint64_t h = source.height;
  if (w > max_width) {
    // Half away from zero in integers: (2·h·m + w) / (2·w).
    const std::uint64_t scaled = (2 * h * max_width + w) / (2 * w);
    h = std::max<std::uint64_t>(scaled, 1);
    w = max_width;
  }
  auto even = [](std::uint64_t side) -> std::uint64_t {
    side &= ~std::uint64_t{1};
    return side < 4 ? 2 : side;
  };
  if (w == 0 || h == 0) return std::unexpected("не удалось посчитать размер кадра");
  return FrameSize{static_cast<std::uint32_t>(even(w)), static_cast<std::uint32_t>(even(h))};
}

std::int64_t frame_interval_us(std::uint32_t fps) { return fps == 0 ? 0 : 1'000'000 / static_cast<std::int64_t>(fps); }

Json video_format_message(const ShareSettings& settings, FrameSize output) {
  // Keys in sorted order, as every channel message; the quality is the
  // float widened to double, which JSON writes in its shortest round-trip
  // form (0.6f → 0.6000000238418579).
  Json m = Json::object();
  m["codec"] = "jpeg";
  m["fps"] = settings.fps;
  m["height"] = output.height;
  m["quality"] = static_cast<double>(settings.quality);
  m["type"] = "video-format";
  m["width"] = output.width;
  return m;
}

Json share_error_message(std::string_view message) {
  Json m = Json::object();
  m["message"] = message;
  m["type"] = "error";
  return m;
}

}  // namespace hx
