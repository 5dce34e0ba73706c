/*
 * Reads, replaces and renames files through Win32 calls. A replacement is written to a temporary
 * file, flushed, closed and only then moved over the target, so until the move the target keeps
 * its old content. Each failing call's error is turned into text before any cleanup runs.
 */
#include <windows.h>

#include "core/native_file.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "settings/file_io.h"

namespace hx {

namespace {

std::string last_error_text() { return win32_error_text(GetLastError()); }

}  // namespace

std::expected<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  // Full sharing lets others write, rename or delete the file while it is being read.
  UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    // A missing folder also means the file is missing, so both codes count as "not found".
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return std::unexpected(ReadFailure{missing, win32_error_text(error)});
  }
  std::string content;
  char buf[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      return std::unexpected(ReadFailure{false, last_error_text()});
    }
    // A successful read of zero bytes marks the end of the file. A file of 20000 bytes arrives as
    // 16384, then 3616, then 0.
    if (got == 0) break;
    content.append(buf, got);
  }
  return content;
}

Status replace_file_atomically(const std::filesystem::path& target,
                               const std::filesystem::path& temp, std::string_view bytes) {
  UniqueFileHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Closed before the delete, so the name is gone at once rather than when
  // the last handle goes.
  const auto discard = [&](std::string text) -> Status {
    if (h.valid()) CloseHandle(h.release());
    (void)DeleteFileW(temp.c_str());
    return std::unexpected(std::move(text));
  };
  // The error text is built as the argument, before discard closes and deletes, since those calls
  // may change the last error.
  if (!h.valid()) return discard(last_error_text());
  if (auto w = write_all(reinterpret_cast<NativeFile>(h.get()), bytes); !w) return discard(w.error());
  // Must precede the move; otherwise a power loss could leave the target's name on content that
  // never reached the disk.
  if (!FlushFileBuffers(h.get())) return discard(last_error_text());
  // Ownership is given up before closing, so neither discard nor the destructor closes the handle
  // a second time.
  if (!CloseHandle(h.release())) return discard(last_error_text());
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
  // so the temporary file belongs on the target's volume.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return discard(last_error_text());
  }
  return {};
}

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::string fs_error_text(const std::error_code& ec) {
  // The library reports Win32 failures in the system category and C runtime
  // ones as errno values.
  if (ec.category() == std::system_category()) {
    return win32_error_text(static_cast<DWORD>(ec.value()));
  }
  return ec.message();
}

}  // namespace hx
