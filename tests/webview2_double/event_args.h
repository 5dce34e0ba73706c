/*
 * Stands in for the browser runtime's side of a WebView2 event in tests: an object is built with
 * the facts of one event, a handler reads them through the COM getters, and what the handler
 * answers stays in public fields. Getters go through two helpers that check the out pointer, so a
 * null one gives E_POINTER. Strings go out as fresh copies the caller must free, and objects with
 * a reference added for the caller. Calls that are not modelled return E_NOTIMPL and leave their
 * out parameters unwritten. Plain fields hold the state with no locking, so an object belongs to
 * one thread at a time.
 */
#pragma once

// The argument objects of the events the double raises, and the string and
// out-parameter helpers they share with it.

#include <windows.h>

#include <cwchar>
#include <string>

#include "com_object_double.h"
#include "platform/win32/webview2.h"

namespace hx_double {

// Converts UTF-8 to UTF-16 in two passes, the first just measuring. The length -1 means the input
// ends at its first NUL, and the count then includes the terminator: "abc" measures 4 and gives a
// string of 3. A failed conversion measures 0 and yields an empty string.
inline std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  // This pass writes n units, one more than size(); the last is a NUL that lands on the string's
  // own terminator. With n equal to 1 the text is empty and there is nothing to convert.
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// Follows the COM rule for returned strings: the memory comes from CoTaskMemAlloc and the caller
// releases it with CoTaskMemFree. The extra element carries the terminator, so "GET" takes 4
// wchar_t. After a failed allocation *out is null.
inline HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, value.c_str(), value.size() + 1);
  return S_OK;
}

