/*
 * Declares by hand the COM vtables through which the host talks to WebView2, so declaration order
 * is the binary contract. IUnknown fills slots 0 to 2, which is why each interface deriving
 * directly from it starts at 3, and a derived interface continues its base's count. Moving,
 * dropping or inserting a method would send later calls to the wrong function without a compile
 * error. Control runs from the environment, configured by an options object, to a controller
 * created asynchronously, and from there to the view. Lifetime goes through AddRef and Release,
 * never delete, so the missing virtual destructors are intended.
 */
#pragma once

// WebView2 interfaces (see webview2_types.h for the rules they follow):
// The environment, its options object, the controller that hosts the view in a
// window, and the view's settings.

#include "platform/win32/webview2_types.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// clang-format off
struct ICoreWebView2Environment : public IUnknown {
  // Returns before any controller exists: the handler receives the result later through the
  // calling thread's message loop, so that thread must keep pumping messages. A successful return
  // here means only that creation has started.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) = 0;  // 3
  // The unnamed arguments are the body stream, status code, reason phrase and header block. The
  // two strings share a type, so the compiler will not notice if they are swapped.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) = 0;  // 5
  // The token written here is what the matching remove_ call needs, so it has to be kept for as
  // long as the handler may have to be detached. The other add_ and remove_ pairs work the same
  // way.
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) = 0;  // 7
};
// Ties the IID to the type so that __uuidof works with it. QueryInterface matches on these bytes,
// so a wrong digit makes the lookup fail, or yields a pointer with a different vtable.
__CRT_UUID_DECL(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)

struct ICoreWebView2Environment2 : public ICoreWebView2Environment {
  // The arguments are the URI, method, body stream, headers and resulting request. The slot is 8
  // because the base interface ends at 7.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR, ICoreWebView2WebResourceRequest**) = 0;  // 8
};
__CRT_UUID_DECL(ICoreWebView2Environment2, 0x41f3632b, 0x5ef4, 0x404f, 0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21)

struct ICoreWebView2EnvironmentOptions : public IUnknown {
  // Here the direction is reversed: the options object is passed to the runtime, which calls these
  // getters. A returned string must come from CoTaskMemAlloc, because the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;  // 10
};
__CRT_UUID_DECL(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5)

struct ICoreWebView2EnvironmentOptions4 : public IUnknown {
  // Numbering restarts at 3 because this interface derives from IUnknown, not from
  // ICoreWebView2EnvironmentOptions. An object offering both therefore carries two vtables, and
  // its QueryInterface must return the right one for each IID. The returned array is allocated
  // with CoTaskMemAlloc, and each element carries a reference for the caller to release.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32*, ICoreWebView2CustomSchemeRegistration***) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) = 0;  // 4
};
__CRT_UUID_DECL(ICoreWebView2EnvironmentOptions4, 0xac52d13f, 0x0d38, 0x475a, 0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e)

struct ICoreWebView2CustomSchemeRegistration : public IUnknown {
  // The interface has no setter for the name, so an implementing object has to receive it in some
  // other way, for example at construction.
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) = 0;  // 5
  // Two levels of allocation: the array and each string in it are separate CoTaskMemAlloc blocks,
  // all freed by the caller.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32*, LPWSTR**) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL*) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) = 0;  // 9
};
__CRT_UUID_DECL(ICoreWebView2CustomSchemeRegistration, 0xd60ac92c, 0x37a6, 0x4b26, 0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb)

struct ICoreWebView2Controller : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;  // 5
  // The rectangle is in the parent window's client coordinates and does not follow the parent's
  // size, so the host has to set it again after a resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) = 0;  // 10
  // Applies both values together, avoiding the intermediate layout that separate put_Bounds and
  // put_ZoomFactor calls could cause.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;  // 22
  // Moving the parent window leaves the bounds unchanged, so the view has to be told separately in
  // order to place screen-positioned elements such as popups correctly.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
  // Shuts the view down explicitly instead of waiting for the last reference to go; the controller
  // and its view are not usable afterwards.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 24
  // Hands out a counted reference that the caller must release. This is the last base slot, 25, so
  // ICoreWebView2Controller2 begins at 26.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) = 0;  // 25
};
__CRT_UUID_DECL(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)

struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) = 0;  // 26
  // Alpha may be 0 (transparent) or 255 (opaque); values in between are rejected.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) = 0;  // 27
};
__CRT_UUID_DECL(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab)

struct ICoreWebView2Settings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;  // 3
  // Settings changed after a page has loaded generally take effect at the next navigation, so they
  // are best set before the first one.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;  // 17
  // Governs zooming by the user, such as Ctrl with the wheel; the host can still change the zoom
  // through put_ZoomFactor.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;  // 20
};
__CRT_UUID_DECL(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)

struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
  // Continues at 21 after the base's last slot, 20. An installed runtime may predate a derived
  // interface, so obtain it with QueryInterface and check the result rather than casting.
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) = 0;  // 22
};
__CRT_UUID_DECL(ICoreWebView2Settings2, 0xee9a0f68, 0xf46c, 0x4e32, 0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a)

struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) = 0;  // 23
  // Turning this off disables browser shortcuts such as reload and find, while editing keys such
  // as copy and paste keep working.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;  // 24
};
__CRT_UUID_DECL(ICoreWebView2Settings3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba)
// clang-format on

#pragma GCC diagnostic pop
