#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config.h"
#include "core/config_icon.h"
#include "config_icon_checks.h"

namespace hx {
namespace {

TEST(ConfigIconTest, ColourAlphaIsKeptAndChannelsReordered) {
  // Two pixels: opaque blue-ish, half-transparent red-ish; the mask claims
  // the opposite of the alpha and must be ignored.
  const std::vector<std::uint8_t> bgra{200, 10, 20, 255, 30, 40, 250, 128};
  const std::vector<std::uint8_t> mask{0x80, 0, 0, 0};
  const IconImage icon = icon_from_color_and_mask(2, 1, bgra, mask);
  EXPECT_EQ(icon.width, 2);
  EXPECT_EQ(icon.height, 1);
  EXPECT_EQ(icon.rgba, (std::vector<std::uint8_t>{20, 10, 200, 255, 250, 40, 30, 128}));
}

TEST(ConfigIconTest, WithoutAnyAlphaTheMaskDecides) {
  // 33 pixels wide, so every mask row spans two 32-bit words.
  constexpr int kWidth = 33;
  constexpr int kHeight = 2;
  ASSERT_EQ(mask_row_bytes(kWidth), 8u);
  std::vector<std::uint8_t> bgra(kWidth * kHeight * 4, 0);
  for (std::size_t i = 0; i < bgra.size(); i += 4) bgra[i + 1] = 99;
  std::vector<std::uint8_t> mask(8 * kHeight, 0);
  mask[0] = 0x80;          // row 0, x 0: transparent
  mask[1] = 0x01;          // row 0, x 15
  mask[4] = 0x80;          // row 0, x 32
  mask[8 + 0] = 0x7F;      // row 1, x 1..7
  const IconImage icon = icon_from_color_and_mask(kWidth, kHeight, bgra, mask);

  const auto alpha = [&](int x, int y) { return pixel(icon, x, y)[3]; };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool transparent = (y == 0 && (x == 0 || x == 15 || x == 32)) || (y == 1 && x >= 1 && x <= 7);
      EXPECT_EQ(alpha(x, y), transparent ? 0 : 255) << "x=" << x << " y=" << y;
      EXPECT_EQ(pixel(icon, x, y)[1], 99);
    }
  }
}

TEST(ConfigIconTest, ZeroAlphaAndFullMaskIsFullyTransparent) {
  const std::vector<std::uint8_t> bgra(4 * 4, 7);
  std::vector<std::uint8_t> colour = bgra;
  for (std::size_t i = 3; i < colour.size(); i += 4) colour[i] = 0;
  const std::vector<std::uint8_t> mask{0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
  const IconImage icon = icon_from_color_and_mask(2, 2, colour, mask);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) EXPECT_EQ(icon.rgba[i], 0);
}

}  // namespace
}  // namespace hx
