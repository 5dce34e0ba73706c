/*
 * Hands a downloaded package to the desktop's own installer. start_installer takes the Debian
 * package as it is or unpacks it from a ZIP in memory, writes it to a fresh folder and launches
 * the default application for that file type. Each step returns a Result, and the first error ends
 * the run. Once the folder exists, a failed write or launch also removes it.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/scoped.h"
#include "core/unique_fd.h"
#include "update/package_kind.h"
#include "update/updater.h"

namespace hx::update {

namespace {

constexpr const char* kDebType = "application/vnd.debian.binary-package";

using Archive = ScopedPtr<archive, archive_read_free>;

// Null is the empty state because GLib leaves a GError pointer null when nothing was reported.
struct GErrorTraits {
  using Handle = GError*;
  static constexpr GError* invalid() noexcept { return nullptr; }
  static void close(GError* e) noexcept { g_error_free(e); }
};

// Closing drops one reference. This fits the GAppInfo and GFile getters used below, which both
// hand the caller a reference of its own.
template <typename T>
struct GObjectTraits {
  using Handle = T*;
  static constexpr T* invalid() noexcept { return nullptr; }
  static void close(T* p) noexcept { g_object_unref(p); }
};

// Reads errno when called, so it has to follow the failed call before anything else can change
// that value.
std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// A folder only this user can enter, under the system's temporary folder.
Result<std::filesystem::path> private_folder() {
  std::string templ = (std::filesystem::path(g_get_tmp_dir()) / "halvex-update-XXXXXX").string();
  // mkdtemp replaces the six X in templ itself and creates the folder with mode 0700, so the
  // string must be writable and holds the real name only after this call.
  if (::mkdtemp(templ.data()) == nullptr) return fail(ErrorKind::kTempFolder, errno_text("mkdtemp"));
  return std::filesystem::path(templ);
}

Result<std::filesystem::path> write_package(const std::filesystem::path& folder, std::string_view name,
                                            std::span<const std::uint8_t> bytes) {
  const auto path = folder / name;
  // O_EXCL makes the open fail if the name already exists, even as a symbolic link. Mode 0600
  // keeps the file to its owner, and O_CLOEXEC keeps the descriptor out of a program another
  // thread starts meanwhile.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(ErrorKind::kPackageFile, errno_text("open " + path.string()));
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so each round continues at done. An interrupted call
  // is repeated; a return of 0 counts as failure, since the loop would otherwise never end.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(ErrorKind::kPackageFile, errno_text("write " + path.string()));
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only when the data reaches the disk; fsync brings them out before
  // the installer is given the file.
  if (::fsync(fd.get()) != 0) return fail(ErrorKind::kPackageFile, errno_text("fsync " + path.string()));
  return path;
}

// The desktop's handler of Debian packages (a software centre, gdebi, ...)
// gets the file, as a double click in a file manager would do.
Result<void> open_with_default(const std::filesystem::path& path) {
  Scoped<GObjectTraits<GAppInfo>> app(g_app_info_get_default_for_type(kDebType, FALSE));
  if (!app) return fail(ErrorKind::kInstallerStart, fmt::format("no application is set to open {}", kDebType));
  Scoped<GObjectTraits<GFile>> file(g_file_new_for_path(path.c_str()));
  // A one-element list on the stack. It borrows the GFile pointer, so file must outlive the launch
  // call and the list must not be freed with g_list_free.
  GList files{file.get(), nullptr, nullptr};
  Scoped<GErrorTraits> error;
  if (!g_app_info_launch(app.get(), &files, nullptr, error.out())) {
    return fail(ErrorKind::kInstallerStart,
                fmt::format("{} did not start: {}", g_app_info_get_name(app.get()),
                            error ? error.get()->message : "unknown error"));
  }
  return {};
}

}  // namespace

// Goes through the entries in archive order, unpacks one regular file at a time into memory and
// returns the first whose content package_kind takes for a Debian package. Entry names play no
// part.
Result<std::vector<std::uint8_t>> deb_from_zip(std::span<const std::uint8_t> zip) {
  Archive a(archive_read_new());
  if (!a) return fail(ErrorKind::kArchive, "cannot open the archive reader");
  archive_read_support_format_zip(a.get());
  // libarchive reads from this memory without copying it, so the span's bytes must stay valid
  // while the reader is in use.
  if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
    return fail(ErrorKind::kArchive, fmt::format("cannot read the ZIP archive: {}", archive_error_string(a.get())));
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still delivers a usable entry, so only worse results stop the search.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return fail(ErrorKind::kArchive, fmt::format("cannot read the ZIP archive: {}", archive_error_string(a.get())));
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::vector<std::uint8_t> bytes;
    // The declared size merely saves reallocations. One that is missing or above the limit
    // reserves nothing, and the entry is still read.
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) <= kMaxPackageBytes) {
      bytes.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    }
    std::uint8_t buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof(buffer));
      if (n < 0) {
        return fail(ErrorKind::kArchive, fmt::format("cannot unpack the ZIP archive: {}", archive_error_string(a.get())));
      }
      if (n == 0) break;
      // Tested before the bytes are added, so the buffer never grows past kMaxPackageBytes
      // whatever size the header declared. The limit holds for each entry, not for their sum.
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxPackageBytes) {
        return fail(ErrorKind::kArchive, "the archive's entry is too large");
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (package_kind(bytes) == PackageKind::kDeb) return bytes;
  }
  return fail(ErrorKind::kNoInstaller, "the package holds no installer for this system");
}

Result<void> start_installer(const Package& package) {
  // Owns the bytes that deb views in the ZIP case, so it must live until write_package is done;
  // inner ends with its case block.
  std::vector<std::uint8_t> unpacked;
  std::span<const std::uint8_t> deb = package.bytes;
  switch (package_kind(package.bytes)) {
    case PackageKind::kDeb: break;
    case PackageKind::kZip: {
      auto inner = deb_from_zip(package.bytes);
      if (!inner) return std::unexpected(inner.error());
      unpacked = std::move(*inner);
      deb = unpacked;
      break;
    }
    case PackageKind::kExe:
    case PackageKind::kMsi:
    case PackageKind::kOther:
      return fail(ErrorKind::kNoInstaller, "the package holds no installer for this system");
  }
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::string name = fmt::format("halvex_{}_amd64.deb", package.update.version);
  // The installer reads the file after we are gone, so it stays only when
  // the installer started; a half-written or unopened copy goes at once
  // (the package is still held in memory for another try).
  auto path = write_package(*folder, name, deb);
  // Carries the write error or the launch result, so the cleanup below serves both.
  Result<void> started = path ? open_with_default(*path) : std::unexpected(path.error());
  if (!started) {
    // With an error_code, remove_all does not throw a filesystem_error, and the caller gets the
    // original failure rather than one from the cleanup.
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }
  return started;
}

}  // namespace hx::update
