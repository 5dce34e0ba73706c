/*
 * Declares COM interfaces of the WebView2 runtime as abstract structs, so that calls go through
 * the vtables of objects the runtime creates. The number after each method is its vtable slot,
 * counted from 3 because IUnknown's three methods fill slots 0 to 2. Only the order of
 * declarations fixes a slot: inserting, dropping or swapping a method makes later calls in that
 * struct land in the wrong one. Requests and responses lead to header objects, and those to an
 * iterator over name and value pairs.
 */
#pragma once

// WebView2 interfaces (see webview2_types.h for the rules they follow):
// Requests, responses and their headers as WebResourceRequested and
// NavigationStarting hand them over, and the deferral of an event.

#include "platform/win32/webview2_types.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// clang-format off
struct ICoreWebView2WebResourceRequest : public IUnknown {
  // A getter with an LPWSTR* hands out a string that the caller must release with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) = 0;  // 9
};
// Ties the IID to the type so that __uuidof finds it under MinGW; QueryInterface is asked by this
// value, not by the struct's name.
__CRT_UUID_DECL(ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5)

struct ICoreWebView2WebResourceResponse : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int*) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) = 0;  // 9
};
__CRT_UUID_DECL(ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)

struct ICoreWebView2HttpRequestHeaders : public IUnknown {
  // The order differs from the response headers below: GetHeader is slot 3 here and slot 5 there,
  // so neither struct can stand in for the other.
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 8
};
__CRT_UUID_DECL(ICoreWebView2HttpRequestHeaders, 0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60)

struct ICoreWebView2HttpResponseHeaders : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR, LPCWSTR) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) = 0;  // 7
};
__CRT_UUID_DECL(ICoreWebView2HttpResponseHeaders, 0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c)

struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
  // A walk reads pairs while get_HasCurrentHeader gives TRUE and steps with MoveNext, whose BOOL
  // tells whether another header follows.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR*, LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL*) = 0;  // 5
};
__CRT_UUID_DECL(ICoreWebView2HttpHeadersCollectionIterator, 0x0702fc30, 0xf43b, 0x47bb, 0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f)

struct ICoreWebView2Deferral : public IUnknown {
  // An event whose deferral was taken stays pending after its handler returns, until this call.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // 3
};
__CRT_UUID_DECL(ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0)
// clang-format on

#pragma GCC diagnostic pop
