#pragma once

// The area-average (box) downscaler of previews and share frames: the hot
// path of both, integer arithmetic only.

#include <cstdint>
#include <span>
#include <vector>

namespace hx {

// BGRA pixels of the target size, built in `scratch`'s storage (the caller
// hands the previous result back as the scratch of the next call). Empty when
// a size is 0 or the source holds fewer than width × height × 4 bytes. Along
// each axis (m source pixels, n target pixels) target pixel i covers source
// pixels [⌊i·m/n⌋, max(⌊i·m/n⌋ + 1, ⌊(i+1)·m/n⌋)), never past m; each channel
// is the sum over the cell divided by the cell's size, fraction dropped.
std::vector<std::uint8_t> downscale_bgra(std::span<const std::uint8_t> source, std::uint32_t source_width,
                                         std::uint32_t source_height, std::uint32_t target_width,
                                         std::uint32_t target_height, std::vector<std::uint8_t> scratch = {});

}  // namespace hx
