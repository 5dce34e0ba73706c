#pragma once

// The self-test's recordings: 16-bit PCM WAV, 48 kHz stereo, a 44-byte
// header and one sample per collected float, so any audio tool opens them.

#include <cstdint>
#include <span>
#include <string>

namespace hx {

inline constexpr std::size_t kWavHeaderBytes = 44;

// Clamped to -1…1, scaled by 32767, rounded half away from zero; NaN is 0.
std::int16_t wav_sample(float value);

// The header for `data_bytes` of samples. Sizes that do not fit the
// format's 32-bit fields are written as 4294967295.
std::string wav_header(std::uint64_t data_bytes);

// Header and samples, ready to write.
std::string wav_file_bytes(std::span<const float> samples);

}  // namespace hx
