#pragma once

// Handlers that forward Invoke to a function, over our own COM objects. The
// runtime asks our handlers for their interface through QueryInterface
// before it calls them, so that must be real.

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <utility>

#include "core/com_object_win.h"
#include "core/com_ptr.h"
#include "core/guard.h"

namespace hx::win32 {

using hx::ComObject;
using hx::make_com;

// A handler interface (one Invoke method) whose Invoke runs `fn`. A throw
// from `fn` is a broken invariant: nothing may unwind into the runtime.
template <typename Handler, typename Invoke = decltype(&Handler::Invoke)>
class Callback;

template <typename Handler, typename Class, typename... Args>
class Callback<Handler, HRESULT (Class::*)(Args...)> final : public ComObject<Handler> {
 public:
  using Fn = std::function<HRESULT(Args...)>;
  explicit Callback(Fn fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return run_guarded("a WebView2 callback", [&] { return fn_(args...); });
  }

 private:
  Fn fn_;
};

template <typename Handler>
ComPtr<Handler> make_callback(typename Callback<Handler>::Fn fn) {
  return make_com<Handler, Callback<Handler>>(std::move(fn));
}

}  // namespace hx::win32
