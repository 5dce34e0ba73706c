#pragma once

// The platform side of a share, as the capture loop sees it: a source that
// is polled for frames and reads the frame it reported into its reader. The
// X11 source (XShm of the root area, or a window's composite pixmap) and the
// tests' fake implement it. Used by the capture thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "capture_video/share_settings.h"
#include "core/json.h"

namespace hx {

// A frame the source has ready, before it is read.
struct FrameArrival {
  // The size the source's content has now (a window's current size), when
  // the source knows one; it may differ from the frame's buffer.
  std::optional<FrameSize> content;
};

// The pixels of the frame just read: top-down BGRA, stride width × 4. They
// stay valid until the next read or until the reader is discarded.
struct FrameView {
  std::span<const std::uint8_t> pixels;
  FrameSize size;  // the frame's buffer size
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  virtual bool is_window() const = 0;
  // The source's size at start; a side may be 0 (the loop refuses it).
  virtual FrameSize initial_size() = 0;
  // The share's frame interval, told before the start: a source whose
  // system can be asked for frames no more often than that is asked.
  virtual void set_update_interval(std::int64_t /*interval_us*/) {}
  // Starts delivering frames of `size`.
  virtual Status start(FrameSize size) = 0;

  // The source's connection or item went away.
  virtual bool closed() = 0;
  // Windows only: the window no longer exists.
  virtual bool window_gone() = 0;
  // Windows only: the window is minimised now.
  virtual bool minimized() = 0;

  // A frame if one is ready since the last call; none is an empty poll.
  virtual std::optional<FrameArrival> next_frame() = 0;
  // The frame last reported is not wanted (the pacer dropped it): a source
  // that holds the system's buffer for it gives the buffer back now rather
  // than at the next poll.
  virtual void release_frame() {}
  // Reads the frame last reported into the reader, creating the reader (or
  // replacing it when the buffer's size changed).
  virtual std::expected<FrameView, std::string> read_frame() = 0;
  virtual bool has_reader() const = 0;
  virtual void discard_reader() = 0;
  // Frames of `size` from now on (the source's size changed).
  virtual Status recreate_pool(FrameSize size) = 0;
  // Gives back the buffers frames are delivered in while none arrive.
  virtual Status hand_back_buffers() = 0;
};

}  // namespace hx
