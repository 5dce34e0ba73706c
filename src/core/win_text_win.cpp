/*
 * Converts between UTF-8 and UTF-16 and builds error texts on top of that. Each conversion calls
 * the system twice, first for the size and then to fill a string of that size.
 */
#include "core/win_text.h"

#include <fmt/format.h>

namespace hx {

std::wstring widen(std::string_view utf8) {
  // The system call treats a zero length as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Returns nullopt when the conversion fails, which narrow() turns into an empty string and
// narrow_strict() passes on.
static std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string narrow(std::wstring_view wide) { return to_utf8(wide, 0).value_or(std::string()); }

std::optional<std::string> narrow_strict(std::wstring_view wide) {
  // With this flag an unpaired surrogate makes the conversion fail instead of being replaced.
  return to_utf8(wide, WC_ERR_INVALID_CHARS);
}

std::string hresult_text(HRESULT hr) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer, so it is copied and then released with LocalFree. Inserts
  // such as %1 stay as text because no arguments are supplied.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && iswspace(text.back())) text.pop_back();
  const std::string code = fmt::format("(0x{:08X})", static_cast<unsigned long>(hr));
  return text.empty() ? code : narrow(text) + " " + code;
}

// Error 5, for example, ends in "(0x80070005)".
std::string win32_error_text(DWORD error) { return hresult_text(HRESULT_FROM_WIN32(error)); }

}  // namespace hx
