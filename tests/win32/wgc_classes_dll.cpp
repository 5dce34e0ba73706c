// The capture session's runtime class as a test prefix registers it, the
// way Wine's combase finds an activatable class (a DllPath under
// HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\<class>): its
// statics say the system supports capture. Only the session's class is
// served, so a share gets as far as Wine lets it: the device step, where
// Wine's d3d11.dll has no CreateDirect3D11DeviceFromDXGIDevice.

#include <windows.h>
#include <activation.h>
#include <winstring.h>

#include <cwchar>

#include "capture_video/wgc_interfaces.h"
#include "core/com_object_win.h"

namespace {

using hx::wgc::IGraphicsCaptureSessionStatics;
using hx::wgc::WinRtBool;

// IInspectable is a base of both interfaces, so it is answered by hand,
// as the factory.
class SessionStatics final : public hx::ComObject<IActivationFactory, IGraphicsCaptureSessionStatics> {
 public:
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
  HRESULT query_other(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, __uuidof(IInspectable))) return E_NOINTERFACE;
    *out = static_cast<IActivationFactory*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING id, IActivationFactory** factory) {
  *factory = nullptr;
  const wchar_t* name = WindowsGetStringRawBuffer(id, nullptr);
  if (name == nullptr || std::wcscmp(name, hx::wgc::kCaptureSessionClass) != 0) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new SessionStatics();
  return S_OK;
}
