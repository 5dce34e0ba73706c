#pragma once

// What an audio capture puts into the page's channel: one format message,
// then raw bytes of whole frames, and an error message when it fails. The
// capture self-test collects the bytes in-process instead.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host/host.h"

namespace hx {

struct AudioFormat {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  std::uint16_t bits_per_sample = 32;
  bool is_float = true;
  std::uint32_t block_align() const { return channels * bits_per_sample / 8U; }
};

// The one format both captures deliver: 48 kHz, stereo, 32-bit float.
inline constexpr AudioFormat kCaptureFormat{};

// {bitsPerSample, blockAlign, channels, float, sampleRate, type: "format"}.
Json audio_format_message(const AudioFormat& format);
// {message, type: "error"}.
Json audio_error_message(std::string_view text);
// "48000 Гц, 2 кан., 32-бит, float".
std::string audio_format_description(const AudioFormat& format);

// Interleaved float samples as little-endian bytes.
std::vector<std::uint8_t> float_sample_bytes(std::span<const float> samples);

// Where a capture delivers. Failures carry the capture's own error text.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual Status send_format(const AudioFormat& format) = 0;
  virtual Status send_audio(std::span<const std::uint8_t> bytes) = 0;
  // The last word of a failed capture; a refused send is ignored.
  virtual void send_error(std::string_view text) = 0;
};

// The page's channel.
class ChannelAudioSink final : public AudioSink {
 public:
  explicit ChannelAudioSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  Status send_format(const AudioFormat& format) override;
  Status send_audio(std::span<const std::uint8_t> bytes) override;
  void send_error(std::string_view text) override;

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace hx
