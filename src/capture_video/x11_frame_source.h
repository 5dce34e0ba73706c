#pragma once

// A share's frames on X11: a monitor's area of the root window, or a
// window's composite pixmap, read with XShm. XDamage says when the picture
// changed, so a still picture costs no reads, no encodes and no channel
// traffic, and the loop's empty-poll lines mean what they say. (Damage on
// the root reports drawing in every window below it; on a redirected window
// it reports drawing into its pixmap, and nothing while it is unmapped. A
// screen share is woken by a change anywhere on the root, also on another
// monitor; the pacer bounds what that costs.)
// The composite pixmap plays the frame pool: a resize or a new mapping names
// a fresh one. The XShm image is the frame reader; handing buffers back
// after a still spell frees it until the next frame. A window's X border is
// in its pixmap but not in its size: only the inside is read.
// The pointer is drawn into the picture from XFixes (a screen always, a
// window when the pointer is over it); the server does not report pointer
// motion as damage, so the pointer is looked at between frames, at most at
// the poll interval, and its moving makes a frame of its own.
// A screen follows RandR: a monitor that changes size goes on at the new
// size, one that goes away closes the source. The display going away ends
// the whole shell through the toolkit's own I/O-error handler, so a share
// never outlives its connection to report it.

#include "x11/xlib.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <optional>
#include <vector>

#include "capture_sources/monitors.h"
#include "capture_video/frame_source.h"
#include "capture_video/x11_frames.h"
#include "x11/display.h"
#include "x11/resources.h"

namespace hx::x11 {

class X11FrameSource final : public FrameSource {
 public:
  // A screen when `monitor` is set, else `window`.
  X11FrameSource(DisplayPtr display, int damage_event_base, std::optional<MonitorInfo> monitor, ::Window window);

  bool is_window() const override { return !monitor_.has_value(); }
  FrameSize initial_size() override;
  Status start(FrameSize size) override;
  bool closed() override;
  bool window_gone() override;
  bool minimized() override;
  std::optional<FrameArrival> next_frame() override;
  std::expected<FrameView, std::string> read_frame() override;
  bool has_reader() const override;
  void discard_reader() override;
  Status recreate_pool(FrameSize size) override;
  Status hand_back_buffers() override;

 private:
  void drain_events();
  void name_pixmap();
  FrameSize window_buffer_size() const;
  // Finds the shared monitor again after a change of the desktop's layout.
  void follow_monitor();
  // The pointer moved or changed since it was last drawn, somewhere that
  // matters to this picture.
  bool pointer_changed();
  // The source's top-left corner on the root window, or none.
  std::optional<std::pair<int, int>> origin();
  bool pointer_over_window(int x, int y);
  void draw_pointer(XImage* image, FrameSize size);

  DisplayPtr display_;
  // Catches what the clean-up of a vanished window fails with.
  std::optional<XErrorTrap> trap_;
  int damage_event_base_ = 0;
  std::optional<MonitorInfo> monitor_;
  ::Window window_ = None;
  Visual* visual_ = nullptr;
  Atom net_wm_state_ = None;
  Atom net_wm_state_hidden_ = None;
  int depth_ = 0;
  std::uint32_t border_ = 0;  // a window's X border, around its picture

  // Released in reverse order, before the trap and the connection.
  OwnedRedirect redirect_;
  OwnedDamage damage_;
  OwnedPixmap pixmap_;
  FrameSize pixmap_size_;
  FrameSize source_size_;
  std::optional<FrameSize> content_;
  std::optional<ShmImage> reader_;
  bool reader_holds_picture_ = false;  // a read into it has succeeded
  std::vector<std::uint8_t> packed_;

  bool pending_ = false;
  bool gone_ = false;
  bool minimized_ = false;

  // RandR (screens only).
  int randr_event_base_ = -1;
  bool layout_changed_ = false;
  bool screen_gone_ = false;
  // A monitor missing from the layout is looked for again for a while
  // before the share ends: a reconfiguration may take it out and put it
  // back (removed and set again under its name, an output switched off and
  // on for a new mode).
  std::optional<std::chrono::steady_clock::time_point> missing_since_;
  std::chrono::steady_clock::time_point next_monitor_look_{};

  // The pointer, when the server has XFixes.
  bool pointer_ = false;
  int fixes_event_base_ = 0;
  ::Window toplevel_ = None;  // the window's frame on the root, found when needed
  std::optional<std::pair<int, int>> last_pointer_;  // where it was last looked at
  bool pointer_drawn_ = false;                       // it is in the last frame
  std::chrono::steady_clock::time_point next_pointer_look_{};
};

}  // namespace hx::x11
