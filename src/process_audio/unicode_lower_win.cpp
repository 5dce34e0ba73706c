// The system's linguistic lower-casing in the invariant locale, through
// UTF-16.

#include "process_audio/unicode_lower.h"

#include "core/win_text.h"

namespace hx {

std::string unicode_lower(std::string_view utf8) {
  const std::wstring wide = widen(utf8);
  // LCMapStringEx rejects a source length of zero, so empty text is answered here.
  if (wide.empty()) return {};
  const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  // Without a buffer the call returns the length needed, which may differ from the input's. The
  // source length is explicit, so n counts no terminator.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr, 0);
  if (n <= 0) return std::string(utf8);
  std::wstring lower(static_cast<std::size_t>(n), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), static_cast<int>(wide.size()), lower.data(), n,
                    nullptr, nullptr, 0) != n) {
    return std::string(utf8);
  }
  return narrow(lower);
}

}  // namespace hx
