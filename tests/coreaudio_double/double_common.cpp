#include "double_common.h"

#include <cstdio>
#include <cwchar>
#include <mutex>

namespace hx_double {

// A value of 4096 characters or more counts as unset: the call then returns the size it needs
// instead of a length.
std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// Empty pieces are dropped, so "a,,b," gives "a" and "b".
std::vector<std::wstring> split(const std::wstring& text) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t comma = text.find(L',', start);
    const std::size_t end = comma == std::wstring::npos ? text.size() : comma;
    if (end > start) parts.push_back(text.substr(start, end - start));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return parts;
}

namespace {

// The list file as the test last wrote it; a file being rewritten may be
// read empty once, which a test sees as a session gone for one enumeration.
std::wstring session_text() {
  const std::wstring file = environment(L"HX_COREAUDIO_SESSIONS_FILE");
  if (file.empty()) return environment(L"HX_COREAUDIO_SESSIONS");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A named file that cannot be opened means no sessions; the variable is not tried instead.
  if (h == INVALID_HANDLE_VALUE) return {};
  char buffer[8192];
  DWORD got = 0;
  const BOOL ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  if (!ok) return {};
  std::wstring text;
  for (DWORD i = 0; i < got; ++i) {
    // Line breaks and spaces vanish rather than separate: "1", a line break and "2" read as 12.
    if (buffer[i] != '\n' && buffer[i] != '\r' && buffer[i] != ' ') text += static_cast<wchar_t>(buffer[i]);
  }
  return text;
}

}  // namespace

std::vector<SessionPlan> configured_sessions() {
  std::vector<SessionPlan> sessions;
  for (std::wstring entry : split(session_text())) {
    SessionPlan plan;
    // The tone is cut off first, so "123:i@500" leaves "123:i" for the comparisons below.
    if (const std::size_t at = entry.find(L'@'); at != std::wstring::npos) {
      plan.tone_hz = std::wcstod(entry.c_str() + at + 1, nullptr);
      entry.resize(at);
    }
    if (entry == L"!session") {
      plan.fault = SessionPlan::Fault::kGetSession;
    } else if (entry == L"!control2") {
      plan.fault = SessionPlan::Fault::kControl2;
    } else if (entry == L"!pid") {
      plan.fault = SessionPlan::Fault::kProcessId;
    } else if (entry.rfind(L"self", 0) == 0) {
      // The process that loaded the stand-in: the shell itself, which
      // plays the voice chat.
      plan.pid = GetCurrentProcessId();
      const std::size_t colon = entry.find(L':');
      if (colon != std::wstring::npos && colon + 1 < entry.size()) plan.state = entry[colon + 1];
    } else {
      // Parsing stops at the colon; text without leading digits gives pid 0.
      plan.pid = static_cast<DWORD>(std::wcstoul(entry.c_str(), nullptr, 10));
      const std::size_t colon = entry.find(L':');
      if (colon != std::wstring::npos && colon + 1 < entry.size()) plan.state = entry[colon + 1];
    }
    sessions.push_back(plan);
  }
  return sessions;
}

std::vector<Tone> session_tones(const std::vector<SessionPlan>& sessions) {
  std::vector<Tone> tones;
  int listed = 0;
  for (const SessionPlan& plan : sessions) {
    if (plan.fault != SessionPlan::Fault::kNone) continue;
    // A process session uses up an index even with its own tone or a repeated pid:
    // "0,10,20@900,30" gives 10 500 Hz and 30 1000 Hz.
    const int index = plan.pid != 0 ? listed++ : listed;
    bool known = false;
    for (const Tone& tone : tones) known = known || tone.pid == plan.pid;
    if (known) continue;
    if (plan.tone_hz) {
      tones.push_back({plan.pid, *plan.tone_hz});
    } else if (plan.pid != 0) {
      tones.push_back({plan.pid, 500.0 + 250.0 * index});
    }
  }
  return tones;
}

void record(const std::string& line) {
  static std::mutex mutex;
  const std::wstring path = environment(L"HX_COREAUDIO_RECORD");
  if (path.empty()) return;
  const std::lock_guard lock(mutex);
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Line and newline go out in one write, because the mutex only orders threads of this process.
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // Explicit lengths keep the terminator out of the count.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string guid_text(REFGUID guid) {
  wchar_t text[64];
  const int n = StringFromGUID2(guid, text, 64);
  // The returned length includes the terminator, hence n - 1.
  return n > 1 ? narrow(std::wstring(text, static_cast<std::size_t>(n - 1))) : std::string();
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace hx_double
