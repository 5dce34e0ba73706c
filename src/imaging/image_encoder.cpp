/*
 * Checks a BGRA frame and hands it to a platform backend, either the one kept inside a caller's
 * ReusableEncoder or a temporary one built for this call. Both routes end in the same
 * Backend::encode, so they share the input checks and the error form. ReusableEncoder itself only
 * owns the backend.
 */
#include "imaging/image_encoder.h"

#include <fmt/format.h>

#include "imaging/encoder_backend.h"

namespace hx {

ReusableEncoder::ReusableEncoder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
// Defined here because unique_ptr needs the complete Backend type to delete it, and the header
// only declares it.
ReusableEncoder::~ReusableEncoder() = default;
ReusableEncoder::ReusableEncoder(ReusableEncoder&&) noexcept = default;
ReusableEncoder& ReusableEncoder::operator=(ReusableEncoder&&) noexcept = default;

float clamped_quality(float quality) {
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // at 0.
  if (!(quality > 0.0f)) return 0.0f;
  return quality > 1.0f ? 1.0f : quality;
}

std::expected<ReusableEncoder, std::string> create_reusable_encoder(const EncodeOptions& options) {
  auto backend = make_encoder_backend(options);
  if (!backend) return std::unexpected(std::move(backend.error()));
  return ReusableEncoder(std::move(*backend));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_bgra(std::span<const std::uint8_t> pixels,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  const EncodeOptions& options,
                                                                  ReusableEncoder* reusable) {
  // Both checks come before any codec object, so a bad frame costs nothing.
  if (width == 0 || height == 0) return std::unexpected("нулевой размер кадра");
  // Widened before multiplying: 65536 × 65536 × 4 would wrap to 0 in 32 bits and let a short
  // buffer through.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (pixels.size() < needed) {
    return std::unexpected(fmt::format("недостаточно данных для изображения: {} байт вместо {}", pixels.size(), needed));
  }
  if (reusable != nullptr) return reusable->backend().encode(pixels, width, height, options);
  auto temporary = make_encoder_backend(options);
  if (!temporary) return std::unexpected(std::move(temporary.error()));
  return (*temporary)->encode(pixels, width, height, options);
}

}  // namespace hx
