/*
 * Captures a monitor or window into CPU-readable BGRA bytes. open_wgc_frame_source prepares the
 * thread, device and capture item, and start then builds the frame pool and session from them.
 * After that the caller polls next_frame and either reads the held frame or releases it;
 * read_frame copies its texture to a staging texture and from there into a byte vector. At most
 * one frame is held at a time, and closing it gives its buffer back to the pool. The only state
 * touched from another thread is the atomic closed flag, set by the item's Closed event.
 */
#include "capture_video/wgc_frame_source.h"

#include <objidl.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "capture_video/wgc_interfaces.h"
#include "capture_video/wgc_winrt.h"
#include "core/com_object_win.h"
#include "core/com_ptr.h"
#include "core/log.h"
#include "core/win_text.h"

namespace hx::wgc {

namespace {

// With two buffers the system can fill one while the loop holds the other. A frame that stays open
// takes its buffer out of use, which is why frames are closed promptly below.
constexpr INT32 kPoolBuffers = 2;
// Four bytes per pixel; the staging texture and the row length in read_frame rely on this same
// layout.
constexpr DirectXPixelFormat kPoolFormat = DirectXPixelFormat::kB8G8R8A8UIntNormalized;

void log_capture(std::string_view line) { log_line(fmt::format("[capture-video] {}", line)); }

// A call that reported success but handed back no object failed with its
// success code.
template <typename T>
bool got(HRESULT hr, const ComPtr<T>& object) {
  return SUCCEEDED(hr) && object;
}

// Gives the numeric enum value, so WARP reads as D3D_DRIVER_TYPE(5) in logs and errors.
std::string driver_text(D3D_DRIVER_TYPE driver) {
  return fmt::format("D3D_DRIVER_TYPE({})", static_cast<int>(driver));
}

SizeInt32 winrt_size(FrameSize size) {
  return {static_cast<INT32>(size.width), static_cast<INT32>(size.height)};
}

// Negative sides become 0 before the cast to unsigned; otherwise a width of -1 would turn into
// 4294967295.
FrameSize frame_size(SizeInt32 size) {
  return {static_cast<std::uint32_t>(size.Width > 0 ? size.Width : 0),
          static_cast<std::uint32_t>(size.Height > 0 ? size.Height : 0)};
}

// Closes a WinRT object that offers IClosable; a failure changes nothing
// for the caller, who releases it next anyway.
template <typename T>
void close_object(const ComPtr<T>& object) {
  // Null is accepted, so the destructor can run this on a pool or session that start never got to
  // create.
  if (!object) return;
  ComPtr<IClosable> closable;
  if (SUCCEEDED(object.query(closable)) && closable) (void)closable->Close();
}

// The thread's DPI awareness, per monitor (version 2): sizes and the
// placement of a window are then in real pixels. Looked up, since the call
// exists from Windows 10 1607 on.
void use_per_monitor_awareness() {
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  // Only finds the module if it is already loaded and takes no reference, so there is nothing to
  // free.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  auto set = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  if (set != nullptr) (void)set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// The item's Closed handler: a COM object of its own, agile (the system
// calls it from a thread of its choosing), that only sets the flag.
class ClosedHandler final : public ComObject<IGraphicsCaptureItemClosedHandler, IAgileObject> {
 public:
  explicit ClosedHandler(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}

  HRESULT STDMETHODCALLTYPE Invoke(IGraphicsCaptureItem*, IInspectable*) override {
    closed_->store(true);
    return S_OK;
  }

 private:
  // Private, so the object cannot sit on the stack or be deleted from outside; its life is
  // governed by COM reference counting.
  ~ClosedHandler() override = default;
  std::shared_ptr<std::atomic<bool>> closed_;
};

// The item's Closed registration, removed with its owner.
class ClosedSubscription {
 public:
  ClosedSubscription() = default;
  // The item must not be null, and the token must come from a successful add_Closed on that same
  // item.
  ClosedSubscription(IGraphicsCaptureItem* item, EventRegistrationToken token) : item_(item), token_(token) {
    item_->AddRef();
  }
  // A copy would remove the same registration and release the same reference twice.
  ClosedSubscription(const ClosedSubscription&) = delete;
  ClosedSubscription& operator=(const ClosedSubscription&) = delete;
  ClosedSubscription& operator=(ClosedSubscription&& other) noexcept {
    if (this != &other) {
      // Drops the registration held so far before taking over the other one, which is left empty
      // and so does nothing in its destructor.
      reset();
      item_ = std::exchange(other.item_, nullptr);
      token_ = other.token_;
    }
    return *this;
  }
  ~ClosedSubscription() { reset(); }
  void reset() noexcept {
    // The pointer is cleared first, so a second reset, such as the destructor's after an explicit
    // one, finds null and does nothing.
    if (IGraphicsCaptureItem* item = std::exchange(item_, nullptr)) {
      (void)item->remove_Closed(token_);
      item->Release();
    }
  }

 private:
  IGraphicsCaptureItem* item_ = nullptr;
  EventRegistrationToken token_{};
};

// One device seen three ways: d3d creates the staging textures, context copies and maps them, and
// winrt is the form the frame pool accepts.
struct Device {
  ComPtr<ID3D11Device> d3d;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDirect3DDevice> winrt;
};

// Climbs from the Direct3D device to its DXGI interface, wraps that as a WinRT object and queries
// the wrapper for IDirect3DDevice. A failure at any step returns its text, and the partly built
// device is released with the local.
std::expected<Device, std::string> try_device(const WgcPlatform& platform, D3D_DRIVER_TYPE driver) {
  Device device;
  HRESULT hr = platform.create_device(driver, device.d3d.out(), device.context.out());
  if (FAILED(hr)) return std::unexpected(fmt::format("D3D11CreateDevice ({}): {}", driver_text(driver), hresult_text(hr)));
  if (!device.d3d || !device.context) {
    return std::unexpected(fmt::format("D3D11CreateDevice ({}) вернул пустое устройство", driver_text(driver)));
  }
  ComPtr<IDXGIDevice> dxgi;
  hr = device.d3d.query(dxgi);
  if (!got(hr, dxgi)) return std::unexpected(step_failure("устройство D3D11 не является IDXGIDevice", hr));
  ComPtr<IInspectable> inspectable;
  hr = platform.create_winrt_device(dxgi.get(), inspectable.out());
  if (!got(hr, inspectable)) return std::unexpected(step_failure("CreateDirect3D11DeviceFromDXGIDevice", hr));
  hr = inspectable.query(device.winrt);
  if (!got(hr, device.winrt)) return std::unexpected(step_failure("WinRT-обёртка устройства недоступна", hr));
  return device;
}

std::expected<Device, std::string> make_device(const WgcPlatform& platform) {
  std::string last;
  // Hardware is tried first and WARP, the software rasterizer, second. Any failed step in
  // try_device moves on to the next driver, not just a failed device creation.
  for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    auto device = try_device(platform, driver);
    if (device) {
      log_capture(fmt::format("устройство D3D11 создано ({})", driver_text(driver)));
      return device;
    }
    // Overwritten on each pass, so when both drivers fail the reported text is WARP's.
    last = std::move(device.error());
  }
  return std::unexpected(fmt::format("не удалось создать устройство D3D11: {}", last));
}

std::expected<ComPtr<IGraphicsCaptureItem>, std::string> make_item(const WgcPlatform& platform,
                                                                   const WgcTarget& target) {
  // Items for raw handles come from the interop interface on the item class's activation factory.
  ComPtr<IGraphicsCaptureItemInterop> interop;
  HRESULT hr = platform.activation_factory(kCaptureItemClass, __uuidof(IGraphicsCaptureItemInterop),
                                           interop.out_void());
  if (!got(hr, interop)) return std::unexpected(step_failure("интерфейс захвата недоступен", hr));
  ComPtr<IGraphicsCaptureItem> item;
  // The window wins if both handles are set; the monitor is used only when the window is null.
  if (target.window != nullptr) {
    hr = interop->CreateForWindow(target.window, __uuidof(IGraphicsCaptureItem), item.out_void());
    if (!got(hr, item)) return std::unexpected(step_failure("не удалось захватить окно", hr));
  } else {
    hr = interop->CreateForMonitor(target.monitor, __uuidof(IGraphicsCaptureItem), item.out_void());
    if (!got(hr, item)) return std::unexpected(step_failure("не удалось захватить экран", hr));
  }
  return item;
}

// The frame reader: a staging texture of one size and the bytes read
// through it.
struct FrameReader {
  ComPtr<ID3D11Texture2D> staging;
  FrameSize size;
  std::vector<std::uint8_t> pixels;
};

class WgcFrameSource final : public FrameSource {
 public:
  WgcFrameSource(const WgcPlatform& platform, WinRtApartment apartment, Device device,
                 ComPtr<IGraphicsCaptureItem> item, const WgcTarget& target)
      : apartment_(std::move(apartment)), platform_(platform), device_(std::move(device)), item_(std::move(item)),
        target_(target) {}

