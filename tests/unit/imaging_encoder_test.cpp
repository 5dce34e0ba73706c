/*
 * Encodes BGRA pixels with encode_bgra, then decodes the bytes again to see what survived: PNG
 * must be exact, JPEG only close. Errors are compared as literal text, so rewording a message in
 * the encoder breaks these tests. Several tests pass one reusable encoder through a series of
 * calls and require the same bytes as a one-off call, which shows that nothing carries over
 * between images or after a failure. screen_like supplies repeatable input with random alpha, so
 * lost or invented alpha becomes visible.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/image_encoder.h"
#include "imaging_decode.h"

namespace hx {
namespace {

using testing::CodecThread;
using testing::decode_jpeg;
using testing::decode_png;

// Gradients with a little noise and a few hard edges, like a screen.
std::vector<std::uint8_t> screen_like(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // Channels 0 and 1 are ramps that stay below 255; channel 2 is 240 in 8x8 blocks on every fifth
  // diagonal and 60 to 67 elsewhere. Edge pixels skip one random draw, so changing the block
  // pattern also changes every later noise and alpha value.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
      const bool edge = (x / 8 + y / 8) % 5 == 0;
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = edge ? 240 : static_cast<std::uint8_t>(60 + rng() % 8);
      p[3] = static_cast<std::uint8_t>(rng());
    }
  }
  return pixels;
}

class EncoderTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so it outlives every encoder and result the
  // body creates.
  CodecThread com_;
};

TEST_F(EncoderTest, ZeroSizeFailsFirst) {
  const std::vector<std::uint8_t> none;
  for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
    // With a zero side the image needs 0 bytes, so an empty buffer would satisfy a plain length
    // check. The size therefore has to be tested in its own right.
    auto result = encode_bgra(none, w, h, preview_options());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "нулевой размер кадра");
  }
  auto encoder = create_reusable_encoder(share_options(0.7f));
  ASSERT_TRUE(encoder) << encoder.error();
  // The same refusal must come when a ready encoder is passed in, not only on the path without
  // one.
  auto result = encode_bgra(none, 0, 7, share_options(0.7f), &*encoder);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "нулевой размер кадра");
}

TEST_F(EncoderTest, ShortBufferNamesBothCounts) {
  const auto pixels = screen_like(4, 3, 1);
  // 4 * 3 * 4 = 48 bytes are needed, and the span is cut one byte short to hit the boundary
  // exactly.
  auto result = encode_bgra(std::span(pixels).first(47), 4, 3, icon_options());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "недостаточно данных для изображения: 47 байт вместо 48");
}

TEST_F(EncoderTest, LongerBufferEncodesTheImageOnly) {
  auto pixels = screen_like(6, 5, 2);
  const std::vector<std::uint8_t> image = pixels;
  // The 13 extra bytes follow the 120 that belong to the 6x5 image and must not affect the encoded
  // picture.
  pixels.resize(pixels.size() + 13, 0x7F);
  auto longer = encode_bgra(pixels, 6, 5, icon_options());
  ASSERT_TRUE(longer) << longer.error();
  auto decoded = decode_png(*longer);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bgra, image);
}

TEST_F(EncoderTest, JpegRoundTripStaysClose) {
  // The ramps are chosen so that no byte wraps: the maxima are 63 * 4 = 252, 47 * 5 = 235 and 128
  // + 110 / 2 = 183. A wrap would put a hard edge in the picture and push the JPEG error up.
  const std::uint32_t w = 64, h = 48;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(128 + (x + y) / 2);
      p[3] = 17;  // alpha is dropped
    }
  }
  auto jpeg = encode_bgra(pixels, w, h, share_options(0.9f));
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_GE(jpeg->size(), 2u);
  // 0xFF 0xD8 is the JPEG start-of-image marker.
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  auto decoded = decode_jpeg(*jpeg);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, w);
  ASSERT_EQ(decoded->height, h);
  int worst = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // Tracks the largest error over all colour bytes, so a single bad pixel can't be hidden by a
    // good average.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(decoded->bgra[i + c]) - int(pixels[i + c])));
    EXPECT_EQ(decoded->bgra[i + 3], 255);
  }
  EXPECT_LE(worst, 12);
}

TEST_F(EncoderTest, PngRoundTripIsExactWithAlpha) {
  const auto pixels = screen_like(33, 17, 3);
  auto png = encode_bgra(pixels, 33, 17, icon_options());
  ASSERT_TRUE(png) << png.error();
  // The fixed eight bytes that open every PNG file.
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(png->size(), signature.size());
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 33u);
  EXPECT_EQ(decoded->height, 17u);
  // The comparison includes the random alpha bytes, so premultiplying or dropping alpha would fail
  // here.
  EXPECT_EQ(decoded->bgra, pixels);
}

TEST_F(EncoderTest, OneReusableEncoderGivesCompleteIndependentImages) {
  const auto large = screen_like(96, 64, 4);
  const auto small = screen_like(17, 9, 5);
  const EncodeOptions options = share_options(0.8f);
  auto encoder = create_reusable_encoder(options);
  ASSERT_TRUE(encoder) << encoder.error();
  // Large, small, large: data left over from the first image would show in the smaller second one,
  // and gradual drift would make the third differ from the first.
  auto first = encode_bgra(large, 96, 64, options, &*encoder);
  auto second = encode_bgra(small, 17, 9, options, &*encoder);
  auto third = encode_bgra(large, 96, 64, options, &*encoder);
  ASSERT_TRUE(first && second && third);
  // The same image alone, without the encoder's history, gives the same bytes.
  EXPECT_EQ(*second, *encode_bgra(small, 17, 9, options));
  EXPECT_EQ(*first, *third);
  auto decoded = decode_jpeg(*second);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 17u);
  EXPECT_EQ(decoded->height, 9u);
  // 0xFF 0xD9 is the JPEG end-of-image marker. Finding it in the last two bytes shows that the
  // result stops where the image does, without a tail from the larger one before it.
  EXPECT_EQ(second->end()[-2], 0xFF);
  EXPECT_EQ(second->end()[-1], 0xD9);
}

TEST_F(EncoderTest, OneReusableEncoderWritesPngsOneAfterAnother) {
  const auto large = screen_like(40, 30, 6);
  const auto small = screen_like(3, 2, 7);
  auto encoder = create_reusable_encoder(icon_options());
  ASSERT_TRUE(encoder) << encoder.error();
  auto first = encode_bgra(large, 40, 30, icon_options(), &*encoder);
  auto second = encode_bgra(small, 3, 2, icon_options(), &*encoder);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(decode_png(*first)->bgra, large);
  EXPECT_EQ(decode_png(*second)->bgra, small);
}

TEST_F(EncoderTest, AFailedCallLeavesTheEncoderUsable) {
  const auto pixels = screen_like(20, 10, 8);
  auto encoder = create_reusable_encoder(preview_options());
  ASSERT_TRUE(encoder) << encoder.error();
  // 20x10 needs 800 bytes and gets 10. The next call must succeed on the same encoder and match a
  // fresh encoder byte for byte.
  EXPECT_FALSE(encode_bgra(std::span(pixels).first(10), 20, 10, preview_options(), &*encoder));
  auto after = encode_bgra(pixels, 20, 10, preview_options(), &*encoder);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, *encode_bgra(pixels, 20, 10, preview_options()));
}

TEST_F(EncoderTest, QualityIsClampedToTheUnitRange) {
  const auto pixels = screen_like(64, 64, 9);
  const auto encode_at = [&](float quality) { return *encode_bgra(pixels, 64, 64, share_options(quality)); };
  EXPECT_EQ(encode_at(3.0f), encode_at(1.0f));
  EXPECT_EQ(encode_at(-1.0f), encode_at(0.0f));
  // The clamping checks above hold even for a codec that ignores quality, so they run first. The
  // size ordering below needs quality to have an effect, and is skipped only where that is
  // declared possible and both extremes really give identical bytes.
  if (testing::kJpegQualityMayBeIgnored && encode_at(0.0f) == encode_at(1.0f)) {
    GTEST_SKIP() << "this JPEG codec encodes every quality alike";
  }
  EXPECT_LT(encode_at(-1.0f).size(), encode_at(0.5f).size());
  EXPECT_LT(encode_at(0.5f).size(), encode_at(3.0f).size());
}

TEST_F(EncoderTest, NoQualityUsesTheCodecDefault) {
  const auto pixels = screen_like(32, 32, 10);
  // With no quality given, only success and a decodable result are required, since the codec's own
  // default is not pinned.
  auto result = encode_bgra(pixels, 32, 32, {std::nullopt, ImageContainer::kJpeg, FramePixels::kBgr24});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(decode_jpeg(*result));
}

TEST_F(EncoderTest, PngWithoutAlphaIsOpaque) {
  const auto pixels = screen_like(9, 4, 11);
  auto png = encode_bgra(pixels, 9, 4, {std::nullopt, ImageContainer::kPng, FramePixels::kBgr24});
  ASSERT_TRUE(png) << png.error();
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(decoded->bgra[i], pixels[i]);
    EXPECT_EQ(decoded->bgra[i + 1], pixels[i + 1]);
    EXPECT_EQ(decoded->bgra[i + 2], pixels[i + 2]);
    // The source alpha is random, so 255 everywhere means it was discarded, while the colours stay
    // exact.
    EXPECT_EQ(decoded->bgra[i + 3], 255);
  }
}

}  // namespace
}  // namespace hx
