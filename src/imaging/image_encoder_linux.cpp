// JPEG through TurboJPEG, PNG through libpng. The reusable state is the
// compressor handle, its output buffer (sized for the largest image seen)
// and the PNG read-back vector; once warm, an image allocates only the
// vector it returns.

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/scoped.h"
#include "imaging/encoder_backend.h"

namespace hx {

namespace {

using TurboHandle = ScopedPtr<void, tjDestroy>;
using TurboBuffer = ScopedPtr<unsigned char, tjFree>;

constexpr int kDefaultJpegQuality = 75;

// Maps 0.0…1.0 to TurboJPEG's 1…100 scale: 0.6 becomes 60, while 0.0, NaN and anything that rounds
// to 0 are raised to 1, the lowest value the library takes. No quality at all gives the default of
// 75.
int jpeg_quality(const std::optional<float>& quality) {
  if (!quality) return kDefaultJpegQuality;
  const long q = std::lround(clamped_quality(*quality) * 100.0f);
  return static_cast<int>(std::clamp(q, 1L, 100L));
}

// libpng reports errors through these callbacks and jumps back to the
// setjmp in write_png_rows; they hold no C++ object while jumping.
struct PngSink {
  // Borrowed from the backend, which must outlive the write.
  std::vector<std::uint8_t>* out = nullptr;
  // Starts zeroed, and at most 255 bytes are copied in, so the last byte stays zero and ends the
  // text.
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink != nullptr) {
    std::strncpy(sink->message, message != nullptr ? message : "", sizeof sink->message - 1);
  }
  // libpng does not allow an error handler to return. The 1 is what setjmp yields on its second
  // return.
  png_longjmp(png, 1);
}

// Without a handler of its own libpng prints warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Turns an allocation failure into false, because a C++ exception must not unwind through libpng's
// C frames.
bool append_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) noexcept {
  try {
    out.insert(out.end(), data, data + size);
    return true;
  } catch (...) {
    return false;
  }
}

void on_png_write(png_structp png, png_bytep data, std::size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // The error is raised only after append_bytes has returned, so the jump leaves no catch block
  // half way. It ends up in on_png_error, which stores this text in the same sink.
  if (!append_bytes(*sink->out, data, size)) png_error(png, "out of memory");
}

// Deliberately empty rather than null: for a null flush function libpng substitutes one that
// treats the io pointer as a FILE, and here it is a PngSink.
void on_png_flush(png_structp) {}

// No object with a destructor lives in this function: a libpng error
// longjmps back into it.
bool write_png_rows(png_structp png, png_infop info, const std::uint8_t* pixels, std::uint32_t width,
                    std::uint32_t height, bool keep_alpha) {
  // The first pass gets 0 and goes on; any libpng error below comes back here with 1. The jump
  // point must be set before the first call that can fail.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, width, height, 8, keep_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Swaps blue and red on the way out, since PNG stores RGB. The transforms follow the header
  // because libpng checks the filler against the colour type already written.
  png_set_bgr(png);
  // Without alpha the fourth byte of each pixel is dropped while writing.
  if (!keep_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + stride * y);
  png_write_end(png, nullptr);
  return true;
}

// One libpng write struct per image: libpng cannot rewind a finished one.
class PngWriter {
 public:
  // The sink is registered as the error pointer at once, so a failure during creation can leave
  // its message there. Either pointer may end up null, and the caller must check both before
  // writing.
  explicit PngWriter(PngSink* sink)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  // Runs in encode_png after write_png_rows has returned, so the structs are freed after a libpng
  // error as well as after success.
  ~PngWriter() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// One backend serves both containers: JPEG uses the compressor and buffer_, PNG uses read_back_.
// Only the quality is fixed at construction, and the PNG path does not read it.
class TurboBackend final : public ReusableEncoder::Backend {
 public:
  TurboBackend(TurboHandle compressor, std::optional<float> quality)
      : compressor_(std::move(compressor)), quality_(jpeg_quality(quality)) {}

