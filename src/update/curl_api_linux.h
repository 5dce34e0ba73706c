#pragma once

// libcurl, opened the first time a transfer needs it: the shell starts
// without it and without what it pulls in (OpenSSL, GnuTLS, LDAP, SASL,
// SSH, Kerberos), which cost start-up time and memory in every run while
// only update checks and downloads use them.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace hx::update {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// The library, loaded and globally initialised once, or why it could not
// be. Any thread.
std::expected<const CurlApi*, std::string> curl_api();

}  // namespace hx::update
