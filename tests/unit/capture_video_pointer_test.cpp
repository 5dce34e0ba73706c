// The pointer laid over a share's picture: premultiplied blending and
// clipping at the picture's edges.

#include <gtest/gtest.h>

#include <vector>

#include "capture_video/pointer_blend.h"

namespace hx {
namespace {

TEST(CaptureVideoPointer, BlendsPremultipliedColourAndClipsAtTheEdges) {
  // A 4×3 picture of one grey (BGRA 100,100,100, alpha byte 7 kept), rows
  // padded to 20 bytes as a server image may be.
  constexpr std::size_t kStride = 20;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> argb;
    std::uint32_t width, height;
    std::int64_t left, top;
    bool drawn;
    // (x, y) → expected blue, green, red
    std::vector<std::tuple<int, int, int, int, int>> expect;
  };
  const std::vector<Case> cases = {
      {"opaque black", {0xff000000}, 1, 1, 1, 1, true, {{1, 1, 0, 0, 0}, {2, 1, 100, 100, 100}}},
      {"opaque white", {0xffffffff}, 1, 1, 3, 2, true, {{3, 2, 255, 255, 255}}},
      {"transparent", {0x00000000}, 1, 1, 0, 0, true, {{0, 0, 100, 100, 100}}},
      // Half-covered red: 128 of red, and the grey shows through at 127/255.
      {"half red", {0x80800000}, 1, 1, 2, 0, true, {{2, 0, 50, 50, 178}}},
      {"clipped top-left", {0xff0000ff, 0xff00ff00, 0xffff0000, 0xff000000}, 2, 2, -1, -1, true,
       {{0, 0, 0, 0, 0}, {1, 0, 100, 100, 100}, {0, 1, 100, 100, 100}}},
      {"clipped bottom-right", {0xff0000ff, 0xff00ff00, 0xffff0000, 0xff000000}, 2, 2, 3, 2, true,
       {{3, 2, 255, 0, 0}}},
      {"wholly outside", {0xff000000}, 1, 1, 4, 0, false, {{3, 0, 100, 100, 100}}},
      {"short image", {0xff000000}, 2, 2, 0, 0, false, {{0, 0, 100, 100, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels(kStride * 3, 0xee);
    for (std::size_t y = 0; y < 3; ++y) {
      for (std::size_t x = 0; x < 4; ++x) {
        std::uint8_t* p = pixels.data() + y * kStride + x * 4;
        p[0] = p[1] = p[2] = 100;
        p[3] = 7;
      }
    }
    const bool drawn = blend_pointer(pixels, kStride, {4, 3}, {c.argb, c.width, c.height, c.left, c.top});
    EXPECT_EQ(drawn, c.drawn);
    for (auto [x, y, b, g, r] : c.expect) {
      const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * kStride + static_cast<std::size_t>(x) * 4;
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{b, g, r, 7})) << x << "," << y;
    }
    // The padding after each row is never written.
    for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(pixels[y * kStride + 16], 0xee);
  }
}

}  // namespace
}  // namespace hx
