/*
 * Builds a whole WAV file in memory: the header is written field by field from the data size, then
 * each float is converted and appended as two bytes. Multi-byte values go through put_u16 and
 * put_u32, which emit the low byte first as RIFF requires, whatever the machine's byte order.
 */
#include "process_audio/wav_file.h"

#include <cmath>
#include <limits>

namespace hx {

namespace {

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
// 2 channels · 16 bits / 8 = 4 bytes per frame.
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t saturated_u32(std::uint64_t value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

}  // namespace

std::int16_t wav_sample(float value) {
  // NaN would pass both range comparisons below, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  const double clamped = value < -1.0f ? -1.0 : (value > 1.0f ? 1.0 : static_cast<double>(value));
  // std::round rounds halves away from zero.
  return static_cast<std::int16_t>(std::round(clamped * 32767.0));
}

std::string wav_header(std::uint64_t data_bytes) {
  std::string out;
  out.reserve(kWavHeaderBytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 header bytes plus the data.
  put_u32(out, saturated_u32(data_bytes + 36));
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, kChannels);
  put_u32(out, kSampleRate);
  // Bytes per second: 48000 · 4 = 192000.
  put_u32(out, kSampleRate * kBlockAlign);
  put_u16(out, kBlockAlign);
  put_u16(out, kBitsPerSample);
  out += "data";
  put_u32(out, saturated_u32(data_bytes));
  return out;
}

std::string wav_file_bytes(std::span<const float> samples) {
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * 2;
  std::string out = wav_header(data_bytes);
  out.reserve(kWavHeaderBytes + samples.size() * 2);
  for (float value : samples) put_u16(out, static_cast<std::uint16_t>(wav_sample(value)));
  return out;
}

}  // namespace hx
