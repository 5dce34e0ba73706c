#pragma once

// Our own COM objects (Windows builds only): reference counting and
// QueryInterface over the interfaces an object implements. Here rather than
// with the window layer because capture and sound hand their own handlers
// to the system too.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <utility>

#include "core/com_ptr.h"

namespace hx {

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
    if (*out == nullptr) return query_other(iid, out);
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

  // An interface none of the bases is: an object that answers one more
  // (a base shared by two of them, an aggregated object's) does so here,
  // with the reference its answer carries.
  virtual HRESULT query_other(REFIID, void**) { return E_NOINTERFACE; }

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

}  // namespace hx
