// SSE2 (part of every x86-64 processor) does the sums, the multiply-high
// division and the packing eight channels at a time.

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "imaging/downscale_cells.h"

namespace hx {

namespace {

// The fast path, for cells at most two pixels wide and a few rows high (every
// share size between 1:1 and 2:1): 16-bit column sums, and each target pixel
// the sum of two of them. A one-pixel-wide cell counts its pixel twice, so
// every cell of a target row has the same divisor (2 × its row count) and
// the division is one 16-bit multiply-high by a per-row reciprocal.
struct PairCells {
  std::vector<std::uint32_t> first;   // offset of the cell's first column sum
  std::vector<std::uint32_t> second;  // its second column, or the first again
  bool halving = true;                // every cell i is columns 2i and 2i + 1
  // Columns that repeat one of the share's patterns every `period` source
  // pixels: 2 → 1 (2:1), 3 → 2 (3:2) or 4 → 3 (4:3); 0 for any other.
  std::uint32_t period = 0;
};

// The cells of `columns` follow the pattern of `period` source pixels to
// `period - 1` target pixels (or 2 → 1), each a run of one or two pixels
// with the two-pixel run last.
bool repeats(const AxisCells& columns, std::uint32_t period) {
  const std::uint32_t targets = period == 2 ? 1 : period - 1;
  for (std::size_t i = 0; i < columns.begin.size(); ++i) {
    const auto phase = static_cast<std::uint32_t>(i % targets);
    const std::uint32_t begin = static_cast<std::uint32_t>(i / targets) * period + phase;
    const std::uint32_t count = phase + 1 == targets ? 2 : 1;
    if (columns.begin[i] != begin || columns.count[i] != count) return false;
  }
  return true;
}

PairCells pair_cells(const AxisCells& columns) {
  PairCells cells;
  cells.first.resize(columns.begin.size());
  cells.second.resize(columns.begin.size());
  for (std::size_t i = 0; i < columns.begin.size(); ++i) {
    cells.first[i] = columns.begin[i] * 4;
    cells.second[i] = (columns.begin[i] + columns.count[i] - 1) * 4;
    cells.halving = cells.halving && columns.begin[i] == 2 * i && columns.count[i] == 2;
  }
  for (std::uint32_t period : {2u, 3u, 4u}) {
    if (repeats(columns, period)) cells.period = period;
  }
  return cells;
}

// floor(sum / divisor) as (sum × reciprocal) >> 16 for every sum up to
// 255 × divisor, checked at both ends of every quotient's range (the product
// grows with the sum); nothing when that does not hold.
std::optional<std::uint16_t> exact_reciprocal16(std::uint32_t divisor) {
  if (divisor < 2 || 255 * divisor > UINT16_MAX) return std::nullopt;
  const std::uint32_t reciprocal = (65536 + divisor - 1) / divisor;
  for (std::uint32_t q = 0; q <= 255; ++q) {
    const std::uint32_t low = q * divisor;
    if ((low * reciprocal) >> 16 != q) return std::nullopt;
    if (q < 255 && ((low + divisor - 1) * reciprocal) >> 16 != q) return std::nullopt;
  }
  return static_cast<std::uint16_t>(reciprocal);
}

// Column sums of `rows` source rows from `first`, 16 bits per channel.
void sum_rows16(std::uint16_t* sums, const std::uint8_t* first, std::size_t stride, std::uint32_t rows) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 16 <= stride; k += 16) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k));
    __m128i low = _mm_unpacklo_epi8(top, zero);
    __m128i high = _mm_unpackhi_epi8(top, zero);
    for (std::uint32_t r = 1; r < rows; ++r) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + r * stride + k));
      low = _mm_add_epi16(low, _mm_unpacklo_epi8(next, zero));
      high = _mm_add_epi16(high, _mm_unpackhi_epi8(next, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k + 8), high);
  }
  for (; k < stride; ++k) {
    std::uint32_t total = 0;
    for (std::uint32_t r = 0; r < rows; ++r) total += first[r * stride + k];
    sums[k] = static_cast<std::uint16_t>(total);
  }
}

