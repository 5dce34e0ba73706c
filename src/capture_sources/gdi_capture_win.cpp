/*
 * Takes a picture of a screen area or of a single window through GDI. Both public functions follow
 * one path: make_canvas builds a memory context and a bitmap, a Selection ties the two together
 * while something is drawn, and read_pixels copies the bitmap into a BgraImage. Each drawing
 * stands in a block of its own so that the Selection ends before read_pixels runs.
 */
#include "capture_sources/gdi_capture_win.h"

#include <fmt/format.h>

#include "capture_sources/screen_dc_win.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace hx {

namespace {

// An object selected into a memory context for the drawing, deselected
// before the context or the object goes (a bitmap is read only once no
// context holds it).
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~Selection() { end(); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool selected() const { return old_ != nullptr && old_ != HGDI_ERROR; }
  // Clearing old_ lets the destructor follow an explicit end() without selecting the old object
  // twice.
  void end() {
    if (selected()) SelectObject(dc_, old_);
    old_ = nullptr;
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Members are destroyed from last to first: the bitmap, then the memory context, then the
// screen's.
struct Canvas {
  ScreenDc screen;
  ScopedDc memory;
  ScopedBitmap bitmap;
};

constexpr const char* kNoScreenDc = "не удалось получить DC экрана";

std::expected<Canvas, std::string> make_canvas(std::uint32_t width, std::uint32_t height) {
  // CreateCompatibleBitmap does not fail on a zero side but returns a 1 × 1 monochrome bitmap, so
  // the size is refused here.
  if (width == 0 || height == 0) return std::unexpected("нулевой размер кадра");
  Canvas canvas;
  canvas.screen = ScreenDc(GetDC(nullptr));
  if (!canvas.screen) return std::unexpected(kNoScreenDc);
  canvas.memory = ScopedDc(CreateCompatibleDC(canvas.screen.get()));
  // Made from the screen's context, because a fresh memory context holds a monochrome bitmap and
  // anything compatible with it would be monochrome too.
  canvas.bitmap = ScopedBitmap(
      CreateCompatibleBitmap(canvas.screen.get(), static_cast<int>(width), static_cast<int>(height)));
  if (!canvas.memory || !canvas.bitmap) return std::unexpected("не удалось создать совместимый DC для превью");
  return canvas;
}

std::expected<BgraImage, std::string> read_pixels(const Canvas& canvas, std::uint32_t width, std::uint32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  BgraImage image;
  image.width = width;
  image.height = height;
  // At 32 bits a row needs no padding, so 320 × 200 takes 256000 bytes. Starting from size_t keeps
  // the product out of 32-bit arithmetic on 64-bit builds.
  image.pixels.assign(std::size_t{width} * height * 4, 0);
  const int lines = GetDIBits(canvas.memory.get(), canvas.bitmap.get(), 0, height, image.pixels.data(), &info,
                              DIB_RGB_COLORS);
  if (lines <= 0) return std::unexpected("не удалось прочитать пиксели кадра");
  return image;
}

}  // namespace

std::expected<BgraImage, std::string> capture_screen_area(std::int32_t left, std::int32_t top, std::uint32_t width,
                                                          std::uint32_t height) {
  auto canvas = make_canvas(width, height);
  if (!canvas) return std::unexpected(canvas.error());
  {
    Selection drawing(canvas->memory.get(), canvas->bitmap.get());
    if (!drawing.selected()) return std::unexpected("не удалось создать совместимый DC для превью");
    // left and top may be negative, as a monitor left of or above the primary one has negative
    // coordinates.
    if (!BitBlt(canvas->memory.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), canvas->screen.get(),
                left, top, SRCCOPY)) {
      return std::unexpected(fmt::format("BitBlt не скопировал кадр экрана: {}", win32_error_text(GetLastError())));
    }
  }
  return read_pixels(*canvas, width, height);
}

// The size sets the canvas and does not scale the window: a smaller one crops the picture.
std::expected<BgraImage, std::string> print_window(HWND window, std::uint32_t width, std::uint32_t height) {
  auto canvas = make_canvas(width, height);
  if (!canvas) return std::unexpected(canvas.error());
  {
    Selection drawing(canvas->memory.get(), canvas->bitmap.get());
    if (!drawing.selected()) return std::unexpected("не удалось создать совместимый DC для превью");
    // Full content takes the composed picture of windows that draw through
    // the compositor (browsers, hardware-rendered programs); systems that do
    // not know the flag draw as without it.
    if (!PrintWindow(window, canvas->memory.get(), PW_RENDERFULLCONTENT)) {
      return std::unexpected("окно не отдало кадр (PrintWindow вернул отказ)");
    }
  }
  return read_pixels(*canvas, width, height);
}

}  // namespace hx