  std::expected<std::vector<std::uint8_t>, std::string> encode(std::span<const std::uint8_t> pixels,
                                                               std::uint32_t width, std::uint32_t height,
                                                               const EncodeOptions& options) override {
    // The container is chosen per call, so a backend created with JPEG options can also write PNG.
    // The frame pixels matter only for PNG, as JPEG has no alpha.
    if (options.container == ImageContainer::kPng) {
      return encode_png(pixels, width, height, options.frame_pixels == FramePixels::kBgra32);
    }
    return encode_jpeg(pixels, width, height);
  }

 private:
  std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                                    std::uint32_t width, std::uint32_t height) {
    // TurboJPEG takes int sizes, and the row pitch w * 4 must fit too, which limits the width to
    // 536870911.
    if (width > INT_MAX / 4 || height > INT_MAX) {
      return std::unexpected(fmt::format("не удалось задать размер кадра: {} × {}", width, height));
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // The worst-case JPEG size for this subsampling. The compress call must use the same
    // subsampling, or the bound would not hold.
    const unsigned long bound = tjBufSize(w, h, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) {
      return std::unexpected(fmt::format("не удалось задать размер кадра: {}", tjGetErrorStr2(nullptr)));
    }
    // tjAlloc takes an int, so a larger bound could not be passed on.
    if (bound > INT_MAX) return std::unexpected(fmt::format("не удалось задать размер кадра: {} × {}", width, height));
    // Grown for a bigger image, never shrunk: a share's frames keep one size.
    if (bound > capacity_) {
      // The old buffer is freed before the new one is allocated, so both are never held at once.
      // Zeroing the capacity first means that a failed allocation leaves an empty state, and the
      // next image tries again.
      buffer_.reset();
      capacity_ = 0;
      buffer_.reset(tjAlloc(static_cast<int>(bound)));
      if (!buffer_) return std::unexpected("не удалось создать поток в памяти: не хватает памяти");
      capacity_ = bound;
    }
    unsigned char* out = buffer_.get();
    // Goes in as the room available and comes back as the number of bytes written. With
    // TJFLAG_NOREALLOC the library keeps to this buffer, so out still points at the memory buffer_
    // owns.
    unsigned long size = capacity_;
    if (tjCompress2(compressor_.get(), pixels.data(), w, w * 4, h, TJPF_BGRX, &out, &size, TJSAMP_420, quality_,
                    TJFLAG_NOREALLOC) != 0) {
      return std::unexpected(fmt::format("не удалось закодировать кадр: {}", tjGetErrorStr2(compressor_.get())));
    }
    if (size == 0) return std::unexpected("кодек вернул пустой поток");
    // Copies just the bytes written; the worst-case buffer stays for the next image.
    return std::vector<std::uint8_t>(out, out + size);
  }

  std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   bool keep_alpha) {
    // Drops the previous image, or the remains of a failed one, but keeps the capacity.
    read_back_.clear();
    PngSink sink{&read_back_, {}};
    // Declared after the sink so that it is destroyed first, while the sink libpng points to still
    // exists.
    PngWriter writer(&sink);
    if (writer.png() == nullptr || writer.info() == nullptr) {
      return std::unexpected(
          fmt::format("кодек libpng недоступен: {}", sink.message[0] != '\0' ? sink.message : "out of memory"));
    }
    png_set_write_fn(writer.png(), &sink, on_png_write, on_png_flush);
    if (!write_png_rows(writer.png(), writer.info(), pixels.data(), width, height, keep_alpha)) {
      return std::unexpected(fmt::format("не удалось закодировать кадр: {}", sink.message));
    }
    if (read_back_.empty()) return std::unexpected("кодек вернул пустой поток");
    return std::vector<std::uint8_t>(read_back_.begin(), read_back_.end());
  }

  TurboHandle compressor_;
  int quality_;
  TurboBuffer buffer_;
  // Size of buffer_ in bytes, 0 while there is none.
  unsigned long capacity_ = 0;
  std::vector<std::uint8_t> read_back_;
};

}  // namespace

std::expected<std::unique_ptr<ReusableEncoder::Backend>, std::string> make_encoder_backend(
    const EncodeOptions& options) {
  // Created whatever container the options name, since a later call may ask for JPEG.
  TurboHandle compressor(tjInitCompress());
  if (!compressor) return std::unexpected(fmt::format("кодек libturbojpeg недоступен: {}", tjGetErrorStr2(nullptr)));
  return std::make_unique<TurboBackend>(std::move(compressor), options.quality);
}

}  // namespace hx
