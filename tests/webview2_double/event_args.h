#pragma once

// The argument objects of the events the double raises, and the string and
// out-parameter helpers they share with it.

#include <windows.h>

#include <cwchar>
#include <string>

#include "com_object_double.h"
#include "platform/win32/webview2.h"

namespace hx_double {

inline std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

inline HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, value.c_str(), value.size() + 1);
  return S_OK;
}

template <typename T>
inline HRESULT set(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

template <typename Args>
struct Deferrable : DoubleObject<Args> {
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
};

struct NavigationArgs final : DoubleObject<ICoreWebView2NavigationStartingEventArgs> {
  explicit NavigationArgs(std::wstring u) : uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return set(out, TRUE); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return set(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return set(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return set(out, UINT64{1}); }
  std::wstring uri;
  BOOL cancel = FALSE;
};

struct NewWindowArgs final : Deferrable<ICoreWebView2NewWindowRequestedEventArgs> {
  explicit NewWindowArgs(std::wstring u) : uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    given_window = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override { return set(out, static_cast<ICoreWebView2*>(nullptr)); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return set(out, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return set(out, TRUE); }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  std::wstring uri;
  BOOL handled = FALSE;
  bool given_window = false;
};

struct PermissionArgs final : Deferrable<ICoreWebView2PermissionRequestedEventArgs> {
  PermissionArgs(int k, std::wstring u) : kind(k), uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    return set(out, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind));
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return set(out, TRUE); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override { return set(out, state); }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  int kind;
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

struct ProcessFailedArgs final : DoubleObject<ICoreWebView2ProcessFailedEventArgs> {
  explicit ProcessFailedArgs(int k) : kind(k) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return set(out, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
  }
  int kind;
};

}  // namespace hx_double
