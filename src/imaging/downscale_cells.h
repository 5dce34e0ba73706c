#pragma once

// The downscaler's pieces shared between its general path and its fast path.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hx {

// The cells along one axis: target index i covers `count[i]` source indices
// from `begin[i]`.
struct AxisCells {
  std::vector<std::uint32_t> begin;
  std::vector<std::uint32_t> count;
  std::uint32_t max_count = 0;
};

AxisCells axis_cells(std::uint32_t source, std::uint32_t target);

// The fast path for cells at most two pixels wide; false when the sizes do
// not allow it, leaving `out` untouched.
bool downscale_pairs(const std::uint8_t* source, std::uint32_t source_width, const AxisCells& columns,
                     const AxisCells& rows, std::uint8_t* out);

// The box path for cells whose sums fit in 16 bits (at most 257 pixels), with
// a checked floating-point scale per cell size; false when the sizes do not
// allow it, leaving `out` untouched.
bool downscale_boxes(const std::uint8_t* source, std::uint32_t source_width, const AxisCells& columns,
                     const AxisCells& rows, std::uint8_t* out);

// One target row from `rows` (1 or 2) source rows whose columns repeat the
// 2:1, 3:2 or 4:3 pattern (`period` 2, 3 or 4 source pixels); `first` and
// `second` are the byte offsets of each cell's two pixels (the same offset
// twice for a one-pixel cell).
void reduce_pattern_row(const std::uint8_t* row, std::size_t stride, std::uint32_t rows, std::uint32_t period,
                        const std::uint32_t* first, const std::uint32_t* second, std::size_t width,
                        std::uint8_t* out);

}  // namespace hx
