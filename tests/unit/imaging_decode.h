#pragma once

// The platform's own decoders, to read back what the encoder wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hx::testing {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;  // top-down, width × 4 per row
};

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);

// Wine's WIC JPEG encoder takes ImageQuality into its options bag but
// encodes every quality alike; TurboJPEG always honours it.
extern const bool kJpegQualityMayBeIgnored;

}  // namespace hx::testing

namespace hx::testing {

// The codecs need COM on Windows; nothing on Linux.
class CodecThread {
 public:
  CodecThread();
  ~CodecThread();
  CodecThread(const CodecThread&) = delete;
  CodecThread& operator=(const CodecThread&) = delete;

 private:
  bool initialised_ = false;
};

}  // namespace hx::testing
