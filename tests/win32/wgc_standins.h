#pragma once

// Stand-ins of the Windows.Graphics.Capture objects at the share's platform
// boundary: the item's interop factory and the item, the free-threaded
// frame pool and its session, and frames whose surfaces are real
// ID3D11Texture2D textures on the share's own (Wine's real) Direct3D 11
// device, filled with a known colour. A script says what each poll of the
// pool brings; everything the share asked of the objects is recorded.

#include <windows.h>
#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../unit/capture_video_fakes.h"
#include "capture_video/wgc_interfaces.h"
#include "capture_video/wgc_platform.h"
#include "core/com_ptr.h"

namespace hx::test {

struct StandinFrame {
  FrameSize texture;
  std::optional<FrameSize> content;  // none: get_ContentSize fails
  std::uint8_t blue = 0x20, green = 0x80, red = 0xC0;
  bool gradient = false;  // a picture that varies, instead of the one colour
  HRESULT surface_result = S_OK;  // get_Surface's
  bool surface_dxgi = true;       // the surface offers IDirect3DDxgiInterfaceAccess
};

// The frame's pixels as its texture holds them (top-down BGRA).
std::vector<std::uint8_t> standin_pixels(const StandinFrame& frame);

// One poll of the pool.
struct StandinStep {
  std::optional<StandinFrame> frame;  // none: no frame is ready
  std::int64_t advance_us = 0;        // the clock moves before the poll
  bool close_item = false;            // the item's Closed event fires, from a thread of its own
  bool set_stop = false;

  static StandinStep arrive(FrameSize texture, std::int64_t advance_us = 0) {
    return {StandinFrame{texture, texture}, advance_us};
  }
  static StandinStep empty(std::int64_t advance_us = 0) { return {std::nullopt, advance_us}; }
};

struct WgcScript {
  FakeClock* clock = nullptr;
  std::atomic<bool>* stop = nullptr;
  std::deque<StandinStep> steps;

  // What the item and the session offer.
  wgc::SizeInt32 item_size{640, 360};
  bool item_size_fails = false;
  bool session_options = true;  // the session answers for Session2, 3 and 5
  HRESULT add_closed_result = S_OK;
  HRESULT hardware_device_result = S_OK;  // a failure stands in for D3D11CreateDevice's
  bool winrt_device_missing = false;      // as in Wine's d3d11.dll
  bool reuse_textures = false;            // one texture per size, made once (benchmarks)
  // Failures of single steps: a class not registered, a call refused.
  bool item_class_missing = false;
  bool pool_class_missing = false;
  HRESULT create_item_result = S_OK;
  HRESULT create_session_result = S_OK;
  HRESULT start_result = S_OK;
  HRESULT recreate_result = S_OK;
  bool hardware_device_empty = false;     // D3D11CreateDevice succeeds with no device
  bool winrt_device_not_direct3d = false;  // the WinRT wrapper lacks IDirect3DDevice

  // What the share did.
  std::vector<std::string> calls();
  void record(std::string call);
  int frames_open = 0;
  int frames_made = 0;
  bool closed_handler_agile = false;
  wgc::IGraphicsCaptureItemClosedHandler* closed_handler = nullptr;  // held by the item

  std::mutex mutex;
  std::vector<std::string> calls_;
};

// The platform of a share over `script`: the real Direct3D 11 device and
// the stand-in WinRT device and capture classes.
wgc::WgcPlatform standin_platform(WgcScript& script);

}  // namespace hx::test
