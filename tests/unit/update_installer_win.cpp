/*
 * Runs start_installer against the real temporary folder and judges it by the update folders that
 * appear there. Each test takes a snapshot of those folders before the call and compares it with
 * one taken after. Another process making such a folder in between would therefore disturb the
 * result.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "update/updater.h"

namespace hx::update {
namespace {

namespace fs = std::filesystem;

fs::path temp_folder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // n counts the characters without the closing zero, so the path carries no padding from the
  // buffer.
  return fs::path(std::wstring(temp, n));
}

std::set<fs::path> update_folders() {
  std::set<fs::path> found;
  for (const auto& entry : fs::directory_iterator(temp_folder())) {
    if (entry.path().filename().native().starts_with(L"halvex-update-")) found.insert(entry.path());
  }
  return found;
}

Package package_of(std::vector<std::uint8_t> bytes) {
  Package p;
  p.update.version = "9.9.9";
  p.bytes = std::move(bytes);
  return p;
}

// A harmless program of the system stands in for the NSIS installer: the
// hand-over writes it into a new private folder and starts it.
TEST(UpdateInstallerWin, WritesTheInstallerIntoANewFolderAndStartsIt) {
  wchar_t system[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
  std::ifstream in(fs::path(std::wstring(system, n)) / L"hostname.exe", std::ios::binary);
  std::vector<std::uint8_t> exe((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(exe.size(), 2u);
  // Windows executables begin with "MZ"; this confirms that a real program was read before it is
  // handed over.
  ASSERT_EQ(exe[0], 'M');

  const auto before = update_folders();
  auto started = start_installer(package_of(exe));
  ASSERT_TRUE(started) << started.error().text;
  const auto after = update_folders();
  ASSERT_EQ(after.size(), before.size() + 1);
  fs::path folder;
  // The one path missing from the earlier snapshot is the folder this call made.
  for (const auto& f : after) {
    if (!before.contains(f)) folder = f;
  }
  // The version in the file name is the one package_of sets.
  const fs::path written = folder / L"halvex_9.9.9_x64-setup.exe";
  EXPECT_EQ(fs::file_size(written), exe.size());
  // The started program may still hold its file for a moment.
  for (int i = 0; i < 100; ++i) {
    // The error_code form does not throw while the file is locked. 100 tries with 100 ms pauses
    // wait for about ten seconds at most.
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::exists(folder)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(UpdateInstallerWin, APackageWithoutAnInstallerLeavesNothingBehind) {
  const auto before = update_folders();
  // The openings of a shell script and of a Debian package; neither starts with "MZ".
  const std::vector<std::vector<std::uint8_t>> packages = {
      {'#', '!', '/', 'b', 'i', 'n'},
      {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n', '-', 'b', 'i', 'n', 'a', 'r', 'y'},
  };
  for (const auto& bytes : packages) {
    auto r = start_installer(package_of(bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::kNoInstaller);
  }
  EXPECT_EQ(update_folders(), before);
}

}  // namespace
}  // namespace hx::update
