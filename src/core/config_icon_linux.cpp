#include <png.h>

#include "core/config.h"
#include "core/default_icon_png.h"

namespace hx {

namespace {

// png_image_free is safe on an image in any state, including one that
// finished reading and released its resources already.
class PngImage {
 public:
  PngImage() {
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* get() { return &image_; }

 private:
  png_image image_{};
};

}  // namespace

// Linux executables carry no icon resource, so the build embeds the
// installer's 128-pixel PNG instead.
std::optional<IconImage> load_default_icon() {
  PngImage png;
  if (png_image_begin_read_from_memory(png.get(), kDefaultIconPng, sizeof kDefaultIconPng) == 0) {
    return std::nullopt;
  }
  png.get()->format = PNG_FORMAT_RGBA;
  IconImage icon;
  icon.width = static_cast<int>(png.get()->width);
  icon.height = static_cast<int>(png.get()->height);
  icon.rgba.resize(PNG_IMAGE_SIZE(*png.get()));
  if (png_image_finish_read(png.get(), nullptr, icon.rgba.data(), 0, nullptr) == 0) {
    return std::nullopt;
  }
  return icon;
}

}  // namespace hx
