#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/native_file.h"
#include "core/posix_io_linux.h"
#include "core/unique_fd.h"
#include "settings/file_io.h"

namespace hx {

namespace {

// The rename itself lives in the folder's entries; syncing the folder makes
// it survive a power loss. The file is already replaced when this runs, so a
// failure here is not reported.
void sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
}

}  // namespace

std::expected<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  UniqueFd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    return std::unexpected(ReadFailure{error == ENOENT, errno_text(error)});
  }
  std::string content;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{false, errno_text(errno)});
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

Status replace_file_atomically(const std::filesystem::path& target,
                               const std::filesystem::path& temp, std::string_view bytes) {
  const auto discard = [&](std::string text) -> Status {
    (void)::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  UniqueFd fd(open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return discard(errno_text(errno));
  if (auto w = write_all(fd.get(), bytes); !w) return discard(w.error());
  if (::fsync(fd.get()) != 0) return discard(errno_text(errno));
  // A failed close can be the first report of a failed write (network
  // file systems), so its outcome counts.
  if (::close(fd.release()) != 0) return discard(errno_text(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno_text(errno));
  sync_folder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
  return {};
}

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::string fs_error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace hx