  // The frame goes before the session and pool it came from. The Closed registration is removed
  // last here, while the members, the apartment included, are still alive.
  ~WgcFrameSource() override {
    close_frame();
    close_object(session_);
    close_object(pool_);
    closed_subscription_.reset();
  }

  bool is_window() const override { return target_.window != nullptr; }
  // Only stores the value. It is applied once, inside start, so it has to be set before that call.
  void set_update_interval(std::int64_t interval_us) override { interval_us_ = interval_us; }

  // Starts from the item's own size and corrects two cases: a monitor whose size is missing or
  // zero gets the size found when the source was resolved, and a minimized window gets its
  // restored size.
  FrameSize initial_size() override {
    SizeInt32 size{};
    FrameSize s = SUCCEEDED(item_->get_Size(&size)) ? frame_size(size) : FrameSize{};
    if (!is_window() && (s.width == 0 || s.height == 0)) s = target_.monitor_size;
    if (is_window() && IsIconic(target_.window)) {
      // A minimized window has no useful size of its own, so the restored rectangle is taken: left
      // 100 and right 1380 give a width of 1280. An empty rectangle leaves the item's size in
      // place.
      WINDOWPLACEMENT placement{};
      // GetWindowPlacement fails unless the length field is set beforehand.
      placement.length = sizeof placement;
      if (GetWindowPlacement(target_.window, &placement)) {
        const LONG w = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        const LONG h = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
        if (w > 0 && h > 0) s = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
      }
    }
    return s;
  }

