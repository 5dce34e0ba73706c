#include "core/utf8_text.h"

#include <unicode/ucasemap.h>

#include "core/scoped.h"

namespace hx {

std::string unicode_lower(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the listing's order must not change with the user's
  // language (Turkish dotted I among them).
  ScopedPtr<UCaseMap, ucasemap_close> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status) || !map) return std::string(utf8);
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                                static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(utf8);
}

}  // namespace hx
