#pragma once

// Where a share meets the system (Windows builds only): the Direct3D 11
// device, the WinRT device made from it, and the activation factories of
// the capture classes. The share takes these as a value so that tests can
// put stand-in capture objects behind them, over Wine's real Direct3D.

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <inspectable.h>

#include <functional>

namespace hx::wgc {

struct WgcPlatform {
  // D3D11CreateDevice with no adapter, BGRA support and feature levels
  // 11_0, 10_1, 10_0 for `driver`.
  std::function<HRESULT(D3D_DRIVER_TYPE driver, ID3D11Device** device, ID3D11DeviceContext** context)> create_device;
  // CreateDirect3D11DeviceFromDXGIDevice; where d3d11.dll lacks it, the
  // failure of looking it up.
  std::function<HRESULT(IDXGIDevice* dxgi, IInspectable** device)> create_winrt_device;
  // RoGetActivationFactory of the named runtime class.
  std::function<HRESULT(const wchar_t* class_name, REFIID iid, void** factory)> activation_factory;
};

// The system's own: d3d11.dll and combase.
WgcPlatform system_wgc_platform();

}  // namespace hx::wgc