  // Must succeed before next_frame, recreate_pool or hand_back_buffers, which use the pool without
  // a null check. After a failure, whatever was created stays in the members for the destructor to
  // close.
  Status start(FrameSize size) override {
    pool_size_ = size;
    ComPtr<IDirect3D11CaptureFramePoolStatics2> statics;
    HRESULT hr = platform_.activation_factory(kFramePoolClass, __uuidof(IDirect3D11CaptureFramePoolStatics2),
                                              statics.out_void());
    if (got(hr, statics)) {
      hr = statics->CreateFreeThreaded(device_.winrt.get(), kPoolFormat, kPoolBuffers, winrt_size(size), pool_.out());
    }
    // Also catches a missing factory: pool_ is then still null and hr still holds the factory
    // call's result.
    if (!got(hr, pool_)) return std::unexpected(step_failure("не удалось создать кадровый пул захвата", hr));
    hr = pool_->CreateCaptureSession(item_.get(), session_.out());
    if (!got(hr, session_)) return std::unexpected(step_failure("не удалось создать сессию захвата", hr));

    // The subscription and the options come before StartCapture, so they are in place when the
    // first frames arrive.
    subscribe_closed();
    set_session_options();

    hr = session_->StartCapture();
    if (FAILED(hr)) return std::unexpected(step_failure("не удалось начать захват", hr));
    return {};
  }

  bool closed() override { return closed_->load(); }
  // Meaningful for a window share only: a monitor share has a null window, for which IsWindow is
  // false and this answers true.
  bool window_gone() override { return !IsWindow(target_.window); }
  bool minimized() override { return IsIconic(target_.window) != FALSE; }

