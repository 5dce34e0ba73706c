#pragma once

// Reference counting of the double's own objects, kept apart from the
// shell's so a fault in one cannot hide the same fault in the other. Every
// live object is counted; the DLL reports the count when it is unloaded.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>

inline std::atomic<long> g_live_objects{0};

// Which objects are alive, so a count left at the end names its kinds.
struct LiveObject {
  LiveObject() {
    std::lock_guard lock(mutex());
    all().insert(this);
  }
  virtual ~LiveObject() {
    std::lock_guard lock(mutex());
    all().erase(this);
  }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<LiveObject*>& all() {
    static std::set<LiveObject*> s;
    return s;
  }
  // The kinds of the objects alive now, joined by blanks.
  static std::string kinds() {
    std::lock_guard lock(mutex());
    std::string out;
    for (const LiveObject* o : all()) out += std::string(out.empty() ? "" : " ") + typeid(*o).name();
    return out;
  }
};

template <typename I>
struct DoubleObject : I, LiveObject {
  DoubleObject() { ++g_live_objects; }
  ~DoubleObject() override { --g_live_objects; }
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
