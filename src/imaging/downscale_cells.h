#pragma once

// The downscaler's pieces shared between its general path and its fast path.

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

}  // namespace hx