  std::optional<FrameArrival> next_frame() override {
    // The previous frame is closed even if nobody read it, so its buffer is back in the pool
    // before the next one is asked for.
    close_frame();
    HRESULT hr = pool_->TryGetNextFrame(frame_.out());
    // An empty pool reports success with a null frame, so "nothing new yet" and a failed call both
    // end as nullopt.
    if (!got(hr, frame_)) {
      frame_.reset();
      return std::nullopt;
    }
    FrameArrival arrival;
    SizeInt32 content{};
    // The content size can differ from the pool's buffer size after the source is resized. If the
    // query fails, arrival.content keeps its default.
    if (SUCCEEDED(frame_->get_ContentSize(&content))) arrival.content = frame_size(content);
    return arrival;
  }

  void release_frame() override { close_frame(); }

  std::expected<FrameView, std::string> read_frame() override {
    // Closes the frame on every way out, errors included. Declared before the COM pointers below,
    // it is destroyed after them, so the surface and texture references are gone by then. A frame
    // can therefore be read only once.
    struct CloseAfter {
      WgcFrameSource& source;
      ~CloseAfter() { source.close_frame(); }
    } close_after{*this};
    if (!frame_) return std::unexpected(step_failure("кадр не отдал поверхность", E_POINTER));

    ComPtr<IDirect3DSurface> surface;
    HRESULT hr = frame_->get_Surface(surface.out());
    if (!got(hr, surface)) return std::unexpected(step_failure("кадр не отдал поверхность", hr));
    ComPtr<IDirect3DDxgiInterfaceAccess> access;
    hr = surface.query(access);
    if (!got(hr, access)) return std::unexpected(step_failure("поверхность кадра не поддерживает DXGI", hr));
    ComPtr<ID3D11Texture2D> texture;
    hr = access->GetInterface(__uuidof(ID3D11Texture2D), texture.out_void());
    if (!got(hr, texture)) return std::unexpected(step_failure("не удалось получить текстуру кадра", hr));

    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The size comes from the texture itself, not from the content size, because CopyResource
    // needs source and destination of equal dimensions.
    const FrameSize buffer{desc.Width, desc.Height};
    if (buffer.width == 0 || buffer.height == 0) return std::unexpected("кадр нулевого размера");

    // The staging texture is kept between frames and rebuilt only when the buffer size changes.
    if (!reader_ || reader_->size != buffer) {
      auto made = make_reader(buffer);
      if (!made) return std::unexpected(made.error());
    }
    // The frame's texture is not CPU-readable, so it is copied on the GPU first; the Map call
    // below waits for that copy to finish.
    device_.context->CopyResource(reader_->staging.get(), texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    hr = device_.context->Map(reader_->staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return std::unexpected(step_failure("не удалось прочитать кадр из видеопамяти", hr));
    const std::size_t row = static_cast<std::size_t>(buffer.width) * 4;
    // Rows are stored without padding: 1920×1080 gives 7680 bytes a row and 8294400 in all. The
    // zero fill is what remains if the mapping hands back no pointer.
    reader_->pixels.assign(row * buffer.height, 0);
    if (mapped.pData != nullptr) {
      const auto* from = static_cast<const std::uint8_t*>(mapped.pData);
      for (std::uint32_t y = 0; y < buffer.height; ++y) {
        // Rows are copied singly because the driver may pad them. For a width of 1366 a row is
        // 5464 bytes; with a RowPitch of 5504, row 2 is read from offset 11008 and written at
        // 10928.
        std::memcpy(reader_->pixels.data() + y * row, from + static_cast<std::size_t>(y) * mapped.RowPitch, row);
      }
    }
    device_.context->Unmap(reader_->staging.get(), 0);
    return FrameView{reader_->pixels, buffer};
  }

  bool has_reader() const override { return reader_.has_value(); }
  void discard_reader() override { reader_.reset(); }

  Status recreate_pool(FrameSize size) override {
    // Remembered before the call, so hand_back_buffers later asks for this size even if Recreate
    // fails here.
    pool_size_ = size;
    const HRESULT hr = pool_->Recreate(device_.winrt.get(), kPoolFormat, kPoolBuffers, winrt_size(size));
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    return {};
  }

  // Recreates the pool at its current size, which gives it a fresh set of buffers without changing
  // the dimensions of the frames.
  Status hand_back_buffers() override {
    const HRESULT hr = pool_->Recreate(device_.winrt.get(), kPoolFormat, kPoolBuffers, winrt_size(pool_size_));
    if (FAILED(hr)) {
      return std::unexpected(fmt::format("не удалось вернуть буферы кадровому пулу ({}×{}): {}", pool_size_.width,
                                         pool_size_.height, hresult_text(hr)));
    }
    return {};
  }

 private:
  void subscribe_closed() {
    ComPtr<IGraphicsCaptureItemClosedHandler> handler(new ClosedHandler(closed_));
    EventRegistrationToken token{};
    const HRESULT hr = item_->add_Closed(handler.get(), &token);
    // Not fatal: capture goes on without the event, and closed() then stays false.
    if (FAILED(hr)) {
      log_capture(fmt::format("не удалось подписаться на закрытие источника: {}", hresult_text(hr)));
      return;
    }
    closed_subscription_ = ClosedSubscription(item_.get(), token);
  }

  // Each only where the session offers it; a refusal changes nothing.
  void set_session_options() {
    if (ComPtr<IGraphicsCaptureSession2> s2; SUCCEEDED(session_.query(s2)) && s2) {
      (void)s2->put_IsCursorCaptureEnabled(1);
    }
    if (ComPtr<IGraphicsCaptureSession3> s3; SUCCEEDED(session_.query(s3)) && s3) {
      (void)s3->put_IsBorderRequired(0);
    }
    // The interval is kept in microseconds and TimeSpan counts 100-nanosecond units, hence the
    // factor of 10: 16667 becomes 166670. Zero or less leaves the system's own pace.
    if (ComPtr<IGraphicsCaptureSession5> s5; interval_us_ > 0 && SUCCEEDED(session_.query(s5)) && s5) {
      (void)s5->put_MinUpdateInterval(TimeSpan{interval_us_ * 10});
    }
  }

  Status make_reader(FrameSize size) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = size.width;
    desc.Height = size.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Matches the pool's pixel format, as CopyResource requires of the two textures.
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    // Staging usage with CPU read access is what allows Map; such a texture cannot have bind
    // flags, so they stay 0.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    // Frees the old texture before the new one is allocated, and leaves has_reader false if the
    // allocation fails.
    reader_.reset();
    ComPtr<ID3D11Texture2D> staging;
    const HRESULT hr = device_.d3d->CreateTexture2D(&desc, nullptr, staging.out());
    if (FAILED(hr)) return std::unexpected(step_failure("не удалось создать буфер чтения кадра", hr));
    if (!staging) return std::unexpected("буфер чтения кадра не создан");
    reader_.emplace(FrameReader{std::move(staging), size, {}});
    return {};
  }

  void close_frame() {
    close_object(frame_);
    frame_.reset();
  }

  // Released last: every object below belongs to this thread's apartment.
  WinRtApartment apartment_;
  WgcPlatform platform_;
  Device device_;
  ComPtr<IGraphicsCaptureItem> item_;
  WgcTarget target_;
  std::int64_t interval_us_ = 0;
  // Shared with ClosedHandler, which writes it from a system thread.
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  ClosedSubscription closed_subscription_;
  ComPtr<IDirect3D11CaptureFramePool> pool_;
  ComPtr<IGraphicsCaptureSession> session_;
  FrameSize pool_size_;
  // The frame taken by the last next_frame, or null once it has been read or released.
  ComPtr<IDirect3D11CaptureFrame> frame_;
  std::optional<FrameReader> reader_;
};

}  // namespace

// Binds the source to the calling thread, since both the apartment and the DPI awareness are
// per-thread. Capture and destruction belong on that same thread.
std::expected<std::unique_ptr<FrameSource>, std::string> open_wgc_frame_source(const WgcPlatform& platform,
                                                                               const WgcTarget& target) {
  // Declared first, so on an early return the device and item are released while the apartment
  // still exists.
  auto apartment = WinRtApartment::enter();
  if (!apartment) return std::unexpected(apartment.error());
  // Comes before the item is made and any size is asked for, so those sizes are not scaled for
  // DPI.
  use_per_monitor_awareness();
  auto device = make_device(platform);
  if (!device) return std::unexpected(device.error());
  auto item = make_item(platform, target);
  if (!item) return std::unexpected(item.error());
  return std::make_unique<WgcFrameSource>(platform, std::move(*apartment), std::move(*device), std::move(*item),
                                          target);
}

}  // namespace hx::wgc
