#pragma once

// Small JPEG pictures of screens and windows for the source list.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_sources/capture_source.h"

namespace hx {

// Top-down BGRA, stride width × 4.
struct BgraImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> note;  // how the picture was taken, when the list should say so
};

struct PreviewSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreviewSize&) const = default;
};

// Up to 320 wide the size stays; wider images become 320 wide and
// height × 320 / width high, rounded half away from zero, at least 1.
PreviewSize preview_target_size(std::uint32_t width, std::uint32_t height);

struct Preview {
  std::string data_url;  // "data:image/jpeg;base64,…"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> note;  // set for a picture that is all black
};

inline constexpr const char* kEmptyPreviewNote =
    "кадр снят, но он пустой: окно защищено от съёмки или отрисовывается на видеокарте";

std::expected<Preview, std::string> make_preview(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace hx
