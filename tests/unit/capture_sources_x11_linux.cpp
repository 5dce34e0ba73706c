// The X11 side's pure parts: server pixels of any TrueColor layout into BGRA,
// and the refusal without an X display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "capture_sources/x11_image_linux.h"
#include "capture_sources/x11_source_platform_linux.h"
#include "test_host.h"

namespace hx {
namespace {

// An image over our own bytes, laid out as a server of that depth would.
XImage image_over(std::vector<std::uint8_t>& bytes, int width, int height, int depth, int bits_per_pixel,
                  ChannelMasks masks) {
  // Value-initialised so that each field not set below starts as zero or null rather than stack
  // garbage.
  XImage image{};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  // The image only borrows the vector's storage, so the vector must outlive it and must not be
  // resized meanwhile. XDestroyImage would free this pointer, so it must not be called on the
  // result.
  image.data = reinterpret_cast<char*>(bytes.data());
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bits_per_pixel = bits_per_pixel;
  // Rows carry no extra padding here: the stride is all bytes divided by the rows, so 8 bytes at
  // height 1 give 8. The byte count must be a multiple of the height.
  image.bytes_per_line = static_cast<int>(bytes.size()) / height;
  image.red_mask = masks.red;
  image.green_mask = masks.green;
  image.blue_mask = masks.blue;
  // Must follow the assignments above, because XInitImage checks those fields and installs the
  // pixel access functions. It is an EXPECT because an ASSERT can't be used in a function that
  // returns a value.
  EXPECT_NE(XInitImage(&image), 0);
  return image;
}

TEST(CaptureSourcesX11, TrueColor32IsCopiedOpaque) {
  std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 4, 5, 6, 0x80};
  // With red in the high mask and the low byte first, memory already holds blue, green, red, so
  // the colours keep their order.
  XImage image = image_over(bytes, 2, 1, 24, 32, {0xff0000, 0xff00, 0xff});
  auto bgra = ximage_to_bgra(image, {});
  ASSERT_TRUE(bgra) << bgra.error();
  // The fourth bytes, 0 and 0x80, both become 255: the padding is not read as alpha.
  EXPECT_EQ(bgra->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(CaptureSourcesX11, Rgb565IsWidenedToEightBits) {
  // Pure red, pure green, pure blue, then white, little-endian 16-bit.
  std::vector<std::uint8_t> bytes = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
  XImage image = image_over(bytes, 4, 1, 16, 16, {});
  // The bytes 0x00, 0xF8 read as 0xF800, red at its 5-bit maximum of 31, which must widen to 255
  // and not 248.
  auto bgra = ximage_to_bgra(image, {0xF800, 0x07E0, 0x001F});
  ASSERT_TRUE(bgra) << bgra.error();
  EXPECT_EQ(bgra->pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255,
                                                     255}));
}

TEST(CaptureSourcesX11, BgrMasksOfAPixmapImageComeFromTheWindow) {
  std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33, 0};
  XImage image = image_over(bytes, 1, 1, 24, 32, {});
  auto bgra = ximage_to_bgra(image, {0xff, 0xff00, 0xff0000});  // red in the low byte
  ASSERT_TRUE(bgra) << bgra.error();
  EXPECT_EQ(bgra->pixels, (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 255}));
}

TEST(CaptureSourcesX11, PaletteImagesAreRefusedWithTheReason) {
  std::vector<std::uint8_t> bytes = {7, 0, 0, 0};
  // Neither the image nor the call supplies masks, so the value 7 cannot be split into colours.
  XImage image = image_over(bytes, 1, 1, 8, 8, {});
  auto bgra = ximage_to_bgra(image, {});
  ASSERT_FALSE(bgra);
  EXPECT_EQ(bgra.error(), "формат пикселей X11 не поддерживается (глубина 8, 8 бит на точку)");
}

TEST(CaptureSourcesX11, WithoutDisplayTheListingNamesX11) {
  test::ScopedEnv no_display("DISPLAY", std::nullopt);
  {
    // Lives only in the inner block, so the Wayland wording is checked first and the second half
    // starts without it.
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    auto platform = open_x11_source_platform();
    ASSERT_FALSE(platform);
    EXPECT_EQ(platform.error(),
              "демонстрация экрана пока работает только в сеансе X11, а это сеанс Wayland без X-сервера (переменная "
              "DISPLAY не задана)");
  }
  // Cleared explicitly, since the machine running the tests may itself be in a Wayland session.
  test::ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  auto platform = open_x11_source_platform();
  ASSERT_FALSE(platform);
  EXPECT_EQ(platform.error(), "демонстрация экрана работает только в сеансе X11: переменная DISPLAY не задана");
}

}  // namespace
}  // namespace hx
