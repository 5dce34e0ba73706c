#pragma once

// The X11 pieces of a share's frame source, each owning one server or
// system resource.

// Xlib first, through the one door that tames its Status macro.
#include "x11/xlib.h"

#include <X11/extensions/XShm.h>

#include <expected>
#include <memory>
#include <utility>
#include <string>

#include "capture_video/share_settings.h"

namespace hx::x11 {

// One XShm image over one shared-memory segment, reused frame after frame.
// The segment is marked for removal as soon as both sides are attached, so
// the system frees it when the last of them detaches, even after a crash.
class ShmImage {
 public:
  static std::expected<ShmImage, std::string> create(Display* display, Visual* visual, int depth, FrameSize size);
  ShmImage(ShmImage&& other) noexcept;
  ShmImage& operator=(ShmImage&&) = delete;
  ShmImage(const ShmImage&) = delete;
  ~ShmImage();

  // The drawable's area at (x, y) of the image's size; the X error code, or
  // Success.
  int read(Drawable drawable, int x, int y);

  XImage* image() const { return image_; }
  FrameSize size() const { return size_; }

 private:
  ShmImage(Display* display, XImage* image, std::unique_ptr<XShmSegmentInfo> info, FrameSize size)
      : display_(display), image_(image), info_(std::move(info)), size_(size) {}

  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  // The image points at this record, so it must not move with the image.
  std::unique_ptr<XShmSegmentInfo> info_;
  FrameSize size_;
};

}  // namespace hx::x11
