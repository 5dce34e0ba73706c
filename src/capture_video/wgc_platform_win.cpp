#include "capture_video/wgc_platform.h"

#include <roapi.h>

#include <array>

#include "capture_video/wgc_winrt.h"

namespace hx::wgc {

namespace {

using CreateWinRtDevice = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);

// Looked up at run time: a d3d11.dll without the export (Wine's) then
// fails this one step with a message instead of the whole program at load
// or at the call.
CreateWinRtDevice winrt_device_export() {
  HMODULE d3d11 = GetModuleHandleW(L"d3d11.dll");
  if (d3d11 == nullptr) return nullptr;
  return reinterpret_cast<CreateWinRtDevice>(
      reinterpret_cast<void*>(GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice")));
}

}  // namespace

WgcPlatform system_wgc_platform() {
  WgcPlatform p;
  p.create_device = [](D3D_DRIVER_TYPE driver, ID3D11Device** device, ID3D11DeviceContext** context) {
    const std::array<D3D_FEATURE_LEVEL, 3> levels{D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                  D3D_FEATURE_LEVEL_10_0};
    return D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels.data(),
                             static_cast<UINT>(levels.size()), D3D11_SDK_VERSION, device, nullptr, context);
  };
  p.create_winrt_device = [](IDXGIDevice* dxgi, IInspectable** device) -> HRESULT {
    // d3d11.dll is loaded: the device was made through it.
    CreateWinRtDevice create = winrt_device_export();
    if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(dxgi, device);
  };
  p.activation_factory = [](const wchar_t* class_name, REFIID iid, void** factory) -> HRESULT {
    HStringRef name(class_name);
    if (FAILED(name.result())) return name.result();
    return RoGetActivationFactory(name.get(), iid, factory);
  };
  return p;
}

}  // namespace hx::wgc
