// A process that stays until the test ends it: the owner of an audio
// session the stand-in lists, under whatever file name the test copied it to.
// Started as "spawn <exe>", it starts that executable and ends at once with
// its process id as the exit code, which leaves a process outside the
// starter's tree.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"spawn") {
    std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return 0;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(info.dwProcessId);
  }
  Sleep(INFINITE);
  return 0;
}
