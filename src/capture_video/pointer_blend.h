#pragma once

// The pointer drawn into a share's picture: its image, premultiplied ARGB as
// the server hands it out, laid over BGRA pixels where its top-left corner
// falls (which may be partly or wholly outside the picture).

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture_video/share_settings.h"

namespace hx {

struct PointerPicture {
  std::span<const std::uint32_t> argb;  // row after row, premultiplied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The image's top-left corner in the picture's coordinates.
  std::int64_t left = 0;
  std::int64_t top = 0;
};

// `pixels` holds `size` BGRA pixels, `stride` bytes a row; the alpha bytes
// are left as they are. True when any of the pointer fell on the picture.
bool blend_pointer(std::span<std::uint8_t> pixels, std::size_t stride, FrameSize size, const PointerPicture& pointer);

}  // namespace hx
