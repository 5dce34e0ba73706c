#pragma once

// Reference counting of the double's own objects, kept apart from the
// shell's so a fault in one cannot hide the same fault in the other. Every
// live object is counted; the DLL reports the count when it is unloaded.

#include <windows.h>
#include <unknwn.h>

#include <atomic>

inline std::atomic<long> g_live_objects{0};

template <typename I>
struct DoubleObject : I {
  DoubleObject() { ++g_live_objects; }
  virtual ~DoubleObject() { --g_live_objects; }
  DoubleObject(const DoubleObject&) = delete;
  DoubleObject& operator=(const DoubleObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(I))) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  std::atomic<long> refs_{1};
};
