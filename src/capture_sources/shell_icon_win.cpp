/*
 * Turns the path of an executable into the pixels of its icon. shell_icon_pixels tries the
 * system's extra-large image list, falls back to the file's own icon, then splits the icon into
 * layers and reads the colour layer. Alpha is returned as read and the mask is not applied, so a
 * caller has to deal with icons that have no alpha.
 */
#include "capture_sources/shell_icon_win.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// After commctrl.h, whose image-list types it uses.
#include <commoncontrols.h>

#include <fmt/format.h>

#include "core/com_ptr.h"
#include "capture_sources/screen_dc_win.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace hx {

namespace {

// The icon of the system image list's extra-large size.
ScopedIcon extra_large_icon(const std::wstring& path) {
  // The shell reports an index into the system image list. The index is the same for each size of
  // the list, so it can be used with the extra-large one.
  SHFILEINFOW file{};
  if (SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &file, sizeof file, SHGFI_SYSICONINDEX) == 0) return {};
  ComPtr<IImageList> list;
  if (FAILED(SHGetImageList(SHIL_EXTRALARGE, __uuidof(IImageList), list.out_void())) || !list) return {};
  ScopedIcon icon;
  // GetIcon creates a new icon that the caller must destroy, hence the ScopedIcon.
  if (FAILED(list->GetIcon(file.iIcon, ILD_TRANSPARENT, icon.out()))) return {};
  return icon;
}

// The file's own large icon, for shells without the extra-large list.
ScopedIcon file_icon(const std::wstring& path) {
  SHFILEINFOW file{};
  if (SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &file, sizeof file, SHGFI_ICON) == 0) return {};
  // With SHGFI_ICON the handle belongs to the caller, and ScopedIcon takes it over.
  return ScopedIcon(file.hIcon);
}

}  // namespace

std::expected<BgraImage, std::string> shell_icon_pixels(const std::string& path) {
  const std::wstring wide = widen(path);
  ScopedIcon icon = extra_large_icon(wide);
  if (!icon) icon = file_icon(wide);
  if (!icon) return std::unexpected(fmt::format("оболочка Windows не отдала иконку для этого файла: {}", path));

  ICONINFO parts{};
  if (!GetIconInfo(icon.get(), &parts)) {
    return std::unexpected(fmt::format("не удалось разобрать иконку: {}", win32_error_text(GetLastError())));
  }
  // GetIconInfo hands over copies of both layers; they are ours to delete.
  const ScopedBitmap colour(parts.hbmColor);
  // Not read below; it is held only so that the copy is deleted on every return.
  const ScopedBitmap mask(parts.hbmMask);
  // A monochrome icon keeps both of its halves in the mask and has a null colour bitmap.
  if (!colour) return std::unexpected("иконка без цветного слоя — рисовать нечего");
  BITMAP bitmap{};
  if (GetObjectW(colour.get(), sizeof bitmap, &bitmap) == 0) return std::unexpected("не удалось узнать размер иконки");
  if (bitmap.bmWidth < 1 || bitmap.bmHeight < 1) return std::unexpected("у иконки нулевой размер");

  const ScreenDc screen(GetDC(nullptr));
  if (!screen) return std::unexpected("не удалось получить DC экрана для иконки");
  BgraImage image;
  image.width = static_cast<std::uint32_t>(bitmap.bmWidth);
  image.height = static_cast<std::uint32_t>(bitmap.bmHeight);
  image.pixels.assign(std::size_t{image.width} * image.height * 4, 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = bitmap.bmWidth;
  info.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The colour bitmap is not selected into any context, as GetDIBits requires; the screen's
  // context only serves the conversion.
  if (GetDIBits(screen.get(), colour.get(), 0, image.height, image.pixels.data(), &info, DIB_RGB_COLORS) <= 0) {
    return std::unexpected("не удалось прочитать пиксели иконки");
  }
  return image;
}

}  // namespace hx
