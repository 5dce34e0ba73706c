// The Windows hand-over: the verified installer (an NSIS .exe, a Windows
// Installer package, or either inside a ZIP) goes into a folder of its own
// under the user's temporary folder and is started with ShellExecuteW; the
// shell then ends and the installer replaces it.

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/build_values.h"
#include "core/child_environment.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "update/install_mode.h"
#include "update/package_kind.h"
#include "update/updater.h"
#include "update/zip_reader.h"

namespace hx::update {

namespace {

std::string last_error_text(std::string_view call) {
  return fmt::format("{}: {}", call, win32_error_text(GetLastError()));
}

// A new folder under the user's temporary folder (which only the user and
// the system can enter); its name is new, so no one prepared it.
Result<std::filesystem::path> private_folder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return fail(ErrorKind::kTempFolder, last_error_text("GetTempPathW"));
  const std::filesystem::path base(std::wstring(temp, n));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const auto folder = base / fmt::format("halvex-update-{:x}-{:x}-{}", GetCurrentProcessId(), GetTickCount64(), attempt);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(ErrorKind::kTempFolder, last_error_text("CreateDirectoryW " + narrow(folder.native())));
    }
  }
  return fail(ErrorKind::kTempFolder, "no new folder could be made in the temporary folder");
}

Result<std::filesystem::path> write_package(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string name = narrow(path.native());
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(ErrorKind::kPackageFile, last_error_text("CreateFileW " + name));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return fail(ErrorKind::kPackageFile, last_error_text("WriteFile " + name));
    }
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return fail(ErrorKind::kPackageFile, last_error_text("FlushFileBuffers " + name));
  return path;
}

// The version goes into a file name: only characters a version needs.
std::string file_safe(std::string_view version) {
  std::string out;
  for (char c : version) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                      c == '-' || c == '+' || c == '_';
    out += keep ? c : '_';
  }
  return out;
}

bool is_installer(std::span<const std::uint8_t> bytes) {
  const PackageKind kind = package_kind(bytes);
  return kind == PackageKind::kExe || kind == PackageKind::kMsi;
}

Result<void> open_installer(const std::filesystem::path& path, InstallerType type) {
  auto args = installer_arguments(build::kUpdateInstallMode, type, path.native());
  if (!args) return std::unexpected(args.error());
  std::wstring program = path.native();
  if (type == InstallerType::kMsi) {
    wchar_t root[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", root, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return fail(ErrorKind::kInstallerStart, "SYSTEMROOT is not set");
    program = (std::filesystem::path(std::wstring(root, n)) / L"System32" / L"msiexec.exe").native();
  }
  const std::wstring folder = path.parent_path().native();
  INT_PTR result = 0;
  DWORD error = ERROR_SUCCESS;
  {
    // The installer (and the shell it may start with /R) gets the
    // environment without the shell's browser arguments.
    const ChildEnvironment for_the_child;
    SetLastError(ERROR_SUCCESS);
    result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", program.c_str(), args->c_str(), folder.c_str(), SW_SHOWNORMAL));
    error = GetLastError();
  }
  if (result <= 32) {
    if (error == ERROR_SUCCESS) error = static_cast<DWORD>(result);
    return fail(ErrorKind::kInstallerStart,
                fmt::format("ShellExecuteW {}: {}", narrow(program), win32_error_text(error)));
  }
  return {};
}

}  // namespace

Result<void> start_installer(const Package& package) {
  std::vector<std::uint8_t> unpacked;
  std::span<const std::uint8_t> installer = package.bytes;
  if (package_kind(installer) == PackageKind::kZip) {
    auto inner = zip_first_file(package.bytes, kMaxPackageBytes, is_installer);
    if (!inner) return std::unexpected(inner.error());
    unpacked = std::move(*inner);
    installer = unpacked;
  }
  InstallerType type = InstallerType::kNsis;
  switch (package_kind(installer)) {
    case PackageKind::kExe: break;
    case PackageKind::kMsi: type = InstallerType::kMsi; break;
    case PackageKind::kDeb:
    case PackageKind::kZip:
    case PackageKind::kOther:
      return fail(ErrorKind::kNoInstaller, "the package holds no installer for this system");
  }
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::string version = file_safe(package.update.version);
  const std::string name = type == InstallerType::kMsi ? fmt::format("halvex_{}_x64.msi", version)
                                                       : fmt::format("halvex_{}_x64-setup.exe", version);
  // The installer reads its file after we are gone, so it stays only when
  // the installer started; the package is still held in memory for another try.
  auto path = write_package(*folder / name, installer);
  Result<void> started = path ? open_installer(*path, type) : std::unexpected(path.error());
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }
  return started;
}

}  // namespace hx::update
