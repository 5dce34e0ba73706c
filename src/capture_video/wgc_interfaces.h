#pragma once

// The Windows.Graphics.Capture and Direct3D 11 interop interfaces a share
// uses, declared here: the MinGW headers of this build have none of them.
// Methods sit in exact vtable order, unused ones included, since a missing
// method would shift every later slot; tests/unit checks every slot and IID
// against the reference table in tests/fixtures. A versioned interface
// (Session2, Session3, Session5) is a separate COM interface reached through
// QueryInterface, never an extension of the first one.
//
// ABI points that a hand declaration gets wrong easily: every method returns
// an HRESULT and hands values back through its last pointer (never a struct
// by value); the 8-byte SizeInt32, TimeSpan and EventRegistrationToken go in
// by value; the WinRT `boolean` is one byte; a delegate derives from
// IUnknown, so its Invoke is slot 3.

#include <windows.h>
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>
#include <unknwn.h>

#include <cstdint>

// COM interfaces have no virtual destructor (one would add vtable slots).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace hx::wgc {

struct SizeInt32 {
  INT32 Width;
  INT32 Height;
};

// In 100-nanosecond units.
struct TimeSpan {
  INT64 Duration;
};

struct Direct3DMultisampleDescription {
  INT32 Count;
  INT32 Quality;
};

struct Direct3DSurfaceDescription {
  INT32 Width;
  INT32 Height;
  INT32 Format;  // DirectXPixelFormat
  Direct3DMultisampleDescription MultisampleDescription;
};

// Numbered as DXGI_FORMAT.
enum class DirectXPixelFormat : INT32 {
  kB8G8R8A8UIntNormalized = 87,
};

// The WinRT `boolean`: one byte, not the four of BOOL.
using WinRtBool = unsigned char;

struct IDirect3DDevice;
struct IDirect3DSurface;
struct IDirect3D11CaptureFrame;
struct IDirect3D11CaptureFramePool;
struct IGraphicsCaptureItem;
struct IGraphicsCaptureSession;
struct IDispatcherQueue;  // never used, only named by a slot

// clang-format off
struct IClosable : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 6
};

struct IDirect3DDevice : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Trim() = 0;  // 6
};

struct IDirect3DSurface : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Description(Direct3DSurfaceDescription* value) = 0;  // 6
};

// On a WinRT device or surface: the DXGI / Direct3D 11 object behind it.
struct IDirect3DDxgiInterfaceAccess : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) = 0;  // 3
};

// TypedEventHandler<GraphicsCaptureItem, IInspectable>.
struct IGraphicsCaptureItemClosedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IGraphicsCaptureItem* sender, IInspectable* args) = 0;  // 3
};

// TypedEventHandler<Direct3D11CaptureFramePool, IInspectable>.
struct IFramePoolFrameArrivedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IDirect3D11CaptureFramePool* sender, IInspectable* args) = 0;  // 3
};

struct IGraphicsCaptureItemInterop : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;  // 4
};

struct IGraphicsCaptureItem : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE add_Closed(IGraphicsCaptureItemClosedHandler* handler,
                                               EventRegistrationToken* token) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;  // 9
};

struct IDirect3D11CaptureFramePoolStatics2 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat pixel_format,
                                                       INT32 buffers, SizeInt32 size,
                                                       IDirect3D11CaptureFramePool** result) = 0;  // 6
};

struct IDirect3D11CaptureFramePool : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, DirectXPixelFormat pixel_format, INT32 buffers,
                                             SizeInt32 size) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IFramePoolFrameArrivedHandler* handler,
                                                     EventRegistrationToken* token) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                         IGraphicsCaptureSession** result) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IDispatcherQueue** value) = 0;  // 11
};

struct IDirect3D11CaptureFrame : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;  // 8
};

struct IGraphicsCaptureSession : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;  // 6
};

// Windows 10 2004.
struct IGraphicsCaptureSession2 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(WinRtBool* value) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(WinRtBool value) = 0;  // 7
};

// Build 20348.
struct IGraphicsCaptureSession3 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(WinRtBool* value) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(WinRtBool value) = 0;  // 7
};

// Windows 11 24H2.
struct IGraphicsCaptureSession5 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MinUpdateInterval(TimeSpan* value) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE put_MinUpdateInterval(TimeSpan value) = 0;  // 7
};

struct IGraphicsCaptureSessionStatics : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE IsSupported(WinRtBool* result) = 0;  // 6
};
// clang-format on

// The runtime classes whose activation factories are asked.
inline constexpr wchar_t kCaptureItemClass[] = L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr wchar_t kFramePoolClass[] = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";
inline constexpr wchar_t kCaptureSessionClass[] = L"Windows.Graphics.Capture.GraphicsCaptureSession";

}  // namespace hx::wgc

// clang-format off
__CRT_UUID_DECL(hx::wgc::IClosable, 0x30d5a829, 0x7fa4, 0x4026, 0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e)
__CRT_UUID_DECL(hx::wgc::IDirect3DDevice, 0xa37624ab, 0x8d5f, 0x4650, 0x9d, 0x3e, 0x9e, 0xae, 0x3d, 0x9b, 0xc6, 0x70)
__CRT_UUID_DECL(hx::wgc::IDirect3DSurface, 0x0bf4a146, 0x13c1, 0x4694, 0xbe, 0xe3, 0x7a, 0xbf, 0x15, 0xea, 0xf5, 0x86)
__CRT_UUID_DECL(hx::wgc::IDirect3DDxgiInterfaceAccess, 0xa9b3d012, 0x3df2, 0x4ee3, 0xb8, 0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureItemClosedHandler, 0xe9c610c0, 0xa68c, 0x5bd9, 0x80, 0x21, 0x85, 0x89, 0x34, 0x6e, 0xee, 0xe2)
__CRT_UUID_DECL(hx::wgc::IFramePoolFrameArrivedHandler, 0x51a947f7, 0x79cf, 0x5a3e, 0xa3, 0xa5, 0x12, 0x89, 0xcf, 0xa6, 0xdf, 0xe8)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureItemInterop, 0x3628e81b, 0x3cac, 0x4c60, 0xb7, 0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureItem, 0x79c3f95b, 0x31f7, 0x4ec2, 0xa4, 0x64, 0x63, 0x2e, 0xf5, 0xd3, 0x07, 0x60)
__CRT_UUID_DECL(hx::wgc::IDirect3D11CaptureFramePoolStatics2, 0x589b103f, 0x6bbc, 0x5df5, 0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5)
__CRT_UUID_DECL(hx::wgc::IDirect3D11CaptureFramePool, 0x24eb6d22, 0x1975, 0x422e, 0x82, 0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24)
__CRT_UUID_DECL(hx::wgc::IDirect3D11CaptureFrame, 0xfa50c623, 0x38da, 0x4b32, 0xac, 0xf3, 0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureSession, 0x814e42a9, 0xf70f, 0x4ad7, 0x93, 0x9b, 0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureSession2, 0x2c39ae40, 0x7d2e, 0x5044, 0x80, 0x4e, 0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureSession3, 0xf2cdd966, 0x22ae, 0x5ea1, 0x95, 0x96, 0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureSession5, 0x67c0ea62, 0x1f85, 0x5061, 0x92, 0x5a, 0x23, 0x9b, 0xe0, 0xac, 0x09, 0xcb)
__CRT_UUID_DECL(hx::wgc::IGraphicsCaptureSessionStatics, 0x2224a540, 0x5974, 0x49aa, 0xb2, 0x32, 0x08, 0x82, 0x53, 0x6f, 0x4c, 0xb5)
// clang-format on

#pragma GCC diagnostic pop
