#pragma once

// Starting the stand-in's player programs: a copy under the name a session
// must show, run as a real Wine process.

#include <windows.h>

#include <filesystem>
#include <string>

namespace hx::test {

// `player` copied to `folder / name` (the folder made if missing).
std::filesystem::path copy_player(const std::filesystem::path& player, const std::filesystem::path& folder,
                                  const std::wstring& name);

// `exe` started with `arguments` (each led by a blank); the thread handle is
// closed, the process handle is the caller's.
PROCESS_INFORMATION start_program(const std::filesystem::path& exe, const std::wstring& arguments = L"");

}  // namespace hx::test
