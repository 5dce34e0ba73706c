/*
 * Declares the COM callbacks through which the WebView2 runtime reports back to the shell, and the
 * argument objects that come with many of the events. Completion handlers answer one asynchronous
 * call and take its HRESULT first; event handlers take the sending view and the event's data. The
 * runtime calls the handler interfaces and supplies the argument objects, which a handler reads
 * and, where there are setters, answers. The number after a method is its vtable slot: IUnknown
 * fills 0 to 2, so an interface derived directly from it starts at 3.
 */
#pragma once

// WebView2 interfaces (see webview2_types.h for the rules they follow):
// Completion handlers and the event handlers with their argument objects.

#include "platform/win32/webview2_types.h"
#include "platform/win32/webview2_web_resources.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// clang-format off
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // The HRESULT has to be checked before the pointer is used. The pointer is borrowed for the
  // call, so a handler that keeps it must AddRef, as Win32Host::on_environment does.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) = 0;  // 3
};
// Ties the IID to the type so that __uuidof finds it under GCC. The first three groups are whole
// integers and the last eight values single bytes: this one reads
// 4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d. A wrong digit still compiles, but QueryInterface then no
// longer matches.
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  // Reports how the creation ended. The HRESULT returned by CreateCoreWebView2Controller itself
  // covers only its start, so a caller has to handle both.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Controller*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)

struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  // The argument type is defined only below; its forward declaration in webview2_types.h is enough
  // because just a pointer is passed.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)

struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  // Strings handed out through LPWSTR* are allocated by the runtime, and the caller frees them
  // with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;  // 3
  // Gives the message as JSON text, so a posted string hi arrives as four characters, quotes
  // included.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) = 0;  // 4
  // Fails when the page posted something other than a string, so the HRESULT decides whether the
  // output may be read.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) = 0;  // 5
};
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)

struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  // These arguments offer no deferral, so a decision to cancel must be made before Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)

struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 4
  // A redirect raises the event again under the same navigation id; this flag tells the repeat
  // from the first request.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;  // 8
  // The id links this event to ContentLoading and NavigationCompleted. The getter sits in slot 9
  // here, 4 and 5 there, so the argument types cannot stand in for each other.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 9
};
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)

struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c)

struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL*) = 0;  // 3
  // The enum names only 0 and 14, but its fixed int type can hold whatever other number the
  // runtime reports.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 5
};
__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1)

struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)

struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
  // Setters come before getters in this interface, unlike the Cancel pair above. Regrouping them
  // would swap slots 4 and 5, and a call meant to pass a view in would reach the method that
  // writes one out.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) = 0;  // 5
  // TRUE with no NewWindow set means that no window opens; if it stays FALSE, the runtime opens a
  // window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 8
  // Lets the handler return and answer later. The request stays pending until Complete is called
  // on the deferral.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) = 0;  // 10
};
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)

struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd)

struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE*) = 0;  // 6
  // DEFAULT leaves the decision to the runtime's usual prompt; ALLOW and DENY settle it without
  // one.
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 8
};
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef, 0xff18, 0x4894, 0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10)

struct ICoreWebView2PermissionRequestedEventArgs2 : public ICoreWebView2PermissionRequestedEventArgs {
  // Continues the base's table, which ends at slot 8. The handler is given the base type, so this
  // one is reached through QueryInterface, which fails on a runtime that lacks it.
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;  // 10
};
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventArgs2, 0x74d7127f, 0x9de6, 0x4200, 0x87, 0x34, 0x42, 0xd6, 0xfb, 0x4f, 0xf7, 0x41)

struct ICoreWebView2PermissionRequestedEventArgs3 : public ICoreWebView2PermissionRequestedEventArgs2 {
  // Slots run on through both bases: 3 to 8, then 9 and 10, then 11 and 12. With eight-byte
  // pointers this method lies 88 bytes into the vtable.
  virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL*) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL) = 0;  // 12
};
__CRT_UUID_DECL(ICoreWebView2PermissionRequestedEventArgs3, 0xe61670bc, 0x3dce, 0x4177, 0x86, 0xd2, 0xc6, 0x29, 0xae, 0x3c, 0xb6, 0xac)

struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b)

struct ICoreWebView2ContentLoadingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 4
};
__CRT_UUID_DECL(ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275, 0x9b6b, 0x4901, 0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e)

struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  // Raised only for requests that match a filter registered on the view; adding the handler alone
  // brings no events.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) = 0;  // 4
  // A response set here is served instead of sending the request on; with none set, the request
  // proceeds as usual.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) = 0;  // 7
};
__CRT_UUID_DECL(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  // The string is the id under which the script can be removed again, and it is valid only during
  // the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  // Has the same signature as the handler above, but the string is the script's result as JSON;
  // only the IID keeps the two apart at run time.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)

struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1)

struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
  // The kind decides the recovery: after BROWSER_PROCESS_EXITED the view and controller are
  // unusable and must be created anew, while other kinds can leave them usable.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca)

struct ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
  // The event has no data of its own, hence the plain IUnknown in place of an argument type.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, IUnknown*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2WindowCloseRequestedEventHandler, 0x5c19e9e0, 0x092f, 0x486b, 0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39)

struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {
  // The new title is not passed along; a handler reads it from the sending view.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, IUnknown*) = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2DocumentTitleChangedEventHandler, 0xf5f2b923, 0x953e, 0x4042, 0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4)
// clang-format on

#pragma GCC diagnostic pop
