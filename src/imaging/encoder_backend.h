#pragma once

// What each platform's codec provides behind ReusableEncoder. The portable
// part checks the input before a backend is touched, so a backend only ever
// sees non-zero sizes and a buffer holding at least width × height × 4 bytes.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/image_encoder.h"

namespace hx {

class ReusableEncoder::Backend {
 public:
  virtual ~Backend() = default;
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // The quality and codec state fixed at creation are kept; the container
  // and frame pixels come from each call's options.
  virtual std::expected<std::vector<std::uint8_t>, std::string> encode(std::span<const std::uint8_t> pixels,
                                                                       std::uint32_t width, std::uint32_t height,
                                                                       const EncodeOptions& options) = 0;
};

// The platform's codec state for these options, or the error text.
std::expected<std::unique_ptr<ReusableEncoder::Backend>, std::string> make_encoder_backend(
    const EncodeOptions& options);

// The quality as codecs receive it: 0.0 at the bottom, 1.0 at the top (a NaN
// counts as the bottom).
float clamped_quality(float quality);

}  // namespace hx
