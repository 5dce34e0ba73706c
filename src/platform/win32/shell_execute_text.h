#pragma once

// What ShellExecuteW's failure values mean, in the user's words. Its result
// is not a Win32 error code: a value of 32 or less is one of its own SE_ERR_*
// numbers (or 0, or one of three Win32 codes it reuses), and several of them
// (26 to 32) mean something else as Win32 codes. The numbers are written out
// so that the table builds and is tested on every platform.

#include <cstdint>
#include <string>

namespace hx::win32 {

struct ShellExecuteFailure {
  std::intptr_t code;
  const char* text;
};

inline constexpr ShellExecuteFailure kShellExecuteFailures[] = {
    {0, "системе не хватило памяти или ресурсов"},
    {2, "файл не найден"},                                    // ERROR_FILE_NOT_FOUND, SE_ERR_FNF
    {3, "путь не найден"},                                    // ERROR_PATH_NOT_FOUND, SE_ERR_PNF
    {5, "система отказала в доступе"},                        // SE_ERR_ACCESSDENIED
    {8, "не хватило памяти"},                                 // SE_ERR_OOM
    {11, "повреждённый или не подходящий для Windows .exe"},  // ERROR_BAD_FORMAT
    {26, "нарушение совместного доступа к файлу"},            // SE_ERR_SHARE
    {27, "сопоставление программы с этим типом неполное или неверное"},  // SE_ERR_ASSOCINCOMPLETE
    {28, "время ожидания DDE истекло"},                                  // SE_ERR_DDETIMEOUT
    {29, "DDE-запрос не выполнен"},                                      // SE_ERR_DDEFAIL
    {30, "DDE занят другими запросами"},                                 // SE_ERR_DDEBUSY
    {31, "нет программы, сопоставленной с этим типом адреса"},           // SE_ERR_NOASSOC
    {32, "не найдена нужная библиотека DLL"},                            // SE_ERR_DLLNOTFOUND
};

// The failure text for a result of 32 or less, with its number for support.
inline std::string shell_execute_failure_text(std::intptr_t code) {
  for (const auto& failure : kShellExecuteFailures) {
    if (failure.code == code) return std::string(failure.text) + " (код " + std::to_string(code) + ")";
  }
  return "неизвестная ошибка (код " + std::to_string(code) + ")";
}

}  // namespace hx::win32
