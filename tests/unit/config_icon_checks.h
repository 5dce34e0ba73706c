#pragma once

// Checks shared by the default-icon tests of both platforms.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/config.h"

namespace hx {

inline std::vector<std::uint8_t> pixel(const IconImage& icon, int x, int y) {
  const auto i = static_cast<std::ptrdiff_t>(y * icon.width + x) * 4;
  return {icon.rgba.begin() + i, icon.rgba.begin() + i + 4};
}

// What every platform's loader must give: a square icon with a transparent
// outside, an opaque white wave in the middle, and the teal-to-indigo
// gradient in the right channel order.
inline void expect_application_icon(const std::optional<IconImage>& icon, int size) {
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width, size);
  ASSERT_EQ(icon->height, size);
  ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(size * size * 4));

  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
  EXPECT_EQ(pixel(*icon, size - 1, size - 1)[3], 0);
  const auto centre = pixel(*icon, size / 2, size / 2);
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(centre[0], 220);
  EXPECT_GT(centre[1], 220);
  EXPECT_GT(centre[2], 220);

  const int inset = size * 15 / 100;
  const int outset = size - 1 - inset;
  const auto teal = pixel(*icon, inset, inset);
  EXPECT_EQ(teal[3], 255);
  EXPECT_GT(teal[1], teal[0] + 50) << "green over red in the teal corner";
  const auto indigo = pixel(*icon, outset, outset);
  EXPECT_EQ(indigo[3], 255);
  EXPECT_GT(indigo[2], indigo[0] + 50) << "blue over red in the indigo corner";
  EXPECT_GT(indigo[2], indigo[1]);
}

}  // namespace hx
