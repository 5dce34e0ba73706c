#pragma once

// UTF-8 <-> UTF-16 and the platform error text of the Windows build.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace hx {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);  // lossy: invalid units become U+FFFD
std::optional<std::string> narrow_strict(std::wstring_view wide);

// The system's description of `hr`, trailing white space removed, a blank and
// "(0x%08X)"; the code alone when the system has no description.
std::string hresult_text(HRESULT hr);

// The same for a Win32 error code (HRESULT_FROM_WIN32).
std::string win32_error_text(DWORD error);

}  // namespace hx
