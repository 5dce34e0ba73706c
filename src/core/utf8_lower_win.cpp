/*
 * Lower-cases UTF-8 by way of UTF-16, calling LCMapStringEx once for the length and once for the
 * text. If widening or mapping fails, the input is returned as it came.
 */
#include "core/utf8_text.h"

#include <windows.h>

#include "core/win_text.h"

namespace hx {

std::string unicode_lower(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::wstring wide = widen(utf8);
  if (wide.empty()) return std::string(utf8);
  // The invariant locale: the listing's order must not change with the
  // user's language.
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  if (needed <= 0) return std::string(utf8);
  // The source length is passed explicitly, so `needed` counts no terminator.
  std::wstring lower(static_cast<std::size_t>(needed), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lower.data(),
                    needed, nullptr, nullptr, 0) <= 0) {
    return std::string(utf8);
  }
  return narrow(lower);
}

}  // namespace hx
