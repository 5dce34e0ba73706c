/*
 * Checks the WAV writer from the bottom up: one float turned into a 16-bit sample, the header for
 * a given data size, then a whole file made of both. Header fields are read back byte by byte at
 * fixed offsets, so the checks do not depend on the byte order of the machine. The format is
 * stereo, 48000 Hz, 16-bit PCM.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "process_audio/wav_file.h"

namespace hx {
namespace {

// Reads four little-endian bytes, starting from the highest: 90 01 00 00 in hex gives 400. The
// cast to an unsigned byte stops a char of 0x80 or more from being sign-extended into the upper
// bits.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                    (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

TEST(WavSampleTest, ConvertsClampsAndRounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    std::int16_t out;
  };
  // The scale is 32767 on both sides, so -1.0 gives -32767 and -32768 does not occur here. Values
  // out of range, infinities included, are clamped, and NaN becomes silence.
  const std::vector<Case> cases = {
      {0.0f, 0},          {1.0f, 32767},        {-1.0f, -32767},      {2.5f, 32767},
      {-7.0f, -32767},    {inf, 32767},         {-inf, -32767},       {nan, 0},
      {0.5f, 16384},      {-0.5f, -16384},      // 16383.5: halves away from zero
      {0.25f, 8192},      {-0.25f, -8192},      // 8191.75
      {0.75f, 24575},     {-0.75f, -24575},     // 24575.25
  };
  for (const Case& c : cases) EXPECT_EQ(wav_sample(c.in), c.out) << c.in;
}

TEST(WavHeaderTest, FieldsAsTheFormatLaysThemOut) {
  const std::string header = wav_header(400);
  ASSERT_EQ(header.size(), kWavHeaderBytes);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  // The RIFF size is the data size plus 36, the part of the header that follows this field: 400 +
  // 36.
  EXPECT_EQ(u32_at(header, 4), 436u);
  EXPECT_EQ(header.substr(8, 4), "WAVE");
  EXPECT_EQ(header.substr(12, 4), "fmt ");
  EXPECT_EQ(u32_at(header, 16), 16u);
  EXPECT_EQ(u16_at(header, 20), 1u);
  EXPECT_EQ(u16_at(header, 22), 2u);
  EXPECT_EQ(u32_at(header, 24), 48000u);
  // Bytes per second: 48000 frames of 4 bytes, which is 2 channels of 2 bytes each.
  EXPECT_EQ(u32_at(header, 28), 192000u);
  EXPECT_EQ(u16_at(header, 32), 4u);
  EXPECT_EQ(u16_at(header, 34), 16u);
  EXPECT_EQ(header.substr(36, 4), "data");
  EXPECT_EQ(u32_at(header, 40), 400u);
}

TEST(WavHeaderTest, SizesThatDoNotFitSaturate) {
  struct Case {
    std::uint64_t data;
    std::uint32_t riff;
    std::uint32_t data_field;
  };
  // The two size fields saturate separately. With 4294967259 data bytes the RIFF size is exactly
  // the 32-bit maximum; one byte more pins it there while the data field stays exact. From
  // 4294967296 on both are pinned.
  const std::vector<Case> cases = {
      {0, 36, 0},
      {4294967295ull - 36, 4294967295u, 4294967259u},
      {4294967295ull - 35, 4294967295u, 4294967260u},
      {4294967295ull, 4294967295u, 4294967295u},
      {4294967296ull, 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    const std::string header = wav_header(c.data);
    EXPECT_EQ(u32_at(header, 4), c.riff) << c.data;
    EXPECT_EQ(u32_at(header, 40), c.data_field) << c.data;
  }
}

TEST(WavFileTest, OneLittleEndianSamplePerFloatAfterTheHeader) {
  const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 0.5f, -0.25f};
  const std::string bytes = wav_file_bytes(samples);
  // Five floats become ten bytes, whatever their values.
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + 10);
  EXPECT_EQ(u32_at(bytes, 4), 46u);
  EXPECT_EQ(u32_at(bytes, 40), 10u);
  const std::vector<std::int16_t> expected = {0, 32767, -32767, 16384, -8192};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Casting the unsigned reading back to 16 bits signed restores negative samples such as -8192.
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, kWavHeaderBytes + 2 * i)), expected[i]) << i;
  }
}

TEST(WavFileTest, NothingCollectedIsAnEmptyDataChunk) {
  const std::string bytes = wav_file_bytes({});
  EXPECT_EQ(bytes, wav_header(0));
  EXPECT_EQ(bytes.size(), kWavHeaderBytes);
}

}  // namespace
}  // namespace hx
