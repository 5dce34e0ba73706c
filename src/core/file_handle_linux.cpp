/*
 * Implements the file wrapper on POSIX descriptors: open hands back an owning handle or the
 * system's error text, and writes borrow the descriptor until close releases it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/file_handle.h"
#include "core/native_file.h"

namespace hx::detail {

std::expected<FileHandle, std::string> FileHandle::open(const std::filesystem::path& path,
                                                        OpenMode mode) {
  // O_CLOEXEC keeps the descriptor from leaking into programs the process executes.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::kAppend ? O_APPEND : O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  return FileHandle(fd);
}

void FileHandle::write_once(std::string_view bytes) const noexcept {
  if (!valid()) return;
  ssize_t n;
  do {
    // EINTR means nothing was written, so repeating is harmless. A short write is not continued,
    // as the rest could land after another appender's line.
    n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
}

Status FileHandle::write_all(std::string_view bytes) const { return hx::write_all(native_, bytes); }

void FileHandle::close() noexcept {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  if (valid()) ::close(static_cast<int>(release()));
}

}  // namespace hx::detail
