/*
 * Turns the user's choice of source into something the capture code can open. The functions share
 * no state. An id goes through resolve_share_source, which checks it against the monitors and
 * windows present now, and the ShareSource it yields goes to open_frame_source, which reduces it
 * to raw handles for the Windows.Graphics.Capture frame source. Failures come back as text in the
 * expected's error, while the support test only logs its reason and answers false.
 */
#include "capture_video/video_platform.h"

// The Windows share: Windows.Graphics.Capture on a Direct3D 11 device
// (wgc_frame_source_win.cpp). The support test asks the capture session's
// class itself, so a system without the classes (Windows before 1803,
// Wine) answers false and a start fails with the system's text.

#include <windows.h>

#include <fmt/format.h>

#include "capture_video/wgc_frame_source.h"
#include "capture_video/wgc_interfaces.h"
#include "capture_video/wgc_platform.h"
#include "capture_video/wgc_winrt.h"
#include "core/com_ptr.h"
#include "core/log.h"
#include "core/win_text.h"

namespace hx {

bool video_capture_supported() {
  // Entered before the factory is asked for, since WinRT activation needs an initialized apartment
  // on the thread. Being declared first, it is also destroyed after the statics pointer below.
  auto apartment = wgc::WinRtApartment::enter();
  if (!apartment) {
    log_line(fmt::format("[capture-video] WinRT недоступен, нативный захват выключен: {}", apartment.error()));
    return false;
  }
  const wgc::WgcPlatform platform = wgc::system_wgc_platform();
  ComPtr<wgc::IGraphicsCaptureSessionStatics> statics;
  HRESULT hr = platform.activation_factory(wgc::kCaptureSessionClass, __uuidof(wgc::IGraphicsCaptureSessionStatics),
                                           statics.out_void());
  // Starts as "no", so the answer can only become true through a successful IsSupported call that
  // writes a nonzero byte.
  wgc::WinRtBool supported = 0;
  // Reuses hr, so the one check below covers both a factory that could not be had and a query that
  // failed.
  if (SUCCEEDED(hr) && statics) hr = statics->IsSupported(&supported);
  if (FAILED(hr) || !statics) {
    log_line(fmt::format("[capture-video] GraphicsCaptureSession::IsSupported недоступен: {}", hresult_text(hr)));
    return false;
  }
  return supported != 0;
}

std::string_view unsupported_capture_text() {
  return "система не поддерживает Windows.Graphics.Capture (нужна Windows 10 2004+)";
}

std::expected<ShareSource, std::string> resolve_share_source(const SourceId& id) {
  if (const auto* screen = std::get_if<ScreenSource>(&id)) {
    // Monitors are listed afresh on each call and matched by their index field, not by position in
    // the list. With indexes 0 and 1 present, a stored id of 2 falls through to the error below.
    for (MonitorInfo& monitor : enumerate_monitors_logged()) {
      if (monitor.index == screen->index) return ScreenShare{std::move(monitor)};
    }
    return std::unexpected(fmt::format("экран с номером {} не найден (монитор отключили?)", screen->index));
  }
  if (const auto* window = std::get_if<WindowSource>(&id)) {
    // The id holds the window as a plain integer, so it passes through intptr_t to become a
    // pointer-sized handle. IsWindow only tells that the window exists at this moment; it can
    // still close before capture starts.
    if (!IsWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window->handle)))) {
      return std::unexpected("окно-источник уже закрыто");
    }
    return WindowShare{window->handle};
  }
  // The desktop portal's sources exist on Wayland only.
  return std::unexpected(
      fmt::format("неизвестный источник демонстрации: «{}»", portal_source_id(std::get<PortalSource>(id).type)));
}

std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_source(const ShareSource& source,
                                                                           const std::atomic<bool>*) {
  // Exactly one of monitor and window is filled in below, because the frame source takes a
  // non-null window as the sign of a window share.
  wgc::WgcTarget target;
  if (const auto* screen = std::get_if<ScreenShare>(&source)) {
    target.monitor = reinterpret_cast<HMONITOR>(screen->monitor.handle);
    // Kept as a fallback for the initial size, used when the capture item reports none for the
    // monitor.
    target.monitor_size = {screen->monitor.width, screen->monitor.height};
  } else if (const auto* window = std::get_if<WindowShare>(&source)) {
    target.window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(window->handle));
  } else {
    return std::unexpected(std::string(unsupported_capture_text()));
  }
  return wgc::open_wgc_frame_source(wgc::system_wgc_platform(), target);
}

std::string_view minimized_window_line() {
  return "[capture-video] окно-источник свёрнуто: Windows не рисует свёрнутое окно, поэтому кадры не приходят, а в "
         "трансляции остаётся последний кадр. Разверните окно — кадры пойдут снова; чтобы этого не случалось, "
         "выбирайте источник «Всё, что на экране».";
}

std::string_view reusable_encoder_name() { return "WIC"; }

}  // namespace hx
