#include <windows.h>

#include <fmt/format.h>

#include <cstring>

#include "core/paths.h"
#include "core/win_text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/environment_options.h"

namespace hx::win32 {

namespace {

// Out-strings of the interface are the caller's to free with CoTaskMemFree.
HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

HRESULT copy_in(LPCWSTR value, std::wstring& field) {
  field = value != nullptr ? value : L"";
  return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(EnvironmentOptionValues values) : v_(std::move(values)) {}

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
};

}  // namespace

EnvironmentOptionValues shell_environment_options() {
  EnvironmentOptionValues values;
  values.additional_browser_arguments = widen(env_utf8(kAdditionalArgumentsVariable).value_or(""));
  values.language = widen(kBrowserLanguage);
  values.target_compatible_browser_version = widen(version_text(kMinimumBrowserVersion));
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
  const auto entry = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), std::string(kEntryPointName).c_str())));
  if (entry == nullptr) {
    return std::unexpected(fmt::format("GetProcAddress {}: {}", kEntryPointName, win32_error_text(GetLastError())));
  }
  const HRESULT hr = entry(true, runtime.runtime_type, user_data.c_str(), options, done);
  if (FAILED(hr)) return std::unexpected(fmt::format("{}: {}", kEntryPointName, hresult_text(hr)));
  return module;
}

}  // namespace hx::win32
