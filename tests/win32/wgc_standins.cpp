/*
 * Plays a scripted Windows capture system, so that the share's code can be driven step by step
 * while its Direct3D device still comes from the system's own hook. standin_platform supplies the
 * entry hooks; its factories lead to an item and a frame pool, and the pool makes the session and
 * the frames. These objects share one WgcScript by reference: it decides their results, and most
 * calls leave a line in its list for a test to compare. The script must therefore outlive every
 * object and hook made from it. Frames are pulled, one script step for each TryGetNextFrame, and
 * an exhausted script raises the stop flag, which lets a capture loop end.
 */
#include "wgc_standins.h"

#include <objidl.h>

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "platform/win32/com_object.h"

namespace hx::test {

using namespace hx::wgc;
using win32::ComObject;

// Returns a copy made under the lock, so a test can look through the list while another thread is
// still recording.
std::vector<std::string> WgcScript::calls() {
  std::lock_guard lock(mutex);
  return calls_;
}

// Takes the same lock as calls(), since calls may come from the share's thread while a test reads.
// The lock covers the list and not the script's other fields, such as the steps.
void WgcScript::record(std::string call) {
  std::lock_guard lock(mutex);
  calls_.push_back(std::move(call));
}

// Builds the picture the frame's texture is filled with: rows packed without padding, four bytes a
// pixel in the order blue, green, red, alpha. A test can call it to get the exact bytes to expect.
// A zero width or height gives an empty vector.
std::vector<std::uint8_t> standin_pixels(const StandinFrame& frame) {
  const std::size_t w = frame.texture.width;
  const std::size_t h = frame.texture.height;
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(y * w + x) * 4];
      if (frame.gradient) {
        // Blue runs from 0 at the left edge to 255 at the right: with w = 5, x = 2 gives 2 * 255 /
        // 4 = 127. A width of 1 divides by 1 instead of 0, and the single column is 0. Green does
        // the same from top to bottom.
        p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
        p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
        // Red differs between neighbouring pixels, so shifted or swapped rows show up: x = 5, y =
        // 3 gives 6. The mask keeps the low eight bits, so the pattern repeats in pictures wider
        // or higher than 256.
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      } else {
        p[0] = frame.blue;
        p[1] = frame.green;
        p[2] = frame.red;
      }
      p[3] = 0xFF;
    }
  }
  return pixels;
}

namespace {

// The three IInspectable methods, with fixed answers. One override serves every IInspectable base
// a class inherits through its interfaces, so each class uses the macro once. StandinItemInterop
// goes without it, because its interface derives straight from IUnknown.
#define HX_INSPECTABLE_STUBS                                                                  \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {                     \
    *count = 0;                                                                              \
    *iids = nullptr;                                                                         \
    return S_OK;                                                                             \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {                    \
    *name = nullptr;                                                                         \
    return E_NOTIMPL;                                                                        \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {                      \
    *level = BaseTrust;                                                                      \
    return S_OK;                                                                             \
  }

std::string size_text(SizeInt32 s) { return fmt::format("{}x{}", s.Width, s.Height); }

// The WinRT wrapper around a DXGI device. It owns one reference to the device and gives the way
// back to it through GetInterface, which is how CreateFreeThreaded reaches the Direct3D device
// behind it.
class StandinDevice final : public ComObject<IDirect3DDevice, IClosable, IDirect3DDxgiInterfaceAccess> {
 public:
  explicit StandinDevice(ComPtr<IDXGIDevice> dxgi) : dxgi_(std::move(dxgi)) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE Trim() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  // The query goes to the wrapped device and not to this object, so a caller can ask for
  // ID3D11Device here: a Direct3D 11 device answers for both its DXGI and its D3D11 interfaces.
  HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) override { return dxgi_->QueryInterface(iid, p); }

 private:
  ComPtr<IDXGIDevice> dxgi_;
};

// The WinRT face of a frame's texture. It holds its own reference, so the texture stays alive even
// if the frame object is released first.
class StandinSurface final : public ComObject<IDirect3DSurface, IClosable, IDirect3DDxgiInterfaceAccess> {
 public:
  explicit StandinSurface(ComPtr<ID3D11Texture2D> texture) : texture_(std::move(texture)) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE get_Description(Direct3DSurfaceDescription* value) override {
    // The size is read from the texture itself, which may differ from the content size the frame
    // reports.
    D3D11_TEXTURE2D_DESC desc{};
    texture_->GetDesc(&desc);
    *value = {static_cast<INT32>(desc.Width), static_cast<INT32>(desc.Height), static_cast<INT32>(desc.Format), {1, 0}};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) override { return texture_->QueryInterface(iid, p); }

