#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core/crash_line.h"
#include "core/file_handle.h"
#include "core/main_log.h"

namespace hx::detail {

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// Only exceptions of error severity end a process. Others pass through
// unseen: among them the code the GCC runtime raises to unwind a C++
// exception, which the runtime's own filter (the previous one) resumes.
bool is_failure(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u; }

// The place of the crash line: an exception carries no source location, and
// its code names the kind of fault.
const char* code_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    default: return nullptr;
  }
}

void write_line(std::string_view line) noexcept {
  // The failing thread may hold the main log's mutex, so the held handle is
  // written without it; only when there is none yet is the file opened.
  if (write_main_log_unlocked(line)) return;
  try {
    const auto path = main_log_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto file = FileHandle::open(path, OpenMode::kAppend)) file->write_once(line);
  } catch (...) {
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
  if (record != nullptr && is_failure(record->ExceptionCode) && mark_crash_line_written()) {
    CrashLine::Text place;
    if (const char* name = code_name(record->ExceptionCode)) {
      place.add(name);
    } else {
      place.add_hex(record->ExceptionCode, 8);
    }
    CrashLine::Text text;
    text.add("unhandled exception ")
        .add_hex(record->ExceptionCode, 8)
        .add(" at ")
        .add_hex(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress), 1);
    write_line(CrashLine(place.view(), text.view()).view());
  }
  if (g_previous_filter != nullptr) return g_previous_filter(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_platform_crash_handlers() {
  g_previous_filter = SetUnhandledExceptionFilter(&on_unhandled_exception);
}

// abort() would let the C runtime show its own message box in a windowed
// process; ending with abort's exit status directly skips that.
void end_process_now() noexcept {
  TerminateProcess(GetCurrentProcess(), 3);
  std::_Exit(3);
}

}  // namespace hx::detail
