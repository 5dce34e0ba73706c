/*
 * Compares downscale_bgra with a slow box-average model that works in 64-bit sums and true
 * division. reference_downscale maps each target pixel to a block of source pixels and averages
 * the four bytes separately, while random_pixels supplies repeatable input. The parameterised
 * tests run one size table through random and flat images, and a seeded sweep adds small random
 * sizes. The remaining tests pin hand-computed results, sums beyond 32 bits, rejected input that
 * yields an empty vector, and reuse of a caller's vector as output storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/downscale.h"

namespace hx {
namespace {

// The contract written out literally: 64-bit sums, true division.
std::vector<std::uint8_t> reference_downscale(const std::vector<std::uint8_t>& source, std::uint32_t sw,
                                              std::uint32_t sh, std::uint32_t tw, std::uint32_t th) {
  // Maps target index i to the half-open source range [first, end) when m source pixels shrink or
  // grow to n. The max keeps at least one pixel in the range: with m = 2, n = 3, i = 0 the plain
  // end is 1 * 2 / 3 = 0, which would leave an empty cell and a zero divisor below. When
  // shrinking, neighbouring ranges meet without gaps or overlap.
  const auto cell = [](std::uint64_t i, std::uint64_t m, std::uint64_t n) {
    const std::uint64_t first = i * m / n;
    const std::uint64_t end = std::min(std::max(first + 1, (i + 1) * m / n), m);
    return std::pair{first, end};
  };
  // Widening the first factor makes the whole product size_t; left to right in 32 bits it could
  // wrap for large targets.
  std::vector<std::uint8_t> out(std::size_t{tw} * th * 4);
  for (std::uint32_t j = 0; j < th; ++j) {
    const auto [y0, y1] = cell(j, sh, th);
    for (std::uint32_t i = 0; i < tw; ++i) {
      const auto [x0, x1] = cell(i, sw, tw);
      for (int c = 0; c < 4; ++c) {
        std::uint64_t sum = 0;
        for (std::uint64_t y = y0; y < y1; ++y) {
          for (std::uint64_t x = x0; x < x1; ++x) sum += source[(y * sw + x) * 4 + c];
        }
        // Integer division truncates, so an average of 254.99 becomes 254. Alpha is averaged like
        // the colour bytes, with no weighting of colour by alpha.
        out[(std::size_t{j} * tw + i) * 4 + c] = static_cast<std::uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
      }
    }
  }
  return out;
}

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// platform and a failing case can be repeated.
std::vector<std::uint8_t> random_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (auto& byte : pixels) byte = static_cast<std::uint8_t>(rng());
  return pixels;
}

// The name becomes the suffix of the generated test name, so it must be unique in the table and
// made of characters valid in an identifier.
struct SizeCase {
  const char* name;
  std::uint32_t sw, sh, tw, th;
};

class DownscaleSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DownscaleSizes, MatchesTheReferenceOnRandomPixels) {
  const SizeCase& c = GetParam();
  // The seed comes from the case itself, for example 17 * 31 + 9 = 536 for the first one, so a
  // case keeps its pixels when others are added or reordered.
  const auto source = random_pixels(c.sw, c.sh, c.sw * 31 + c.th);
  EXPECT_EQ(downscale_bgra(source, c.sw, c.sh, c.tw, c.th), reference_downscale(source, c.sw, c.sh, c.tw, c.th));
}

// The average of equal bytes is that byte, whatever the cell size. A wrapped sum shows up with
// 255, and an approximate division that lands one off shows up at 1, 254 or 255.
TEST_P(DownscaleSizes, ExtremeValuesDoNotOverflowOrRoundUp) {
  const SizeCase& c = GetParam();
  for (std::uint8_t value : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{254}, std::uint8_t{255}}) {
    std::vector<std::uint8_t> source(std::size_t{c.sw} * c.sh * 4, value);
    const auto out = downscale_bgra(source, c.sw, c.sh, c.tw, c.th);
    // Checked before the contents because all_of is true for an empty range, so an empty result
    // would otherwise pass.
    ASSERT_EQ(out.size(), std::size_t{c.tw} * c.th * 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](std::uint8_t b) { return b == value; }));
  }
}

// Exact ratios such as 64 to 32 (2:1), 96 to 64 (3:2) and 256 to 192 (4:3) stand beside near
// misses where cell sizes vary. For 65 to 32 the last cell starts at 31 * 65 / 32 = 62 and ends at
// 65, so it holds three columns while the others hold two. Other rows enlarge, or change only one
// axis.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownscaleSizes,
    ::testing::Values(SizeCase{"Same", 17, 9, 17, 9}, SizeCase{"Half", 64, 48, 32, 24},
                      SizeCase{"HalfOdd", 65, 49, 32, 24}, SizeCase{"ThreeToTwo", 3, 3, 2, 2},
                      SizeCase{"TwoToThree", 2, 2, 3, 3}, SizeCase{"ThreeHalves", 96, 63, 64, 42},
                      SizeCase{"QhdToFullHdLike", 256, 144, 192, 108}, SizeCase{"FullHdToHdLike", 192, 108, 128, 72},
                      SizeCase{"OddPrimes", 101, 67, 37, 29}, SizeCase{"ToOnePixel", 53, 41, 1, 1},
                      SizeCase{"OneColumn", 1, 40, 1, 7}, SizeCase{"OneRow", 40, 1, 9, 1},
                      SizeCase{"WiderTallerMix", 30, 10, 45, 4}, SizeCase{"EnlargeOdd", 7, 5, 19, 13},
                      SizeCase{"NarrowOnly", 50, 20, 17, 20}, SizeCase{"ShortOnly", 20, 50, 20, 17},
                      SizeCase{"AlmostSame", 100, 100, 99, 99}, SizeCase{"QhdToFullHd", 2560, 1440, 1920, 1080},
                      SizeCase{"FullHdToHd", 1920, 1080, 1280, 720}, SizeCase{"FourKToPreview", 3840, 2160, 320, 180},
                      SizeCase{"Share1920", 2561, 1441, 1920, 1081}, SizeCase{"Share1280", 1921, 1079, 1280, 719},
                      SizeCase{"Share854", 1920, 1080, 854, 480}, SizeCase{"Share640", 1366, 768, 640, 360},
                      SizeCase{"Preview320", 1366, 768, 320, 180}, SizeCase{"PreviewOfTall", 500, 1700, 320, 1088},
                      SizeCase{"HalfWithTail", 70, 10, 35, 5}, SizeCase{"ShortCellsWithTail", 10, 7, 7, 5},
                      SizeCase{"TallCells", 20, 80, 10, 10}, SizeCase{"TallerCells", 20, 300, 10, 10},
                      SizeCase{"WideCells", 90, 20, 10, 20}, SizeCase{"HalfWidthOnly", 70, 9, 35, 9},
                      SizeCase{"ThreeHalvesWidthOnly", 99, 5, 66, 5}, SizeCase{"FourThirdsWidthOnly", 100, 3, 75, 3},
                      SizeCase{"HalfWidthEight", 8, 3, 4, 3}, SizeCase{"ThreeHalvesWidthSix", 6, 2, 4, 2},
                      SizeCase{"ThreeHalvesWidthNine", 9, 2, 6, 2}, SizeCase{"FourThirdsWidthTwelve", 12, 2, 9, 2},
                      SizeCase{"FourThirdsWidthSixteen", 16, 7, 12, 5},
                      SizeCase{"ShareOddWindow", 1001, 601, 1000, 600}, SizeCase{"ShareSmallest", 3840, 2160, 160, 90},
                      SizeCase{"ShareFourKToQhd", 3840, 2160, 2560, 1440}, SizeCase{"ShareWindowToEven", 1366, 767, 966, 542}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pairing of small sizes, both ways, against the reference.
TEST(DownscaleTest, SmallSizesSweep) {
  std::mt19937 rng(99);
  for (int n = 0; n < 400; ++n) {
    // Adding 1 keeps each side in 1 to 40, never zero. The sizes are a fixed random sample of 400
    // combinations, and because the declarators are evaluated in order, the draws repeat exactly.
    const std::uint32_t sw = 1 + rng() % 40, sh = 1 + rng() % 40, tw = 1 + rng() % 40, th = 1 + rng() % 40;
    const auto source = random_pixels(sw, sh, n);
    ASSERT_EQ(downscale_bgra(source, sw, sh, tw, th), reference_downscale(source, sw, sh, tw, th))
        << sw << "x" << sh << " -> " << tw << "x" << th;
  }
}

// A cell bigger than 32-bit sums allow takes the wide path.
TEST(DownscaleTest, HugeCellsStayExact) {
  // 17 390 000 pixels times 255 is 4 434 450 000, above the 32-bit maximum of 4 294 967 295, so a
  // 32-bit sum would wrap.
  const std::uint32_t w = 4700, h = 3700;  // 17 390 000 pixels in one cell
  std::vector<std::uint8_t> source(std::size_t{w} * h * 4, 255);
  // One zero byte lowers the first channel's average to just under 255, which must truncate to
  // 254. The other three channels stay at exactly 255.
  source[0] = 0;
  const auto out = downscale_bgra(source, w, h, 1, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{254, 255, 255, 255}));
}

TEST(DownscaleTest, ThreeToTwoPicksTheDocumentedCells) {
  // Columns and rows: cell 0 = [0, 1), cell 1 = [1, 3).
  std::vector<std::uint8_t> source;
  // The nine values fill a 3x3 grid row by row. The expected averages are 10, (20 + 30) / 2 = 25,
  // (40 + 70) / 2 = 55 and (50 + 60 + 80 + 90) / 4 = 70.
  for (std::uint8_t v : {10, 20, 30, 40, 50, 60, 70, 80, 90}) source.insert(source.end(), {v, v, v, v});
  const auto out = downscale_bgra(source, 3, 3, 2, 2);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 10, 10, 10, 25, 25, 25, 25, 55, 55, 55, 55, 70, 70, 70, 70}));
}

TEST(DownscaleTest, TwoToThreeRepeatsPixels) {
  // Cells: [0, 1), [0, 1), [1, 2).
  const std::vector<std::uint8_t> source{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  const auto out = downscale_bgra(source, 2, 2, 3, 3);
  std::vector<std::uint8_t> expected;
  for (std::uint8_t v : {1, 1, 2, 1, 1, 2, 3, 3, 4}) expected.insert(expected.end(), {v, v, v, v});
  EXPECT_EQ(out, expected);
}

TEST(DownscaleTest, SameSizeCopiesOnlyTheImage) {
  auto source = random_pixels(5, 3, 7);
  const std::vector<std::uint8_t> image = source;
  // The nine extra bytes lie past the 60 that a 5x3 image needs, and must not reach the result.
  source.resize(source.size() + 9, 0xEE);
  EXPECT_EQ(downscale_bgra(source, 5, 3, 5, 3), image);
}

TEST(DownscaleTest, UnusableInputGivesNothing) {
  const auto source = random_pixels(4, 4, 1);
  EXPECT_TRUE(downscale_bgra(source, 0, 4, 2, 2).empty());
  EXPECT_TRUE(downscale_bgra(source, 4, 0, 2, 2).empty());
  EXPECT_TRUE(downscale_bgra(source, 4, 4, 0, 2).empty());
  EXPECT_TRUE(downscale_bgra(source, 4, 4, 2, 0).empty());
  // One byte short of the 64 that 4x4 needs is refused as a whole; no partial image comes back.
  EXPECT_TRUE(downscale_bgra(std::span(source).first(source.size() - 1), 4, 4, 2, 2).empty());
  EXPECT_TRUE(downscale_bgra({}, 4, 4, 2, 2).empty());
}

TEST(DownscaleTest, ReusesTheScratchStorage) {
  const auto source = random_pixels(64, 64, 3);
  auto first = downscale_bgra(source, 64, 64, 32, 32);
  // Copied now, because first is moved away in the next call and can't be compared afterwards.
  const auto expected = first;
  const std::uint8_t* storage = first.data();
  const auto second = downscale_bgra(source, 64, 64, 32, 32, std::move(first));
  // Equal pointers show that the moved-in buffer was written in place rather than replaced by a
  // new allocation.
  EXPECT_EQ(second.data(), storage);
  EXPECT_EQ(second, expected);
  // A smaller result fits in the same storage too, and holds only its own bytes.
  auto third = downscale_bgra(source, 64, 64, 8, 8, second);
  // The 8x8 result is 256 bytes against the 4096 of the earlier one, so stale length or contents
  // would break the equality.
  EXPECT_EQ(third, reference_downscale(source, 64, 64, 8, 8));
}

TEST(DownscaleTest, UnusableInputAfterAResultIsEmpty) {
  const auto source = random_pixels(8, 8, 5);
  auto previous = downscale_bgra(source, 8, 8, 4, 4);
  // The vector handed in still holds a valid 4x4 image, and a refused call must not give that old
  // image back.
  EXPECT_TRUE(downscale_bgra(source, 8, 8, 0, 4, std::move(previous)).empty());
}

}  // namespace
}  // namespace hx
