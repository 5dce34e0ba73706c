// The share's own ratios (2:1, 3:2, 4:3 across, one or two source rows per
// target row) straight from the 8-bit rows, sixteen bytes at a time.
//
// A cell's value is floor(sum / count). With the one-pixel cells counted
// twice (as everywhere on the pairs path) every cell adds up two pixels of
// one or two rows, so the value is a floor average of two or four bytes.
// Two bytes a, b: the rounding-up average less the bit it adds. Four bytes:
// each pair's floor average h and dropped bit o (a + b = 2h + o), then
// floor((2·hx + ox + 2·hy + oy) / 4) is avg_up(hx, hy) when both pairs
// dropped a bit and floor_avg(hx, hy) otherwise.

#include <emmintrin.h>

#include <algorithm>

#include "imaging/downscale_cells.h"

namespace hx {

namespace {

struct Halves {
  __m128i half;  // floor((a + b) / 2) per byte
  __m128i odd;   // (a + b) & 1 per byte
};

template <std::uint32_t kRows>
Halves load_halves(const std::uint8_t* at, std::size_t stride) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if constexpr (kRows == 1) {
    return {a, _mm_setzero_si128()};
  } else {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + stride));
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return {_mm_sub_epi8(_mm_avg_epu8(a, b), odd), odd};
  }
}

// floor((x + y) / 2) of two pair sums x = 2·hx + ox and y = 2·hy + oy, in
// units of their halves: floor of the four bytes' average.
__m128i combine(const Halves& x, const Halves& y) {
  const __m128i lost = _mm_and_si128(_mm_xor_si128(x.half, y.half), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(x.half, y.half), _mm_andnot_si128(_mm_and_si128(x.odd, y.odd), lost));
}

template <int kMask>
Halves shuffle_pair(const Halves& a, const Halves& b) {
  const auto pick = [](__m128i u, __m128i v) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(u), _mm_castsi128_ps(v), kMask));
  };
  return {pick(a.half, b.half), pick(a.odd, b.odd)};
}

void store(std::uint8_t* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }

template <std::uint32_t kRows>
void reduce_rows(const std::uint8_t* row, std::size_t stride, std::uint32_t period, const std::uint32_t* first,
                 const std::uint32_t* second, std::size_t width, std::uint8_t* out) {
  // Whole steps whose loads stay inside the row and whose 16-byte store
  // stays inside the target row; the pixels after them go one by one.
  std::size_t done = 0;
  const std::uint8_t* in = row;
  std::uint8_t* to = out;
  if (period == 2) {
    // 8 source pixels → 4 target pixels.
    const std::size_t steps = std::min(width / 4, stride / 32);
    for (std::size_t k = 0; k < steps; ++k, in += 32, to += 16) {
      const Halves a = load_halves<kRows>(in, stride), b = load_halves<kRows>(in + 16, stride);
      store(to, combine(shuffle_pair<_MM_SHUFFLE(2, 0, 2, 0)>(a, b), shuffle_pair<_MM_SHUFFLE(3, 1, 3, 1)>(a, b)));
    }
    done = steps * 4;
  } else if (period == 3) {
    // 6 source pixels (two loads of 4, the second from pixel 3, reading one
    // pixel past the 6) → 4 target pixels.
    const std::size_t steps = stride >= 28 ? std::min(width / 4, (stride - 28) / 24 + 1) : 0;
    for (std::size_t k = 0; k < steps; ++k, in += 24, to += 16) {
      const Halves a = load_halves<kRows>(in, stride), b = load_halves<kRows>(in + 12, stride);
      store(to, combine(shuffle_pair<_MM_SHUFFLE(1, 0, 1, 0)>(a, b), shuffle_pair<_MM_SHUFFLE(2, 0, 2, 0)>(a, b)));
    }
    done = steps * 4;
  } else {
    // 4 source pixels → 3 target pixels; the store's fourth pixel is
    // rewritten by the next step, so the steps stop while a whole 16 bytes
    // still fit in the target row.
    const std::size_t steps = width >= 4 ? std::min((width - 4) / 3 + 1, stride / 16) : 0;
    for (std::size_t k = 0; k < steps; ++k, in += 16, to += 12) {
      const Halves a = load_halves<kRows>(in, stride);
      const Halves b{_mm_shuffle_epi32(a.half, _MM_SHUFFLE(3, 3, 1, 0)), _mm_shuffle_epi32(a.odd, _MM_SHUFFLE(3, 3, 1, 0))};
      store(to, combine(a, b));
    }
    done = steps * 3;
  }
  constexpr std::uint32_t kShift = kRows == 1 ? 1 : 2;
  for (std::size_t i = done; i < width; ++i) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      std::uint32_t total = 0;
      for (std::uint32_t r = 0; r < kRows; ++r) total += row[r * stride + first[i] + c] + row[r * stride + second[i] + c];
      out[i * 4 + c] = static_cast<std::uint8_t>(total >> kShift);
    }
  }
}

}  // namespace

void reduce_pattern_row(const std::uint8_t* row, std::size_t stride, std::uint32_t rows, std::uint32_t period,
                        const std::uint32_t* first, const std::uint32_t* second, std::size_t width,
                        std::uint8_t* out) {
  if (rows == 1) {
    reduce_rows<1>(row, stride, period, first, second, width, out);
  } else {
    reduce_rows<2>(row, stride, period, first, second, width, out);
  }
}

}  // namespace hx
