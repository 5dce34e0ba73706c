/*
 * Declares the contract by which a host learns of a download and steers it. A handler registered
 * through add_DownloadStarting receives the view and an arguments object. That object holds the
 * host's choices and leads to the download operation, which reports progress and takes control
 * calls later on. The host implements the handler and the runtime implements the other two, so
 * each side calls through slots the other laid out.
 */
#pragma once

// WebView2 interfaces (see webview2_types.h for the rules they follow):
// the DownloadStarting event of ICoreWebView2_4, its arguments and the
// download they carry.

#include "platform/win32/webview2_types.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// clang-format off
struct ICoreWebView2DownloadStartingEventHandler : public IUnknown {
  // Slots 0 to 2 belong to IUnknown (QueryInterface, AddRef, Release), so the first method of an
  // interface derived directly from it sits in slot 3.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) = 0;  // 3
};
// Binds the GUID to the type so that __uuidof can yield it. QueryInterface compares this value at
// run time, so a wrong digit still compiles and shows up only as a failed query.
__CRT_UUID_DECL(ICoreWebView2DownloadStartingEventHandler, 0xefedc989, 0xc396, 0x41ca, 0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24)

struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR*) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;  // 9
  // A host that must decide after Invoke has returned, for example after asking for a path, takes
  // a deferral here and completes it once the choices are set.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;  // 10
};
__CRT_UUID_DECL(ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21, 0x43e9, 0x4544, 0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60)

struct ICoreWebView2DownloadOperation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*, EventRegistrationToken*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*, EventRegistrationToken*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR*) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR*) = 0;  // 11
  // A 64-bit count, so sizes past 2 GB fit. It is negative when the size is not known in advance,
  // so check it before computing a percentage.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64*) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64*) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR*) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR*) = 0;  // 15
  // The enum behind this pointer lists no enumerators but has a fixed int base, so the caller
  // supplies exactly the four bytes that get written.
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE*) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL*) = 0;  // 21
};
__CRT_UUID_DECL(ICoreWebView2DownloadOperation, 0x3d6b6cf2, 0xafe1, 0x44c7, 0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36)
// clang-format on

#pragma GCC diagnostic pop
