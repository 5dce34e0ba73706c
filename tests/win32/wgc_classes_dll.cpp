// The capture session's runtime class as a test prefix registers it, the
// way Wine's combase finds an activatable class (a DllPath under
// HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\<class>): its
// statics say the system supports capture. Only the session's class is
// served, so a share gets as far as Wine lets it: the device step, where
// Wine's d3d11.dll has no CreateDirect3D11DeviceFromDXGIDevice.

#include <windows.h>
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <cwchar>

#include "capture_video/wgc_interfaces.h"

namespace {

using hx::wgc::IGraphicsCaptureSessionStatics;
using hx::wgc::WinRtBool;

class SessionStatics final : public IActivationFactory, public IGraphicsCaptureSessionStatics {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable)) ||
        IsEqualIID(iid, __uuidof(IActivationFactory))) {
      *out = static_cast<IActivationFactory*>(this);
    } else if (IsEqualIID(iid, __uuidof(IGraphicsCaptureSessionStatics))) {
      *out = static_cast<IGraphicsCaptureSessionStatics*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSupported(WinRtBool* result) override {
    *result = 1;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING id, IActivationFactory** factory) {
  *factory = nullptr;
  const wchar_t* name = WindowsGetStringRawBuffer(id, nullptr);
  if (name == nullptr || std::wcscmp(name, hx::wgc::kCaptureSessionClass) != 0) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new SessionStatics();
  return S_OK;
}
