/*
 * Gathers the settings for a browser environment, wraps them in a COM object the runtime can
 * query, and starts the environment's creation through the runtime's entry DLL. Plain values come
 * from shell_environment_options, make_environment_options moves them into the object, and
 * start_environment passes that object to the DLL's exported function together with the completion
 * handler. The object's getters hand out copies in CoTaskMemAlloc memory and its setters overwrite
 * what it holds, so neither side keeps a pointer into the other's strings. Scheme registrations
 * are COM objects of their own and are shared by reference count instead.
 */
#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/child_environment.h"
#include "core/paths.h"
#include "core/trusted_pages.h"
#include "core/url.h"
#include "core/win_text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/environment_options.h"

namespace hx::win32 {

namespace {

// Out-strings of the interface are the caller's to free with CoTaskMemFree.
HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // One more character than size() makes room for the terminator that c_str() supplies: "en" takes
  // (2 + 1) * 2 = 6 bytes. An empty value still allocates 2 bytes, so success gives the caller a
  // real string to free, not null.
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

HRESULT copy_in(LPCWSTR value, std::wstring& field) {
  // A std::wstring must not be assigned from a null pointer, so null is stored as the empty string
  // and reads back as one.
  field = value != nullptr ? value : L"";
  return S_OK;
}

// The shell's own scheme as the runtime must know it before it raises
// resource requests for it: secure, with a host (so "halvex://app" is an
// origin of its own), reachable from the service's pages.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(CustomScheme scheme) : s_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override { return copy_out(s_.name, out); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override { return flag_out(s_.secure, out); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    // BOOL is an int and any nonzero value means true: 5 is stored as true and reads back as TRUE,
    // which is 1.
    s_.secure = value != FALSE;
    return S_OK;
  }
  // The array and each string in it are separate CoTaskMemAlloc blocks, all passed to the caller.
  // At least one slot is requested, so an empty list yields a non-null array with a count of 0;
  // that slot is never filled, and readers must go by the count.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** out) override {
    if (count == nullptr || out == nullptr) return E_POINTER;
    *count = 0;
    *out = static_cast<LPWSTR*>(CoTaskMemAlloc(std::max<std::size_t>(1, s_.allowed_origins.size()) * sizeof(LPWSTR)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    for (const auto& origin : s_.allowed_origins) {
      // The count doubles as the index and goes up only after the copy succeeded, so it never
      // covers an unset slot.
      if (HRESULT hr = copy_out(origin, &(*out)[*count]); FAILED(hr)) return hr;
      ++*count;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // A null array is accepted with a count of 0, which empties the list.
    if (count > 0 && origins == nullptr) return E_POINTER;
    s_.allowed_origins.clear();
    // A null entry becomes an empty string, so the list keeps as many entries as the caller
    // passed.
    for (UINT32 i = 0; i < count; ++i) s_.allowed_origins.emplace_back(origins[i] != nullptr ? origins[i] : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override { return flag_out(s_.has_authority, out); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    s_.has_authority = value != FALSE;
    return S_OK;
  }

 private:
  static HRESULT flag_out(bool value, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
  }

  CustomScheme s_;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  explicit EnvironmentOptions(EnvironmentOptionValues values) : v_(std::move(values)) {
    for (auto& scheme : v_.custom_schemes) {
      // This is the only place v_.custom_schemes is read; from here on the registration methods
      // work on schemes_ alone.
      schemes_.push_back(make_com<ICoreWebView2CustomSchemeRegistration, SchemeRegistration>(scheme));
    }
  }

  // The runtime owns the array and a reference to each registration.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    if (count == nullptr || out == nullptr) return E_POINTER;
    *count = 0;
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(std::max<std::size_t>(1, schemes_.size()) * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    for (const auto& scheme : schemes_) {
      // get() yields a bare pointer, so the caller's reference is counted by hand. Without it, the
      // caller's Release would take away the reference schemes_ relies on.
      scheme->AddRef();
      (*out)[(*count)++] = scheme.get();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** schemes) override {
    if (count > 0 && schemes == nullptr) return E_POINTER;
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) {
      // Null entries are dropped, so three pointers with one null among them leave two
      // registrations.
      if (schemes[i] == nullptr) continue;
      // Pointers passed in remain the caller's, so the stored one needs a reference of its own.
      schemes[i]->AddRef();
      schemes_.emplace_back(schemes[i]);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    return copy_out(v_.additional_browser_arguments, out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return copy_in(value, v_.additional_browser_arguments);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return copy_out(v_.language, out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return copy_in(value, v_.language); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return copy_out(v_.target_compatible_browser_version, out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return copy_in(value, v_.target_compatible_browser_version);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = v_.single_sign_on ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    v_.single_sign_on = value != FALSE;
    return S_OK;
  }

 private:
  EnvironmentOptionValues v_;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

EnvironmentOptionValues shell_environment_options() {
  EnvironmentOptionValues values;
  // The variable is read at each call, and no value counts as no arguments. A change made
  // afterwards does not reach options already built.
  values.additional_browser_arguments = widen(shell_variable(kAdditionalArgumentsVariable).value_or(""));
  values.language = widen(kBrowserLanguage);
  values.target_compatible_browser_version = widen(version_text(kMinimumBrowserVersion));
  return values;
}

EnvironmentOptionValues shell_environment_options(const Config& config) {
  EnvironmentOptionValues values = shell_environment_options();
  auto local = parse_url(config.access.local_origin);
  if (local && local->scheme != "http" && local->scheme != "https") {
    CustomScheme scheme;
    scheme.name = widen(local->scheme);
    for (const auto& name : config.service_hosts) {
      scheme.allowed_origins.push_back(widen(page_origin("https://" + name + "/")));
    }
    values.custom_schemes.push_back(std::move(scheme));
  }
  return values;
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values) {
  return make_com<ICoreWebView2EnvironmentOptions, EnvironmentOptions>(std::move(values));
}

std::expected<ScopedModule, std::string> start_environment(
    const FoundRuntime& runtime, const std::filesystem::path& user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // The DLL's own dependencies sit beside it, so they are searched there.
  ScopedModule module(LoadLibraryExW(runtime.entry_dll.c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (!module) {
    return std::unexpected(fmt::format("LoadLibraryExW {}: {}", narrow(runtime.entry_dll.native()),
                                       win32_error_text(GetLastError())));
  }
  // GetProcAddress needs a terminated string, which the temporary std::string provides; it lives
  // until the end of this statement, long enough for the lookup.
  const auto entry = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), std::string(kEntryPointName).c_str())));
  if (entry == nullptr) {
    return std::unexpected(fmt::format("GetProcAddress {}: {}", kEntryPointName, win32_error_text(GetLastError())));
  }
  const HRESULT hr = entry(true, runtime.runtime_type, user_data.c_str(), options, done);
  // Success here means only that creation has begun; its outcome goes to `done`. On failure
  // `module` goes out of scope instead of being handed to the caller.
  if (FAILED(hr)) return std::unexpected(fmt::format("{}: {}", kEntryPointName, hresult_text(hr)));
  return module;
}

}  // namespace hx::win32
