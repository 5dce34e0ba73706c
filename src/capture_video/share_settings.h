#pragma once

// What a share is asked for and what it sends: the normalised settings, the
// size of the frames sent, and the channel's JSON messages.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx {

struct ShareSettings {
  std::uint32_t max_width = 1920;
  std::uint32_t fps = 30;
  float quality = 0.6f;
  bool operator==(const ShareSettings&) const = default;
};

// width 0 → 1920, else 160…3840; fps 0 → 30, else at most 60; quality a
// finite number above 0 clamped to 0.1…1.0, anything else 0.6.
ShareSettings normalise_share_settings(std::uint32_t width, std::uint32_t fps, double quality);

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size of the frames sent for a source of `source` size: no wider than
// `max_width` (the height follows, rounded half away from zero, at least 1),
// both sides even, a side below 4 becomes 2.
std::expected<FrameSize, std::string> share_output_size(FrameSize source, std::uint32_t max_width);

// The microseconds of one frame interval (whole part of 1,000,000 / fps).
std::int64_t frame_interval_us(std::uint32_t fps);

// {"codec":"jpeg","fps":…,"height":…,"quality":…,"type":"video-format","width":…}
Json video_format_message(const ShareSettings& settings, FrameSize output);
// {"message":…,"type":"error"}
Json share_error_message(std::string_view message);

}  // namespace hx
