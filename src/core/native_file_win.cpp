#include <windows.h>

#include <algorithm>

#include "core/native_file.h"
#include "core/win_text.h"

namespace hx {

Status write_all(NativeFile file, std::string_view bytes) {
  HANDLE h = reinterpret_cast<HANDLE>(file);
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count; a gigabyte at a time stays well clear.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(win32_error_text(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace hx