__m128i load_two_pixels(const std::uint16_t* sums, std::uint32_t a, std::uint32_t b) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + a));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(sums + b)));
}

void reduce_pairs(const std::uint16_t* sums, const PairCells& cells, std::uint16_t reciprocal, std::uint8_t* out) {
  const std::size_t width = cells.first.size();
  const std::uint32_t* first = cells.first.data();
  const std::uint32_t* second = cells.second.data();
  const __m128i scale = _mm_set1_epi16(static_cast<short>(reciprocal));
  std::size_t i = 0;
  if (cells.halving) {
    // Exactly 2:1: each cell is two neighbouring column sums, read in order.
    const auto* in = reinterpret_cast<const __m128i*>(sums);
    for (; i + 4 <= width; i += 4, in += 4) {
      const __m128i p01 = _mm_loadu_si128(in), p23 = _mm_loadu_si128(in + 1);
      const __m128i p45 = _mm_loadu_si128(in + 2), p67 = _mm_loadu_si128(in + 3);
      const __m128i a = _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
      const __m128i b = _mm_add_epi16(_mm_unpacklo_epi64(p45, p67), _mm_unpackhi_epi64(p45, p67));
      const __m128i packed = _mm_packus_epi16(_mm_mulhi_epu16(a, scale), _mm_mulhi_epu16(b, scale));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), packed);
    }
  }
  for (; i + 4 <= width; i += 4) {
    const __m128i a = _mm_add_epi16(load_two_pixels(sums, first[i], first[i + 1]),
                                    load_two_pixels(sums, second[i], second[i + 1]));
    const __m128i b = _mm_add_epi16(load_two_pixels(sums, first[i + 2], first[i + 3]),
                                    load_two_pixels(sums, second[i + 2], second[i + 3]));
    const __m128i packed = _mm_packus_epi16(_mm_mulhi_epu16(a, scale), _mm_mulhi_epu16(b, scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), packed);
  }
  for (; i < width; ++i) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint32_t total = std::uint32_t{sums[first[i] + c]} + sums[second[i] + c];
      out[i * 4 + c] = static_cast<std::uint8_t>((total * reciprocal) >> 16);
    }
  }
}


// Scales with which trunc(float(sum) × scale) is floor(sum / count) for every
// sum up to 255 × count: checked at both ends of every quotient's range of
// sums (the product grows with the sum); nothing when that does not hold.
std::optional<float> exact_scale(std::uint32_t count) {
  const auto scale = static_cast<float>((1.0 + 1.0 / (1 << 20)) / count);
  const auto quotient = [&](std::uint32_t sum) {
    return static_cast<std::uint32_t>(static_cast<float>(sum) * scale);
  };
  for (std::uint32_t q = 0; q <= 255; ++q) {
    if (quotient(q * count) != q) return std::nullopt;
    if (q < 255 && quotient(q * count + count - 1) != q) return std::nullopt;
  }
  return scale;
}

__m128i cell_quotient(const std::uint16_t* sums, std::uint32_t first, std::uint32_t width, float scale) {
  __m128i total = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + first * 4));
  for (std::uint32_t k = 1; k < width; ++k) {
    total = _mm_add_epi16(total, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + (first + k) * 4)));
  }
  const __m128 wide = _mm_cvtepi32_ps(_mm_unpacklo_epi16(total, _mm_setzero_si128()));
  return _mm_cvttps_epi32(_mm_mul_ps(wide, _mm_set1_ps(scale)));
}

void reduce_boxes(const std::uint16_t* sums, const AxisCells& columns, const float* scales, std::uint8_t* out) {
  const std::size_t width = columns.begin.size();
  const std::uint32_t* begin = columns.begin.data();
  const std::uint32_t* count = columns.count.data();
  std::size_t i = 0;
  for (; i + 4 <= width; i += 4) {
    const __m128i a = _mm_packs_epi32(cell_quotient(sums, begin[i], count[i], scales[i]),
                                      cell_quotient(sums, begin[i + 1], count[i + 1], scales[i + 1]));
    const __m128i b = _mm_packs_epi32(cell_quotient(sums, begin[i + 2], count[i + 2], scales[i + 2]),
                                      cell_quotient(sums, begin[i + 3], count[i + 3], scales[i + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_packus_epi16(a, b));
  }
  for (; i < width; ++i) {
    const __m128i q = _mm_packus_epi16(_mm_packs_epi32(cell_quotient(sums, begin[i], count[i], scales[i]), _mm_setzero_si128()),
                                       _mm_setzero_si128());
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(q));
    std::memcpy(out + i * 4, &packed, 4);
  }
}


}  // namespace

