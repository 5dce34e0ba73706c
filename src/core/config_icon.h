#pragma once

// Pieces of the default window icon loader that do not need the platform.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/config.h"

namespace hx {

// Bytes per row of a one-bit-per-pixel bitmap as the window system lays it
// out: rows padded to whole 32-bit words.
constexpr std::size_t mask_row_bytes(int width) {
  return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

// An icon's two images as RGBA. `bgra` is the colour image, top-down 32-bit
// BGRA without gaps; `mask` is the AND mask, top-down, one bit per pixel with
// the most significant bit first, rows of mask_row_bytes(width); a set bit
// means transparent. Icons drawn without alpha carry nothing but zeros there,
// so when no pixel has any alpha the mask decides: opaque where its bit is
// clear.
IconImage icon_from_color_and_mask(int width, int height, std::span<const std::uint8_t> bgra,
                                   std::span<const std::uint8_t> mask);

}  // namespace hx
