#include "capture_video/pointer_blend.h"

#include <algorithm>

namespace hx {

bool blend_pointer(std::span<std::uint8_t> pixels, std::size_t stride, FrameSize size, const PointerPicture& pointer) {
  if (pointer.argb.size() < static_cast<std::size_t>(pointer.width) * pointer.height) return false;
  const std::int64_t x0 = std::max<std::int64_t>(pointer.left, 0);
  const std::int64_t y0 = std::max<std::int64_t>(pointer.top, 0);
  const std::int64_t x1 = std::min<std::int64_t>(pointer.left + pointer.width, size.width);
  const std::int64_t y1 = std::min<std::int64_t>(pointer.top + pointer.height, size.height);
  if (x0 >= x1 || y0 >= y1) return false;
  if (pixels.size() < stride * static_cast<std::size_t>(y1 - 1) + static_cast<std::size_t>(x1) * 4) return false;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
    const std::uint32_t* source = pointer.argb.data() + static_cast<std::size_t>(y - pointer.top) * pointer.width;
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint32_t p = source[x - pointer.left];
      const std::uint32_t alpha = p >> 24;
      if (alpha == 0) continue;
      std::uint8_t* dst = row + static_cast<std::size_t>(x) * 4;
      const std::uint32_t keep = 255 - alpha;
      // Premultiplied: the colour already carries its alpha; what shows
      // through is the picture times what the pointer leaves uncovered.
      const std::uint32_t blue = p & 0xff;
      const std::uint32_t green = (p >> 8) & 0xff;
      const std::uint32_t red = (p >> 16) & 0xff;
      dst[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, blue + (dst[0] * keep + 127) / 255));
      dst[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, green + (dst[1] * keep + 127) / 255));
      dst[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, red + (dst[2] * keep + 127) / 255));
    }
  }
  return true;
}

}  // namespace hx