bool downscale_pairs(const std::uint8_t* source, std::uint32_t source_width, const AxisCells& columns,
                     const AxisCells& rows, std::uint8_t* out) {
  if (columns.max_count > 2) return false;
  // The reciprocal of each row height in use (at most two when shrinking).
  std::uint16_t reciprocals[2] = {};
  std::uint32_t heights[2] = {};
  std::size_t known = 0;
  for (std::uint32_t height : rows.count) {
    if ((known > 0 && heights[0] == height) || (known > 1 && heights[1] == height)) continue;
    if (known == 2) return false;
    const auto reciprocal = exact_reciprocal16(2 * height);
    if (!reciprocal) return false;
    heights[known] = height;
    reciprocals[known++] = *reciprocal;
  }
  const PairCells cells = pair_cells(columns);
  const std::size_t stride = std::size_t{source_width} * 4;
  std::vector<std::uint16_t> sums(stride);
  const std::size_t target_stride = columns.begin.size() * 4;
  for (std::size_t j = 0; j < rows.begin.size(); ++j) {
    const std::uint8_t* first_row = source + std::size_t{rows.begin[j]} * stride;
    if (rows.count[j] <= 2 && cells.period != 0) {
      reduce_pattern_row(first_row, stride, rows.count[j], cells.period, cells.first.data(), cells.second.data(),
                         cells.first.size(), out + j * target_stride);
      continue;
    }
    sum_rows16(sums.data(), first_row, stride, rows.count[j]);
    const std::uint16_t reciprocal = rows.count[j] == heights[0] ? reciprocals[0] : reciprocals[1];
    reduce_pairs(sums.data(), cells, reciprocal, out + j * target_stride);
  }
  return true;
}

}  // namespace hx

namespace hx {

bool downscale_boxes(const std::uint8_t* source, std::uint32_t source_width, const AxisCells& columns,
                     const AxisCells& rows, std::uint8_t* out) {
  if (std::uint64_t{columns.max_count} * rows.max_count * 255 > UINT16_MAX) return false;
  // Per row height in use (at most two when shrinking), every column's scale.
  struct RowScales {
    std::uint32_t height;
    std::vector<float> per_column;
  };
  std::vector<RowScales> scales;
  for (std::uint32_t height : rows.count) {
    if (std::any_of(scales.begin(), scales.end(), [&](const RowScales& r) { return r.height == height; })) continue;
    RowScales entry{height, std::vector<float>(columns.count.size())};
    std::uint32_t last_count = 0;
    float last_scale = 0;
    for (std::size_t i = 0; i < columns.count.size(); ++i) {
      const std::uint32_t count = columns.count[i] * height;
      if (count != last_count) {
        const auto scale = exact_scale(count);
        if (!scale) return false;
        last_count = count;
        last_scale = *scale;
      }
      entry.per_column[i] = last_scale;
    }
    scales.push_back(std::move(entry));
  }
  const std::size_t stride = std::size_t{source_width} * 4;
  std::vector<std::uint16_t> sums(stride);
  const std::size_t target_stride = columns.begin.size() * 4;
  const float* row_scales = nullptr;
  std::uint32_t row_height = 0;
  for (std::size_t j = 0; j < rows.begin.size(); ++j) {
    sum_rows16(sums.data(), source + std::size_t{rows.begin[j]} * stride, stride, rows.count[j]);
    if (row_scales == nullptr || rows.count[j] != row_height) {
      row_height = rows.count[j];
      for (const RowScales& entry : scales) {
        if (entry.height == row_height) row_scales = entry.per_column.data();
      }
    }
    reduce_boxes(sums.data(), columns, row_scales, out + j * target_stride);
  }
  return true;
}

}  // namespace hx
