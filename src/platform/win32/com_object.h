#pragma once

// Our own COM objects: reference counting and QueryInterface over the
// interfaces an object implements, and handlers that forward Invoke to a
// function. The runtime asks our handlers for their interface through
// QueryInterface before it calls them, so that must be real.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "core/com_ptr.h"
#include "core/guard.h"

namespace hx::win32 {

// COM interfaces have no virtual destructor (one would add vtable slots);
// the object's own destructor is virtual and only Release deletes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IUnknown))) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)(find<First>(iid, out) || ... || find<Rest>(iid, out));
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;  // the last reference owns the object
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  template <typename I>
  bool find(REFIID iid, void** out) {
    if (!IsEqualIID(iid, __uuidof(I))) return false;
    *out = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{1};
};

#pragma GCC diagnostic pop

// A new object of type T, owned by the returned pointer (its first
// reference).
template <typename Interface, typename T, typename... Args>
ComPtr<Interface> make_com(Args&&... args) {
  return ComPtr<Interface>(new T(std::forward<Args>(args)...));
}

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
