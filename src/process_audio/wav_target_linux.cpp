#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/native_file.h"
#include "core/posix_io_linux.h"
#include "core/random_token.h"
#include "core/unique_fd.h"
#include "process_audio/wav_target_platform.h"

namespace hx {

const PathFlavor kNativePathFlavor = PathFlavor::kPosix;

namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename lives in the folder's entries; syncing the folder makes it
// survive a power loss. The file is already in place, so this is best effort.
void sync_folder(const std::string& folder) {
  UniqueFd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
}

// A fresh name each try: O_EXCL with O_NOFOLLOW never opens what someone
// else put there, a link included.
std::expected<std::pair<UniqueFd, std::string>, std::string> create_private_temp(const std::string& path) {
  constexpr int kTries = 4;
  int error = EEXIST;
  for (int i = 0; i < kTries && error == EEXIST; ++i) {
    std::string temp = wav_temp_path(path, kNativePathFlavor, random_token().substr(0, 16));
    UniqueFd fd(open_retrying(temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.valid()) return std::pair{std::move(fd), std::move(temp)};
    error = errno;
  }
  return std::unexpected(errno_text(error));
}

}  // namespace

std::expected<TargetKind, std::string> inspect_wav_target(const std::string& path) {
  // O_PATH opens only the name: a FIFO does not wait for a reader and no
  // device driver is called; with O_NOFOLLOW a link at the end is the link.
  UniqueFd fd(open_retrying(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return TargetKind::kAbsent;
    return std::unexpected(errno_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISREG(st.st_mode)) return TargetKind::kRegular;
  if (S_ISLNK(st.st_mode)) return TargetKind::kLink;
  if (S_ISDIR(st.st_mode)) return TargetKind::kDirectory;
  return TargetKind::kSpecial;
}

Status replace_wav_target(const std::string& path, std::string_view bytes, const std::function<Status()>& may_replace) {
  auto created = create_private_temp(path);
  if (!created) return std::unexpected(created.error());
  auto& [fd, temp] = *created;
  const auto discard = [&temp](std::string text) -> Status {
    (void)::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(errno_text(errno));
  // A failed close can be the first report of a failed write (network file
  // systems), so its outcome counts.
  if (::close(fd.release()) != 0) return discard(errno_text(errno));
  if (auto allowed = may_replace(); !allowed) return discard(allowed.error());
  // rename replaces the name itself: whatever appeared there since the check
  // is unlinked, never written through.
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno_text(errno));
  sync_folder(folder_of(path));
  return {};
}

}  // namespace hx
