#pragma once

// Out-strings of the runtime's interfaces are the caller's, to be freed with
// CoTaskMemFree on every path.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>

#include "core/win_text.h"

namespace hx::win32 {

using CoTaskString = std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)>;

// An out-string as UTF-8, freed here; empty on failure.
inline std::string take_co_string(HRESULT hr, LPWSTR raw) {
  const CoTaskString owned(raw, &CoTaskMemFree);
  if (FAILED(hr) || raw == nullptr) return {};
  return narrow(raw);
}

}  // namespace hx::win32
