// The process snapshot from Toolhelp, image paths from
// QueryFullProcessImageNameW.

#include <windows.h>
#include <tlhelp32.h>

#include <fmt/format.h>

#include "core/log.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "process_audio/process_tree.h"

namespace hx {

namespace {

// Counted in wchar_t units, not bytes. A longer path makes the query fail, and image_file_path
// then returns nullopt rather than a cut-off path.
constexpr DWORD kImagePathUnits = 1024;

// Walks a fresh snapshot, handing each entry to `visit` until it says stop.
// Fails with the system's text when no snapshot can be taken; nothing when
// the snapshot has no first entry.
enum class Walk { kDone, kNoFirstEntry };

// A `visit` that returns false ends the walk early, and the result is still kDone. The same entry
// buffer is refilled at each step, so visitors must copy what they keep.
template <typename Visit>
std::expected<Walk, std::string> walk_processes(Visit visit) {
  // A failed snapshot is INVALID_HANDLE_VALUE, not null, whereas OpenProcess below fails with
  // null; hence the two handle wrappers are not interchangeable.
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::unexpected(win32_error_text(GetLastError()));
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.get(), &entry)) return Walk::kNoFirstEntry;
  do {
    if (!visit(entry)) break;
  } while (Process32NextW(snapshot.get(), &entry));
  return Walk::kDone;
}

std::string exe_name(const PROCESSENTRY32W& entry) {
  const std::wstring_view name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
  return narrow(name);
}

}  // namespace

std::expected<std::vector<ProcessLink>, std::string> process_links() {
  std::vector<ProcessLink> links;
  auto walked = walk_processes([&](const PROCESSENTRY32W& entry) {
    // Pid 0 is the system's idle entry, not a real process. Once the cap is reached, further
    // entries are skipped while the walk runs on to its end.
    if (entry.th32ProcessID != 0 && links.size() < kMaxProcessLinks) {
      links.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    }
    return true;
  });
  if (!walked) {
    log_line(fmt::format(
        "[process-audio] дерево процессов: снимок системы недоступен ({}) — исключить сможем только наш собственный PID",
        walked.error()));
    return std::unexpected(std::move(walked.error()));
  }
  // An empty snapshot counts as success with no links, unlike a failed one, which is passed on as
  // an error.
  if (*walked == Walk::kNoFirstEntry) {
    log_line("[process-audio] дерево процессов: Process32FirstW отказал — список процессов пуст");
    return std::vector<ProcessLink>{};
  }
  return links;
}

std::vector<std::pair<std::uint32_t, std::string>> named_processes() {
  std::vector<std::pair<std::uint32_t, std::string>> named;
  auto walked = walk_processes([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != 0 && named.size() < kMaxProcessLinks) {
      named.emplace_back(entry.th32ProcessID, exe_name(entry));
    }
    return true;
  });
  // Here both failures collapse into an empty list, without a log line.
  if (!walked || *walked == Walk::kNoFirstEntry) return {};
  return named;
}

std::optional<std::string> image_file_path(std::uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t path[kImagePathUnits];
  // On input this is the buffer's capacity; on success the call replaces it with the path's length
  // without the terminator, which sizes the view below.
  DWORD units = kImagePathUnits;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &units)) return std::nullopt;
  return narrow(std::wstring_view(path, units));
}

}  // namespace hx
