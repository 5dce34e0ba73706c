#include "imaging/downscale.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "imaging/downscale_cells.h"

namespace hx {

namespace {

// One pixel's four channel sums, added and scaled as one vector.
using PixelSums = std::uint32_t __attribute__((vector_size(16)));

constexpr std::uint32_t kReciprocalShift = 24;

}  // namespace

AxisCells axis_cells(std::uint32_t source, std::uint32_t target) {
  AxisCells cells;
  cells.begin.resize(target);
  cells.count.resize(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const std::uint64_t first = std::uint64_t{i} * source / target;
    const std::uint64_t end = std::min<std::uint64_t>(std::max(first + 1, (std::uint64_t{i} + 1) * source / target), source);
    cells.begin[i] = static_cast<std::uint32_t>(first);
    cells.count[i] = static_cast<std::uint32_t>(end - first);
    cells.max_count = std::max(cells.max_count, cells.count[i]);
  }
  return cells;
}

namespace {

// floor(sum / count) as (sum × reciprocal) >> 24 in 32 bits, for every sum
// a cell of `count` pixels can hold (0…255 × count). The product grows with
// the sum, so the quotient is right for all sums once it is right at both
// ends of every quotient's range of sums. Nothing when no such reciprocal
// exists for this count.
std::optional<std::uint32_t> exact_reciprocal(std::uint32_t count) {
  if (count == 0 || count > (1u << 16)) return std::nullopt;
  const std::uint64_t reciprocal = ((std::uint64_t{1} << kReciprocalShift) + count - 1) / count;
  if (reciprocal * 255 * count > UINT32_MAX) return std::nullopt;
  for (std::uint64_t q = 0; q <= 255; ++q) {
    const std::uint64_t low = q * count;
    const std::uint64_t high = low + count - 1;
    if ((low * reciprocal) >> kReciprocalShift != q) return std::nullopt;
    if (q < 255 && (high * reciprocal) >> kReciprocalShift != q) return std::nullopt;
  }
  return static_cast<std::uint32_t>(reciprocal);
}

// Fixed-size blocks keep these loops in the shape -O2's vectoriser takes.
constexpr std::size_t kBlock = 16;

void load_row(std::uint32_t* sums, const std::uint8_t* row, std::size_t n) {
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    for (std::size_t t = 0; t < kBlock; ++t) sums[k + t] = row[k + t];
  }
  for (; k < n; ++k) sums[k] = row[k];
}

void add_row(std::uint32_t* sums, const std::uint8_t* row, std::size_t n) {
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    for (std::size_t t = 0; t < kBlock; ++t) sums[k + t] += row[k + t];
  }
  for (; k < n; ++k) sums[k] += row[k];
}

PixelSums load_pixel(const std::uint32_t* sums) {
  PixelSums pixel;
  std::memcpy(&pixel, sums, sizeof pixel);
  return pixel;
}

void store_pixel(std::uint8_t* out, PixelSums pixel) {
  const std::uint32_t packed = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16) | (pixel[3] << 24);
  std::memcpy(out, &packed, 4);
}

// One target row from the column sums of its source rows.
void reduce_row(const std::uint32_t* sums, const AxisCells& columns, const std::uint32_t* reciprocals,
                std::uint8_t* out) {
  const std::size_t width = columns.begin.size();
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint32_t* cell = sums + std::size_t{columns.begin[i]} * 4;
    PixelSums total = load_pixel(cell);
    for (std::uint32_t k = 1; k < columns.count[i]; ++k) total += load_pixel(cell + std::size_t{k} * 4);
    store_pixel(out + i * 4, (total * reciprocals[i]) >> kReciprocalShift);
  }
}

// Cells too big for 32-bit sums or exact reciprocals: 64-bit sums and true
// division, one cell at a time.
void downscale_wide(const std::uint8_t* source, std::uint32_t source_width, const AxisCells& columns,
                    const AxisCells& rows, std::uint8_t* out) {
  const std::size_t stride = std::size_t{source_width} * 4;
  for (std::size_t j = 0; j < rows.begin.size(); ++j) {
    for (std::size_t i = 0; i < columns.begin.size(); ++i) {
      std::uint64_t total[4] = {};
      for (std::uint32_t y = rows.begin[j]; y < rows.begin[j] + rows.count[j]; ++y) {
        const std::uint8_t* p = source + y * stride + std::size_t{columns.begin[i]} * 4;
        for (std::uint32_t x = 0; x < columns.count[i]; ++x, p += 4) {
          for (int c = 0; c < 4; ++c) total[c] += p[c];
        }
      }
      const std::uint64_t count = std::uint64_t{rows.count[j]} * columns.count[i];
      for (int c = 0; c < 4; ++c) *out++ = static_cast<std::uint8_t>(total[c] / count);
    }
  }
}