 private:
  ComPtr<ID3D11Texture2D> texture_;
};

// A surface that cannot say what is behind it.
class PlainSurface final : public ComObject<IDirect3DSurface, IClosable> {
 public:
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE get_Description(Direct3DSurfaceDescription* value) override {
    *value = {};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

// A WinRT object that is no Direct3D device.
class PlainInspectable final : public ComObject<IClosable> {
 public:
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

// One delivered frame. What it needs from the step is copied in, because the step is a local of
// TryGetNextFrame and is gone once that call returns.
class StandinFrameObject final : public ComObject<IDirect3D11CaptureFrame, IClosable> {
 public:
  StandinFrameObject(WgcScript& script, ComPtr<ID3D11Texture2D> texture, const StandinFrame& frame)
      : script_(script), texture_(std::move(texture)), content_(frame.content), surface_result_(frame.surface_result),
        surface_dxgi_(frame.surface_dxgi) {
    // frames_open rises here and falls only in Close, not on release, so a frame dropped without
    // Close leaves the count above zero for a test to notice. frames_made never falls.
    ++script_.frames_open;
    ++script_.frames_made;
  }
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) override {
    *value = nullptr;
    // A scripted failure comes before the choice of surface, and the caller's pointer is already
    // null by then.
    if (FAILED(surface_result_)) return surface_result_;
    if (!surface_dxgi_) {
      *value = new PlainSurface();
      return S_OK;
    }
    // ComPtr takes over a reference without adding one, so the surface's share must be added
    // first. Without this line the texture would be released once too often.
    texture_->AddRef();
    *value = new StandinSurface(ComPtr<ID3D11Texture2D>(texture_.get()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) override {
    value->Duration = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) override {
    // A step without a content size makes this query fail, while the frame and its surface can
    // still be had.
    if (!content_) return E_FAIL;
    *value = {static_cast<INT32>(content_->width), static_cast<INT32>(content_->height)};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // A second Close must not lower the count again, or it would hide another frame that was left
    // open.
    if (!closed_) {
      closed_ = true;
      --script_.frames_open;
    }
    return S_OK;
  }

 private:
  WgcScript& script_;
  ComPtr<ID3D11Texture2D> texture_;
  std::optional<FrameSize> content_;
  HRESULT surface_result_;
  bool surface_dxgi_;
  bool closed_ = false;
};

// A session with the later option interfaces. The setters only record their value, and the getters
// return constants whatever was set, so a test checks options through the recorded calls.
class StandinSession final : public ComObject<IGraphicsCaptureSession, IClosable, IGraphicsCaptureSession2,
                                              IGraphicsCaptureSession3, IGraphicsCaptureSession5> {
 public:
  explicit StandinSession(WgcScript& script) : script_(script) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE StartCapture() override {
    // Recorded before the result is chosen, so a start that fails by script still appears in the
    // list.
    script_.record("StartCapture");
    return script_.start_result;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    script_.record("session Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(WinRtBool* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(WinRtBool value) override {
    script_.record(fmt::format("IsCursorCaptureEnabled {}", static_cast<int>(value)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBorderRequired(WinRtBool* value) override {
    *value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsBorderRequired(WinRtBool value) override {
    script_.record(fmt::format("IsBorderRequired {}", static_cast<int>(value)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MinUpdateInterval(TimeSpan* value) override {
    value->Duration = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MinUpdateInterval(TimeSpan value) override {
    script_.record(fmt::format("MinUpdateInterval {}", value.Duration));
    return S_OK;
  }

 private:
  WgcScript& script_;
};

// A session of a system before 2004: none of the later interfaces.
class PlainSession final : public ComObject<IGraphicsCaptureSession, IClosable> {
 public:
  explicit PlainSession(WgcScript& script) : script_(script) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE StartCapture() override {
    script_.record("StartCapture");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    script_.record("session Close");
    return S_OK;
  }

 private:
  WgcScript& script_;
};

// Feeds the share from the script's steps and creates the session. It keeps the Direct3D device
// the textures are made on; Recreate records its arguments and returns the scripted result but
// changes neither that device nor the frame sizes, which come from each step.
class StandinPool final : public ComObject<IDirect3D11CaptureFramePool, IClosable> {
 public:
  StandinPool(WgcScript& script, ComPtr<ID3D11Device> device) : script_(script), device_(std::move(device)) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, DirectXPixelFormat format, INT32 buffers,
                                     SizeInt32 size) override {
    script_.record(fmt::format("Recreate {} buffers={} format={} device={}", size_text(size), buffers,
                               static_cast<int>(format), device != nullptr ? 1 : 0));
    return script_.recreate_result;
  }
  HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) override {
    *result = nullptr;
    // Running out of steps is a success with no frame, together with the stop flag, so a polling
    // loop ends by itself instead of waiting for frames that will not come.
    if (script_.steps.empty()) {
      script_.stop->store(true);
      return S_OK;
    }
    // Copied before pop_front, which destroys the element; the rest of the call still reads it.
    const StandinStep step = script_.steps.front();
    script_.steps.pop_front();
    // The clock moves before the frame is handed out, so the share sees the frame at the advanced
    // time. A step with no frame still moves it, which plays a quiet stretch.
    script_.clock->advance(step.advance_us);
    // The flag does not cut the step short: a step that sets stop and has a frame still delivers
    // that frame, as if the stop came while it was on its way.
    if (step.set_stop) script_.stop->store(true);
    if (step.close_item && script_.closed_handler != nullptr) {
      // As the system does: from a thread of its own.
      std::thread([handler = script_.closed_handler] { (void)handler->Invoke(nullptr, nullptr); }).join();
    }
    // Success with a null frame is how the pool says that nothing is waiting, so this is no error
    // for the caller.
    if (!step.frame) return S_OK;
    auto texture = make_texture(*step.frame);
    if (!texture) return E_OUTOFMEMORY;
    *result = new StandinFrameObject(script_, std::move(texture), *step.frame);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameArrived(IFramePoolFrameArrivedHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item, IGraphicsCaptureSession** result) override {
    script_.record(fmt::format("CreateCaptureSession item={}", item != nullptr ? 1 : 0));
    if (FAILED(script_.create_session_result)) return script_.create_session_result;
    if (script_.session_options) {
      *result = new StandinSession(script_);
    } else {
      *result = new PlainSession(script_);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IDispatcherQueue** value) override {
    *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    script_.record("pool Close");
    return S_OK;
  }

 private:
  // A GPU texture of the frame's size and colour, as the system's frames
  // are (not CPU-readable).
  ComPtr<ID3D11Texture2D> make_texture(const StandinFrame& frame) {
    // With reuse_textures, a frame of the same size gets the very same texture, as from a pool
    // that recycles its buffers. The pixels stay those of the frame it was first made for; the new
    // step's colours are not written. A different size makes a new texture, which replaces the
    // kept one.
    if (script_.reuse_textures && kept_ && kept_size_ == frame.texture) {
      kept_->AddRef();
      return ComPtr<ID3D11Texture2D>(kept_.get());
    }
    const std::size_t pitch = static_cast<std::size_t>(frame.texture.width) * 4;
    const std::vector<std::uint8_t> pixels = standin_pixels(frame);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = frame.texture.width;
    desc.Height = frame.texture.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // Direct3D copies the pixels during CreateTexture2D, so the local vector has to live only
    // until that call returns. The row pitch must match the packed rows: 1280 pixels give 5120
    // bytes.
    D3D11_SUBRESOURCE_DATA data{pixels.data(), static_cast<UINT>(pitch), 0};
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device_->CreateTexture2D(&desc, &data, texture.out()))) return {};
    if (script_.reuse_textures) {
      // Two owners from here on, the pool and the caller, so a second reference is needed before
      // kept_ takes one over.
      texture->AddRef();
      kept_ = ComPtr<ID3D11Texture2D>(texture.get());
      kept_size_ = frame.texture;
    }
    return texture;
  }

  WgcScript& script_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11Texture2D> kept_;
  FrameSize kept_size_;
};

// The thing being captured. It reports the scripted size and takes the closed handler, which is
// stored in the script so that the pool can fire it from a later step.
class StandinItem final : public ComObject<IGraphicsCaptureItem> {
 public:
  explicit StandinItem(WgcScript& script) : script_(script) {}
  ~StandinItem() override {
    // Gives back the handler's reference if remove_Closed was not called. The exchange clears the
    // script's pointer before Release, so the reference is given back once and the pool cannot
    // call a handler that is gone.
    if (script_.closed_handler != nullptr) std::exchange(script_.closed_handler, nullptr)->Release();
  }
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) override {
    if (script_.item_size_fails) return E_FAIL;
    *value = script_.item_size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_Closed(IGraphicsCaptureItemClosedHandler* handler,
                                       EventRegistrationToken* token) override {
    if (FAILED(script_.add_closed_result)) return script_.add_closed_result;
    // The system keeps its handler through the interface it asks for, and
    // calls it from any thread: the handler must say it is agile.
    IGraphicsCaptureItemClosedHandler* kept = nullptr;
    if (FAILED(handler->QueryInterface(__uuidof(IGraphicsCaptureItemClosedHandler), reinterpret_cast<void**>(&kept)))) {
      return E_INVALIDARG;
    }
    ComPtr<IAgileObject> agile;
    // Only the yes or no is kept: the reference gained by the query is dropped when agile leaves
    // scope. The registration succeeds either way, and a test reads the flag.
    script_.closed_handler_agile = SUCCEEDED(handler->QueryInterface(__uuidof(IAgileObject), agile.out_void()));
    // Takes over the reference from the first query; remove_Closed or the item's destructor
    // releases it.
    script_.closed_handler = kept;
    // A fixed token that can be recognised when it comes back: a correct removal is recorded as
    // "remove_Closed 42". The removal itself does not compare it.
    token->value = 42;
    script_.record("add_Closed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) override {
    script_.record(fmt::format("remove_Closed {}", token.value));
    if (script_.closed_handler != nullptr) std::exchange(script_.closed_handler, nullptr)->Release();
    return S_OK;
  }

 private:
  WgcScript& script_;
};

// Makes the item for a window or a monitor. The handle is ignored, so the recorded name of the
// call is what tells the two kinds of source apart.
class StandinItemInterop final : public ComObject<IGraphicsCaptureItemInterop> {
 public:
  explicit StandinItemInterop(WgcScript& script) : script_(script) {}
  HRESULT STDMETHODCALLTYPE CreateForWindow(HWND, REFIID riid, void** result) override {
    script_.record("CreateForWindow");
    return make(riid, result);
  }
  HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR, REFIID riid, void** result) override {
    script_.record("CreateForMonitor");
    return make(riid, result);
  }

 private:
  HRESULT make(REFIID riid, void** result) {
    if (FAILED(script_.create_item_result)) return script_.create_item_result;
    ComPtr<IGraphicsCaptureItem> item(new StandinItem(script_));
    // The query adds the caller's reference, and the local one goes when item leaves scope. If the
    // interface is not supported, the item is destroyed here and the caller gets the query's
    // error.
    return item->QueryInterface(riid, result);
  }
  WgcScript& script_;
};

// Stands at the start of the frame path: it records the size, buffer count and format asked for,
// then makes a pool tied to the Direct3D device found behind the WinRT one.
class StandinPoolStatics final : public ComObject<IDirect3D11CaptureFramePoolStatics2> {
 public:
  explicit StandinPoolStatics(WgcScript& script) : script_(script) {}
  HX_INSPECTABLE_STUBS
  HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat format, INT32 buffers,
                                               SizeInt32 size, IDirect3D11CaptureFramePool** result) override {
    script_.record(fmt::format("CreateFreeThreaded {} buffers={} format={}", size_text(size), buffers,
                               static_cast<int>(format)));
    // The frames are made on the share's own device, found as the system
    // finds it: behind the WinRT device.
    ComPtr<IDirect3DDxgiInterfaceAccess> access;
    // Fails for an object that does not give access to what it wraps, and that error goes back to
    // the caller before a pool exists.
    HRESULT hr = device->QueryInterface(__uuidof(IDirect3DDxgiInterfaceAccess), access.out_void());
    if (FAILED(hr)) return hr;
    ComPtr<ID3D11Device> d3d;
    hr = access->GetInterface(__uuidof(ID3D11Device), d3d.out_void());
    if (FAILED(hr)) return hr;
    *result = new StandinPool(script_, std::move(d3d));
    return S_OK;
  }

 private:
  WgcScript& script_;
};

}  // namespace

// Builds the set of hooks the share calls in place of the system's. Each hook holds the script by
// reference and reads its switches at the time of the call, so a test can change them after this
// returns. The system's own functions are captured by value, because the local they come from ends
// here.
wgc::WgcPlatform standin_platform(WgcScript& script) {
  const WgcPlatform system = system_wgc_platform();
  WgcPlatform p;
  p.create_device = [&script, create = system.create_device](D3D_DRIVER_TYPE driver, ID3D11Device** device,
                                                              ID3D11DeviceContext** context) {
    script.record(fmt::format("D3D11CreateDevice {}", static_cast<int>(driver)));
    // Only the hardware driver can be made to fail. A retry with another driver type reaches the
    // system's function and can get a real device, so a test can follow the fallback in the
    // recorded driver numbers.
    if (driver == D3D_DRIVER_TYPE_HARDWARE && FAILED(script.hardware_device_result)) {
      return script.hardware_device_result;
    }
    // Success with null pointers, for a caller that must check the device as well as the result.
    if (driver == D3D_DRIVER_TYPE_HARDWARE && script.hardware_device_empty) {
      *device = nullptr;
      *context = nullptr;
      return S_OK;
    }
    return create(driver, device, context);
  };
  p.create_winrt_device = [&script, create = system.create_winrt_device](IDXGIDevice* dxgi,
                                                                          IInspectable** device) -> HRESULT {
    if (script.winrt_device_missing) return create(dxgi, device);  // Wine's own answer
    // The object is a valid IInspectable but does not answer for IDirect3DDevice, so the failure
    // comes at the caller's next query and not from this hook.
    if (script.winrt_device_not_direct3d) {
      *device = static_cast<IClosable*>(new PlainInspectable());
      return S_OK;
    }
    // The caller keeps its own reference to dxgi, so the wrapper needs one added before ComPtr
    // takes it over.
    dxgi->AddRef();
    *device = static_cast<IDirect3DDevice*>(new StandinDevice(ComPtr<IDXGIDevice>(dxgi)));
    return S_OK;
  };
  p.activation_factory = [&script](const wchar_t* class_name, REFIID iid, void** factory) -> HRESULT {
    const std::wstring name(class_name);
    ComPtr<IUnknown> made;
    // A factory is made only for the two names used here, and each can be switched off on its own.
    // A switched-off class falls through to the last branch and looks just like one that was never
    // registered.
    if (name == kCaptureItemClass && !script.item_class_missing) {
      made = ComPtr<IUnknown>(static_cast<IGraphicsCaptureItemInterop*>(new StandinItemInterop(script)));
    } else if (name == kFramePoolClass && !script.pool_class_missing) {
      made = ComPtr<IUnknown>(static_cast<IDirect3D11CaptureFramePoolStatics2*>(new StandinPoolStatics(script)));
    } else {
      return REGDB_E_CLASSNOTREG;
    }
    // The caller's reference comes from this query. The first one is dropped with made, so an
    // unsupported interface also frees the new factory.
    return made->QueryInterface(iid, factory);
  };
  return p;
}

}  // namespace hx::test