// T is deduced from both arguments and the two must agree exactly, since deduction applies no
// conversions. That is why callers write UINT64{1} or cast a null or derived pointer to the
// interface type first. No reference is added here, so a caller handing out a COM pointer does
// that itself.
template <typename T>
inline HRESULT set(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// Shared base for event arguments whose interface has GetDeferral. Refusing it means a handler
// cannot postpone its answer through a deferral; it has to set the fields during the call.
template <typename Args>
struct Deferrable : DoubleObject<Args> {
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
};

// Describes a navigation that is always user initiated, never redirected and always numbered 1.
// The handler's verdict ends up in cancel, which starts as FALSE, so a handler that does nothing
// lets the navigation pass.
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

// `by_user` false: a window a script asked for without the user's gesture
// (window.open from a timer or a frame).
struct NewWindowArgs final : Deferrable<ICoreWebView2NewWindowRequestedEventArgs> {
  NewWindowArgs(std::wstring u, bool by_user) : uri(std::move(u)), user_initiated(by_user ? TRUE : FALSE) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    // Notes that the setter was called, whatever the pointer, null included. The window itself is
    // neither kept nor referenced, which is why get_NewWindow answers null even afterwards.
    given_window = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override { return set(out, static_cast<ICoreWebView2*>(nullptr)); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return set(out, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return set(out, user_initiated); }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  std::wstring uri;
  BOOL user_initiated;
  BOOL handled = FALSE;
  bool given_window = false;
};

// As the runtime's since SavesInProfile came: one object answers for all
// three interfaces, and an answer is kept in the profile unless the host
// says otherwise (later requests of the origin then never reach it).
struct PermissionArgs final : Deferrable<ICoreWebView2PermissionRequestedEventArgs3> {
  // The kind arrives as a plain int and is cast to the enum when read, with no range check.
  PermissionArgs(int k, std::wstring u) : kind(k), uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The third interface derives from the second and that from the first, so one pointer serves
    // for all of them. The two older ids are matched here because the base is instantiated with
    // the newest interface; other ids, and a null out, are left to the base.
    if (out != nullptr && (IsEqualIID(iid, __uuidof(ICoreWebView2PermissionRequestedEventArgs)) ||
                           IsEqualIID(iid, __uuidof(ICoreWebView2PermissionRequestedEventArgs2)))) {
      *out = static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(this);
      // A successful QueryInterface owes the caller a reference, which the caller later releases.
      AddRef();
      return S_OK;
    }
    return Deferrable<ICoreWebView2PermissionRequestedEventArgs3>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return set(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override { return set(out, saves_in_profile); }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value;
    return S_OK;
  }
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
  // DEFAULT means the handler has neither allowed nor denied the request, so a test can tell an
  // untouched request from an explicit answer.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  // Starts as TRUE, so a host that wants its answer to hold for this request alone has to call
  // put_SavesInProfile with FALSE.
  BOOL saves_in_profile = TRUE;
};

// A new document is committed: the old one is gone, and nothing of the new
// one (not even the document-created scripts) has run yet.
struct ContentLoadingArgs final : DoubleObject<ICoreWebView2ContentLoadingEventArgs> {
  // The id comes from whoever builds the object, unlike NavigationArgs with its fixed 1; to tie
  // the two events together, pass 1 here.
  explicit ContentLoadingArgs(UINT64 id) : navigation(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return set(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return set(out, navigation); }
  UINT64 navigation;
};

struct ProcessFailedArgs final : DoubleObject<ICoreWebView2ProcessFailedEventArgs> {
  // The failure kind is taken as an int and handed through the getter's cast unchecked.
  explicit ProcessFailedArgs(int k) : kind(k) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return set(out, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
  }
  int kind;
};

// A web message of the page: the address the runtime names as its sender
// and the string the page posted.
struct WebMessageArgs final : DoubleObject<ICoreWebView2WebMessageReceivedEventArgs> {
  WebMessageArgs(std::wstring s, std::wstring t) : source(std::move(s)), text(std::move(t)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_out(source, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    std::wstring json = L"\"";
    for (wchar_t c : text) {
      // The backslash keeps a quote from ending the literal early and a backslash from starting an
      // escape: the text a"b goes out as "a\"b", outer quotes included.
      if (c == L'"' || c == L'\\') json += L'\\';
      json += c;
    }
    return copy_out(json + L"\"", out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override { return copy_out(text, out); }
  std::wstring source;
  std::wstring text;
};

// A fixed GET request: the address is set at construction, the setters refuse changes, and the
// absent body is reported as a null stream with S_OK.
struct ResourceRequest final : DoubleObject<ICoreWebView2WebResourceRequest> {
  explicit ResourceRequest(std::wstring u) : uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return copy_out(L"GET", out); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override { return set(out, static_cast<IStream*>(nullptr)); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  std::wstring uri;
};

// A response the environment made; the double reads it back for the record.
struct ResourceResponse final : DoubleObject<ICoreWebView2WebResourceResponse> {
  ResourceResponse(IStream* c, int s, std::wstring r, std::wstring h)
      : content(c), status(s), reason(std::move(r)), headers(std::move(h)) {
    // Takes a reference of its own, so the stream outlives the creator's release; the destructor
    // gives it back. A null content is allowed and stands for a response without a body.
    if (content != nullptr) content->AddRef();
  }
  ~ResourceResponse() override {
    if (content != nullptr) content->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (content != nullptr) content->AddRef();
    return set(out, content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return set(out, status); }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
    status = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return copy_out(reason, out); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

  // The whole body, read from the start.
  std::string body() const {
    if (content == nullptr) return "";
    LARGE_INTEGER zero{};
    // The stream and its position are shared with whoever else holds it, so reading has to start
    // with a rewind. The position is left where reading stopped, even though this method is const.
    content->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string out;
    char buf[4096];
    for (;;) {
      ULONG got = 0;
      // At the end of the stream Read still reports success, so a count of zero is what ends the
      // loop. A body of 5000 bytes takes reads of 4096, 904 and 0. A failing read ends it as well,
      // and the bytes gathered so far are returned.
      if (FAILED(content->Read(buf, sizeof buf, &got)) || got == 0) break;
      // Appending by count keeps NUL bytes, so binary bodies survive.
      out.append(buf, got);
    }
    return out;
  }

  IStream* content;
  int status;
  std::wstring reason;
  // Reachable through this field alone, as get_Headers is not implemented.
  std::wstring headers;
};

struct ResourceArgs final : Deferrable<ICoreWebView2WebResourceRequestedEventArgs> {
  // Creates the request and holds it for the life of these arguments; the destructor drops that
  // reference and the one on a response, if set.
  explicit ResourceArgs(std::wstring uri) : request(new ResourceRequest(std::move(uri))) {}
  ~ResourceArgs() override {
    request->Release();
    if (response != nullptr) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request->AddRef();
    return set(out, static_cast<ICoreWebView2WebResourceRequest*>(request));
  }
  // Until put_Response has stored something, this gives null with S_OK.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (response != nullptr) response->AddRef();
    return set(out, response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // The new value is referenced before the old one is released. If the same response is set
    // twice, the opposite order could destroy it before it is stored again. Passing null clears
    // the response.
    if (value != nullptr) value->AddRef();
    if (response != nullptr) response->Release();
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return set(out, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  }
  ResourceRequest* request;
  ICoreWebView2WebResourceResponse* response = nullptr;
};

// A download frozen at its start: no bytes received, no resuming, and subscriptions to progress or
// state changes are refused, so no handler is kept.
struct DownloadOperation final : DoubleObject<ICoreWebView2DownloadOperation> {
  explicit DownloadOperation(std::wstring u) : uri(std::move(u)) {}
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* out) override { return copy_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* out) override { return copy_out(L"application/octet-stream", out); }
  // -1 is how WebView2 reports an unknown total size.
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* out) override { return set(out, INT64{-1}); }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* out) override { return set(out, INT64{0}); }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* out) override { return copy_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return copy_out(L"", out); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override { return set(out, FALSE); }
  std::wstring uri;
};

// A download's start; the double takes no deferral, so a download the
// shell would ask the user about is seen cancelled here.
struct DownloadArgs final : Deferrable<ICoreWebView2DownloadStartingEventArgs> {
  // Holds the operation until the destructor releases it; a handler that keeps the operation
  // longer relies on the reference get_DownloadOperation added.
  explicit DownloadArgs(std::wstring uri) : operation(new DownloadOperation(std::move(uri))) {}
  ~DownloadArgs() override { operation->Release(); }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    operation->AddRef();
    return set(out, static_cast<ICoreWebView2DownloadOperation*>(operation));
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return set(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  // A fixed path that the handler cannot change, as the setter refuses. The operation's own
  // get_ResultFilePath answers with an empty string instead.
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return copy_out(L"C:\\download.bin", out); }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return set(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  DownloadOperation* operation;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
};

}  // namespace hx_double
