#include <windows.h>

#include <algorithm>

#include "core/win_text.h"
#include "core/file_handle.h"
#include "core/native_file.h"

namespace hx::detail {

namespace {
HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
}  // namespace

std::expected<FileHandle, std::string> FileHandle::open(const std::filesystem::path& path,
                                                        OpenMode mode) {
  // Append-only data access makes every write land at the current end of
  // the file, whoever else appends to it. Full sharing lets the user read,
  // copy or delete a log while the shell keeps it open.
  const DWORD access = mode == OpenMode::kAppend ? FILE_APPEND_DATA : GENERIC_WRITE;
  const DWORD share = mode == OpenMode::kAppend
                          ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                          : FILE_SHARE_READ;
  const DWORD disposition = mode == OpenMode::kAppend ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(win32_error_text(GetLastError()));
  return FileHandle(reinterpret_cast<std::intptr_t>(h));
}

void FileHandle::write_once(std::string_view bytes) const noexcept {
  if (!valid()) return;
  DWORD written = 0;
  const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
  WriteFile(as_handle(native_), bytes.data(), n, &written, nullptr);
}

Status FileHandle::write_all(std::string_view bytes) const { return hx::write_all(native_, bytes); }

void FileHandle::close() noexcept {
  if (valid()) CloseHandle(as_handle(release()));
}

}  // namespace hx::detail
