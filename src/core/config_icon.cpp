/*
 * Merges an icon's colour image and mask into one RGBA image: it checks the buffer sizes, scans
 * for alpha, then converts pixel by pixel.
 */
#include "core/config_icon.h"

#include <algorithm>

#include "core/crash.h"

namespace hx {

IconImage icon_from_color_and_mask(int width, int height, std::span<const std::uint8_t> bgra,
                                   std::span<const std::uint8_t> mask) {
  HX_CHECK(width > 0 && height > 0);
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  HX_CHECK(bgra.size() == w * h * 4);
  HX_CHECK(mask.size() >= mask_row_bytes(width) * h);

  bool has_alpha = false;
  // Starts at byte 3, the first pixel's alpha, and stops at the first nonzero one.
  for (std::size_t i = 3; i < bgra.size() && !has_alpha; i += 4) has_alpha = bgra[i] != 0;

  IconImage icon{width, height, std::vector<std::uint8_t>(bgra.size())};
  for (std::size_t y = 0; y < h; ++y) {
    // Mask rows are padded, so they need their own stride: at width 33 a row takes 8 bytes, not 5.
    const std::uint8_t* mask_row = mask.data() + y * mask_row_bytes(width);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = (y * w + x) * 4;
      icon.rgba[i] = bgra[i + 2];
      icon.rgba[i + 1] = bgra[i + 1];
      icon.rgba[i + 2] = bgra[i];
      if (has_alpha) {
        icon.rgba[i + 3] = bgra[i + 3];
      } else {
        // For x = 10 this tests bit 0x20 of byte 1.
        const bool transparent = (mask_row[x / 8] & (0x80u >> (x % 8))) != 0;
        icon.rgba[i + 3] = transparent ? 0 : 255;
      }
    }
  }
  return icon;
}

}  // namespace hx
