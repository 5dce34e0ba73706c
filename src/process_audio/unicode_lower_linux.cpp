// ICU's full lower-casing in the root locale (so "İ" becomes "i̇", and a
// final sigma its final form), read and written as UTF-8.

#include "process_audio/unicode_lower.h"

#include <unicode/ucasemap.h>

#include <vector>

#include "core/scoped.h"

namespace hx {

std::string unicode_lower(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  ScopedPtr<UCaseMap, ucasemap_close> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status) || !map) return std::string(utf8);
  std::vector<char> out(utf8.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                           static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    return std::string(out.data(), static_cast<std::size_t>(n));
  }
  return std::string(utf8);
}

}  // namespace hx
