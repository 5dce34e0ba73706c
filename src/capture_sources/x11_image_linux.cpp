/*
 * Fetches pixels from the X server with XGetImage and turns them into opaque BGRA rows. Both grab
 * functions end in ximage_to_bgra and hand it the masks of a visual, for images that carry none. X
 * errors arrive asynchronously, so a result counts only after the error trap's sync. A window is
 * read through its Composite pixmap when the extension is 0.2 or newer, otherwise directly from
 * the window.
 */
#include "capture_sources/x11_image_linux.h"

#include <X11/extensions/Xcomposite.h>

#include <bit>

#include <fmt/format.h>

#include "core/scoped.h"
#include "x11/display.h"
#include "x11/resources.h"

namespace hx {

namespace {

using x11::ImagePtr;

// One 8-bit channel out of a pixel value under a contiguous mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // The mask must be nonzero and contiguous, which ximage_to_bgra checks first; a zero mask would
  // end in a division by zero. Adding half of top rounds to the nearest value: mask 0xf800 gives
  // shift 11 and top 31, so a channel value of 16 becomes (4080 + 15) / 31 = 132.
  const int shift = std::countr_zero(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<std::uint8_t>(top == 0xff ? value : (value * 255 + top / 2) / top);
}

bool contiguous(unsigned long mask) {
  if (mask == 0) return false;
  // A solid run of ones shares no bit with its successor: 0x1f & 0x20 is 0, while a mask with a
  // gap such as 5 leaves 5 & 6 = 4.
  const unsigned long shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

std::expected<BgraImage, std::string> ximage_to_bgra(const XImage& image, ChannelMasks masks) {
  // A single nonzero mask in the image replaces all three of the caller's, so the two sets are
  // never mixed.
  if (image.red_mask != 0 || image.green_mask != 0 || image.blue_mask != 0) {
    masks = {image.red_mask, image.green_mask, image.blue_mask};
  }
  if (image.format != ZPixmap || !contiguous(masks.red) || !contiguous(masks.green) || !contiguous(masks.blue)) {
    return std::unexpected(fmt::format("формат пикселей X11 не поддерживается (глубина {}, {} бит на точку)",
                                       image.depth, image.bits_per_pixel));
  }
  if (image.width <= 0 || image.height <= 0) return std::unexpected("нулевой размер кадра");
  BgraImage out;
  out.width = static_cast<std::uint32_t>(image.width);
  out.height = static_cast<std::uint32_t>(image.height);
  // The size_t factor comes first so the product is not computed in 32 bits: 40000 × 40000 × 4 is
  // 6.4 billion.
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  // All of these must hold for a plain byte copy: only then does pixel 0x00112233 lie in memory as
  // 33 22 11 00, which is B, G, R and a spare byte. Other layouts take the slower XGetPixel path.
  const bool plain = image.bits_per_pixel == 32 && masks.red == 0xff0000 && masks.green == 0xff00 &&
                     masks.blue == 0xff && image.byte_order == LSBFirst;
  auto& source = const_cast<XImage&>(image);  // XGetPixel takes a mutable image but only reads
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.pixels.data() + std::size_t{y} * out.width * 4;
    if (plain) {
      // The common case: the server's bytes are already B, G, R, x.
      const auto* line = reinterpret_cast<const std::uint8_t*>(image.data) + std::size_t{y} * image.bytes_per_line;
      // Source rows advance by bytes_per_line, which may include padding, while output rows are
      // packed at four bytes per pixel.
      for (std::uint32_t x = 0; x < out.width; ++x) {
        row[x * 4] = line[x * 4];
        row[x * 4 + 1] = line[x * 4 + 1];
        row[x * 4 + 2] = line[x * 4 + 2];
        row[x * 4 + 3] = 255;
      }
      continue;
    }
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const unsigned long pixel = XGetPixel(&source, static_cast<int>(x), static_cast<int>(y));
      row[x * 4] = channel(pixel, masks.blue);
      row[x * 4 + 1] = channel(pixel, masks.green);
      row[x * 4 + 2] = channel(pixel, masks.red);
      row[x * 4 + 3] = 255;
    }
  }
  return out;
}

std::expected<BgraImage, std::string> grab_root_area(Display* display, int left, int top, std::uint32_t width,
                                                     std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("нулевой размер кадра");
  x11::XErrorTrap trap(display);
  // The rectangle is in root coordinates and must lie wholly inside the root, or the server
  // answers BadMatch and no image comes back.
  ImagePtr image(XGetImage(display, DefaultRootWindow(display), left, top, width, height, AllPlanes, ZPixmap));
  if (const int code = trap.sync(); code != Success || !image) {
    return std::unexpected(fmt::format("XGetImage не скопировал кадр экрана: {}",
                                       code != Success ? x11::x_error_text(display, code) : "нет изображения"));
  }
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  return ximage_to_bgra(*image.get(), {visual->red_mask, visual->green_mask, visual->blue_mask});
}

std::expected<BgraImage, std::string> grab_window(Display* display, Window window) {
  x11::XErrorTrap trap(display);
  XWindowAttributes attributes{};
  // Both checks must pass before the visual's masks are read below, since a failed call leaves the
  // visual pointer null.
  if (XGetWindowAttributes(display, window, &attributes) == 0 || trap.sync() != Success) {
    return std::unexpected("окно закрылось до снятия превью");
  }
  // The server refuses both XGetImage and XCompositeNameWindowPixmap for a window that is not
  // viewable, so minimized windows normally end here.
  if (attributes.map_state != IsViewable) return std::unexpected("окно не отображается — кадр снять нельзя");
  const ChannelMasks masks{attributes.visual->red_mask, attributes.visual->green_mask, attributes.visual->blue_mask};

  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 2;
  // Naming a window's pixmap needs Composite 0.2. The query overwrites major and minor with the
  // server's answer, so 0.4 passes and 0.1 falls back to the direct read.
  const bool composite = XCompositeQueryExtension(display, &event_base, &error_base) != False &&
                         XCompositeQueryVersion(display, &major, &minor) != 0 && (major > 0 || minor >= 2);
  if (!composite) {
    // Read from the window itself, so one lying partly outside the screen fails with BadMatch.
    ImagePtr image(XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    if (const int code = trap.sync(); code != Success || !image) {
      return std::unexpected(fmt::format("окно не отдало кадр (XGetImage: {})",
                                         code != Success ? x11::x_error_text(display, code) : "нет изображения"));
    }
    auto pixels = ximage_to_bgra(*image.get(), masks);
    if (pixels) {
      pixels->note = "X-сервер без расширения Composite: превью снято с экрана, закрытые другими окнами части "
                     "показывают эти окна";
    }
    return pixels;
  }

  // Automatic redirection: the server keeps drawing the window on screen
  // itself, so the desktop looks the same while the picture is taken.
  XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
  // Declared before the pixmap and therefore destroyed after it: the pixmap goes first, then the
  // redirection.
  x11::OwnedRedirect redirect(display, window);
  x11::OwnedPixmap pixmap(display, XCompositeNameWindowPixmap(display, window));
  // The pixmap's own size is used because it includes the window's border and the window may have
  // been resized since its attributes were read.
  const auto size = x11::drawable_size(display, pixmap.get());
  if (const int code = trap.sync(); code != Success || !size) {
    // A name that failed is no pixmap: nothing to free.
    (void)pixmap.release();
    return std::unexpected(fmt::format("окно не отдало кадр (XCompositeNameWindowPixmap: {})",
                                       code != Success ? x11::x_error_text(display, code) : "нет пиксельной карты"));
  }
  ImagePtr image(XGetImage(display, pixmap.get(), 0, 0, size->width, size->height, AllPlanes, ZPixmap));
  if (const int code = trap.sync(); code != Success || !image) {
    return std::unexpected(fmt::format("окно не отдало кадр (XGetImage: {})",
                                       code != Success ? x11::x_error_text(display, code) : "нет изображения"));
  }
  return ximage_to_bgra(*image.get(), masks);
}

}  // namespace hx
