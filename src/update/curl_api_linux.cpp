/*
 * Opens libcurl at run time, fills a table with the functions transfers call, and initialises the
 * library's global state. The first call of curl_api does this work and keeps the outcome in a
 * static, and later calls hand out a pointer to the same table or a copy of the same error text.
 */
#include "update/curl_api_linux.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace hx::update {

namespace {

template <typename Fn>
bool bind(void* library, const char* name, Fn& out) {
  // The cast takes its type from the table's field, so name and field must belong together; the
  // compiler cannot notice a mix-up.
  out = reinterpret_cast<Fn>(::dlsym(library, name));
  return out != nullptr;
}

std::expected<CurlApi, std::string> load() {
  // Kept open for the rest of the run: transfers may come at any time, and
  // curl's global state must not be unloaded under them.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(fmt::format("libcurl.so.4: {}", why != nullptr ? why : "cannot be loaded"));
  }
  CurlApi api{};
  // The chain stops at the first name that is absent, and a partly filled table is never handed
  // out.
  const bool bound =
      bind(library, "curl_global_init", api.global_init) && bind(library, "curl_easy_init", api.easy_init) &&
      bind(library, "curl_easy_cleanup", api.easy_cleanup) && bind(library, "curl_easy_setopt", api.easy_setopt) &&
      bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
      bind(library, "curl_easy_strerror", api.easy_strerror) && bind(library, "curl_multi_init", api.multi_init) &&
      bind(library, "curl_multi_cleanup", api.multi_cleanup) &&
      bind(library, "curl_multi_add_handle", api.multi_add_handle) &&
      bind(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
      bind(library, "curl_multi_perform", api.multi_perform) && bind(library, "curl_multi_poll", api.multi_poll) &&
      bind(library, "curl_multi_wakeup", api.multi_wakeup) &&
      bind(library, "curl_multi_info_read", api.multi_info_read) &&
      bind(library, "curl_slist_append", api.slist_append) &&
      bind(library, "curl_slist_free_all", api.slist_free_all);
  if (!bound) return std::unexpected("libcurl.so.4 lacks a function the shell needs");
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::unexpected("libcurl cannot initialise");
  return api;
}

}  // namespace

std::expected<const CurlApi*, std::string> curl_api() {
  // Thread-safe once: loaded by the first transfer, kept for the rest.
  static const std::expected<CurlApi, std::string> loaded = load();
  // A failed load is remembered too: it is not tried again until the program restarts.
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace hx::update
