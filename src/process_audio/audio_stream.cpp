/*
 * Encodes what a capture sends over its channel: format and errors as JSON messages told apart by
 * "type", sound as raw bytes. Float samples are turned into bytes by a separate function, and the
 * sink passes on the bytes it is given.
 */
#include "process_audio/audio_stream.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace hx {

Json audio_format_message(const AudioFormat& format) {
  // Keys in sorted order: the page may compare the text.
  Json message = Json::object();
  message["bitsPerSample"] = format.bits_per_sample;
  message["blockAlign"] = format.block_align();
  message["channels"] = format.channels;
  message["float"] = format.is_float;
  message["sampleRate"] = format.sample_rate;
  message["type"] = "format";
  return message;
}

Json audio_error_message(std::string_view text) {
  Json message = Json::object();
  message["message"] = std::string(text);
  message["type"] = "error";
  return message;
}

std::string audio_format_description(const AudioFormat& format) {
  return fmt::format("{} Гц, {} кан., {}-бит, {}", format.sample_rate, format.channels, format.bits_per_sample,
                     format.is_float ? "float" : "pcm");
}

std::vector<std::uint8_t> float_sample_bytes(std::span<const float> samples) {
  static_assert(sizeof(float) == 4);
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector or span may have a null data pointer, which memcpy must not get even for
    // zero bytes.
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
      // Lowest byte first, to match the little-endian branch: 1.0f is 0x3F800000 and becomes 00 00
      // 80 3F.
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
  }
  return bytes;
}

// A failed send comes back with a prefix that tells it from a failed audio send.
Status ChannelAudioSink::send_format(const AudioFormat& format) {
  auto sent = channel_->send_json(audio_format_message(format));
  if (!sent) return std::unexpected(fmt::format("канал IPC недоступен: {}", sent.error()));
  return {};
}

Status ChannelAudioSink::send_audio(std::span<const std::uint8_t> bytes) {
  auto sent = channel_->send_bytes(bytes);
  if (!sent) return std::unexpected(fmt::format("отправка аудио не удалась: {}", sent.error()));
  return {};
}

// The result is dropped: this is itself the error report, and the caller gets no status from it.
void ChannelAudioSink::send_error(std::string_view text) { (void)channel_->send_json(audio_error_message(text)); }

}  // namespace hx
