#include <windows.h>

#include "core/win_handle.h"
#include "url_idna_support.h"

namespace hx::test {

bool system_has_icu() {
  const ScopedModule icu(LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  return icu && GetProcAddress(icu.get(), "uidna_openUTS46") != nullptr &&
         GetProcAddress(icu.get(), "uidna_nameToASCII_UTF8") != nullptr;
}

}  // namespace hx::test
