/*
 * Puts a player executable under a chosen file name and launches programs, reporting a failure as
 * a non-fatal GoogleTest expectation, so the caller still gets a path or a zeroed
 * PROCESS_INFORMATION back.
 */
#include "players.h"

#include <gtest/gtest.h>

namespace hx::test {

std::filesystem::path copy_player(const std::filesystem::path& player, const std::filesystem::path& folder,
                                  const std::wstring& name) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path exe = folder / name;
  EXPECT_TRUE(CopyFileW(player.c_str(), exe.c_str(), FALSE)) << GetLastError();
  return exe;
}

PROCESS_INFORMATION start_program(const std::filesystem::path& exe, const std::wstring& arguments) {
  // CreateProcessW may write into its command line, so it gets a mutable buffer.
  std::wstring command = L"\"" + exe.wstring() + L"\"" + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      << GetLastError();
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  return info;
}

}  // namespace hx::test
