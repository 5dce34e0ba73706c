#pragma once

// BGRA pixels into JPEG or PNG bytes. Linux encodes with libturbojpeg and
// libpng, Windows with WIC; both keep the same error texts, with the
// library's own message where the system's error text goes.
//
// Pixel input: rows top-down, 4 bytes per pixel in the order blue, green,
// red, alpha, stride width × 4, no gaps between rows. The buffer must hold at
// least width × height × 4 bytes; a longer one is accepted.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hx {

enum class ImageContainer { kJpeg, kPng };
// What the written image stores: JPEG drops alpha (24-bit BGR), PNG keeps it.
enum class FramePixels { kBgr24, kBgra32 };

struct EncodeOptions {
  std::optional<float> quality;  // 0.0…1.0 after clamping; none = codec default
  ImageContainer container = ImageContainer::kJpeg;
  FramePixels frame_pixels = FramePixels::kBgr24;
};

// The three option sets in use.
inline EncodeOptions preview_options() { return {0.6f, ImageContainer::kJpeg, FramePixels::kBgr24}; }
inline EncodeOptions icon_options() { return {std::nullopt, ImageContainer::kPng, FramePixels::kBgra32}; }
inline EncodeOptions share_options(float quality) { return {quality, ImageContainer::kJpeg, FramePixels::kBgr24}; }

// Keeps the codec's expensive state and its output memory from one image to
// the next; per image only the result vector is allocated once warm. Owned
// and used by one thread (a share's capture thread).
class ReusableEncoder {
 public:
  class Backend;  // the platform's codec state
  explicit ReusableEncoder(std::unique_ptr<Backend> backend);
  ~ReusableEncoder();
  ReusableEncoder(ReusableEncoder&&) noexcept;
  ReusableEncoder& operator=(ReusableEncoder&&) noexcept;

  Backend& backend() { return *backend_; }

 private:
  std::unique_ptr<Backend> backend_;
};

std::expected<ReusableEncoder, std::string> create_reusable_encoder(const EncodeOptions& options);

// The whole encoded image as a new vector. With a reusable encoder the call
// borrows it and leaves it usable whatever the outcome; without one it builds
// a temporary one and releases it before returning.
std::expected<std::vector<std::uint8_t>, std::string> encode_bgra(std::span<const std::uint8_t> pixels,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  const EncodeOptions& options,
                                                                  ReusableEncoder* reusable = nullptr);

}  // namespace hx
