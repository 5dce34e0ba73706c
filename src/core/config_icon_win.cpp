#include <windows.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "core/config_icon.h"
#include "core/win_handle.h"

namespace hx {

namespace {

// The icon resource the build links in (icons/halvex.rc).
constexpr WORD kAppIconResource = 32512;

int large_icon_metric(int index) {
  const int value = GetSystemMetrics(index);
  return value < 1 ? 32 : value;
}

// Reads all rows of `bitmap` top-down at `bits` per pixel into `out`.
bool read_rows(HDC dc, HBITMAP bitmap, int width, int height, WORD bits,
               std::vector<std::uint8_t>& out) {
  // Room for the two-entry colour table that a one-bit read writes.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = bits;
  info.header.biCompression = BI_RGB;
  const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(),
                             reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  return rows == height;
}

}  // namespace

std::optional<IconImage> load_default_icon() {
  ScopedIcon icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                                large_icon_metric(SM_CXICON),
                                                large_icon_metric(SM_CYICON), 0)));
  if (!icon) return std::nullopt;

  ICONINFO info{};
  if (GetIconInfo(icon.get(), &info) == 0) return std::nullopt;
  const ScopedBitmap color(info.hbmColor);
  const ScopedBitmap mask(info.hbmMask);
  // A monochrome icon keeps both its images in the mask; no colour to show.
  if (!color || !mask) return std::nullopt;

  BITMAP bm{};
  if (GetObjectW(color.get(), sizeof bm, &bm) == 0 || bm.bmWidth < 1 || bm.bmHeight < 1) {
    return std::nullopt;
  }
  const int width = bm.bmWidth;
  const int height = bm.bmHeight;

  const ScopedDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return std::nullopt;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::vector<std::uint8_t> mask_bits(mask_row_bytes(width) * static_cast<std::size_t>(height));
  if (!read_rows(dc.get(), color.get(), width, height, 32, bgra) ||
      !read_rows(dc.get(), mask.get(), width, height, 1, mask_bits)) {
    return std::nullopt;
  }
  return icon_from_color_and_mask(width, height, bgra, mask_bits);
}

}  // namespace hx
