/*
 * Decodes JPEG through TurboJPEG and PNG through libpng's simplified API into tightly packed,
 * top-down BGRA pixels. Both functions read the size from the header, allocate the buffer and then
 * decode, returning nullopt as soon as a step fails. The decoder state sits in owning wrappers, so
 * those early returns release it.
 */
#include <png.h>
#include <turbojpeg.h>

#include "core/scoped.h"
#include "imaging_decode.h"

namespace hx::testing {

namespace {

using TurboHandle = ScopedPtr<void, tjDestroy>;

// The version must be set before libpng is called, or it rejects the structure. Copying is barred
// because two copies would free the same decoder state.
class PngImage {
 public:
  PngImage() { image_.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* get() { return &image_; }

 private:
  png_image image_{};
};

}  // namespace

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  TurboHandle decoder(tjInitDecompress());
  if (!decoder) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::nullopt;
  }
  DecodedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // Widening the first factor keeps the product out of int arithmetic. A 2 × 3 image needs 24
  // bytes.
  image.bgra.resize(std::size_t(width) * height * 4);
  if (tjDecompress2(decoder.get(), bytes.data(), bytes.size(), image.bgra.data(), width, width * 4, height, TJPF_BGRA,
                    0) != 0) {
    return std::nullopt;
  }
  return image;
}

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
  PngImage png;
  if (png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()) == 0) return std::nullopt;
  // The format has to be set between the two read calls: the first fills in the file's own format,
  // and both the buffer size and the final read depend on this field.
  png.get()->format = PNG_FORMAT_BGRA;
  DecodedImage image{png.get()->width, png.get()->height, {}};
  image.bgra.resize(PNG_IMAGE_SIZE(*png.get()));
  if (png_image_finish_read(png.get(), nullptr, image.bgra.data(), 0, nullptr) == 0) return std::nullopt;
  return image;
}

}  // namespace hx::testing

namespace hx::testing {

const bool kJpegQualityMayBeIgnored = false;

CodecThread::CodecThread() = default;
// Reading the field counts as a use, since a compiler may warn about a private member that nothing
// touches.
CodecThread::~CodecThread() { (void)initialised_; }

}  // namespace hx::testing