// Per row height, the reciprocal for every column's cell. Shrinking gives
// at most two different cell sizes per axis, enlarging one.
struct RowReciprocals {
  std::uint32_t row_count = 0;
  std::vector<std::uint32_t> per_column;
};

std::optional<std::vector<RowReciprocals>> reciprocal_rows(const AxisCells& columns, const AxisCells& rows) {
  std::vector<RowReciprocals> result;
  for (std::uint32_t row_count : rows.count) {
    if (std::any_of(result.begin(), result.end(), [&](const RowReciprocals& r) { return r.row_count == row_count; })) {
      continue;
    }
    RowReciprocals entry{row_count, std::vector<std::uint32_t>(columns.count.size())};
    std::uint32_t last_count = 0;
    std::uint32_t last_reciprocal = 0;
    for (std::size_t i = 0; i < columns.count.size(); ++i) {
      const std::uint32_t count = columns.count[i] * row_count;
      if (count != last_count) {
        auto reciprocal = exact_reciprocal(count);
        if (!reciprocal) return std::nullopt;
        last_count = count;
        last_reciprocal = *reciprocal;
      }
      entry.per_column[i] = last_reciprocal;
    }
    result.push_back(std::move(entry));
  }
  return result;
}


}  // namespace

std::vector<std::uint8_t> downscale_bgra(std::span<const std::uint8_t> source, std::uint32_t source_width,
                                         std::uint32_t source_height, std::uint32_t target_width,
                                         std::uint32_t target_height, std::vector<std::uint8_t> scratch) {
  std::vector<std::uint8_t> result = std::move(scratch);
  const std::size_t source_size = std::size_t{source_width} * source_height * 4;
  if (source_width == 0 || source_height == 0 || target_width == 0 || target_height == 0 ||
      source.size() < source_size) {
    result.clear();
    return result;
  }
  if (source_width == target_width && source_height == target_height) {
    result.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(source_size));
    return result;
  }
  // Every byte is written below, so the previous image's bytes are kept and
  // only storage beyond them is zeroed: no 8 MB clear per share frame.
  result.resize(std::size_t{target_width} * target_height * 4);

  const AxisCells columns = axis_cells(source_width, target_width);
  const AxisCells rows = axis_cells(source_height, target_height);
  if (downscale_pairs(source.data(), source_width, columns, rows, result.data())) return result;
  if (downscale_boxes(source.data(), source_width, columns, rows, result.data())) return result;
  auto reciprocals = std::uint64_t{columns.max_count} * rows.max_count * 255 <= UINT32_MAX
                         ? reciprocal_rows(columns, rows)
                         : std::nullopt;
  if (!reciprocals) {
    downscale_wide(source.data(), source_width, columns, rows, result.data());
    return result;
  }

  const std::size_t stride = std::size_t{source_width} * 4;
  std::vector<std::uint32_t> sums(stride);
  const std::uint32_t* row_reciprocals = nullptr;
  std::uint32_t reciprocal_row_count = 0;
  for (std::size_t j = 0; j < target_height; ++j) {
    const std::uint8_t* first = source.data() + std::size_t{rows.begin[j]} * stride;
    load_row(sums.data(), first, stride);
    for (std::uint32_t r = 1; r < rows.count[j]; ++r) add_row(sums.data(), first + r * stride, stride);
    if (rows.count[j] != reciprocal_row_count || row_reciprocals == nullptr) {
      reciprocal_row_count = rows.count[j];
      for (const RowReciprocals& entry : *reciprocals) {
        if (entry.row_count == reciprocal_row_count) row_reciprocals = entry.per_column.data();
      }
    }
    reduce_row(sums.data(), columns, row_reciprocals, result.data() + j * std::size_t{target_width} * 4);
  }
  return result;
}

}  // namespace hx
