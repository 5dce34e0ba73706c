#include "capture_video/x11_frames.h"

#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "x11/display.h"

namespace hx::x11 {

std::expected<ShmImage, std::string> ShmImage::create(Display* display, Visual* visual, int depth, FrameSize size) {
  auto owned = std::make_unique<XShmSegmentInfo>();
  XShmSegmentInfo& info = *owned;
  info.shmid = -1;
  XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                                  size.width, size.height);
  if (image == nullptr) return std::unexpected("XShmCreateImage вернул отказ");
  // Only little-endian 32-bit BGRX pixels go to the encoder as they are.
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->red_mask != 0xff0000 ||
      image->green_mask != 0xff00 || image->blue_mask != 0xff) {
    const int bpp = image->bits_per_pixel;
    XDestroyImage(image);
    return std::unexpected(fmt::format("формат пикселей источника не поддерживается ({} бит на точку)", bpp));
  }
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) {
    const int err = errno;
    XDestroyImage(image);
    return std::unexpected(fmt::format("shmget: {}", std::strerror(err)));
  }
  void* address = shmat(info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    const int err = errno;
    shmctl(info.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return std::unexpected(fmt::format("shmat: {}", std::strerror(err)));
  }
  info.shmaddr = image->data = static_cast<char*>(address);
  info.readOnly = False;

  int code = Success;
  {
    XErrorTrap trap(display);
    XShmAttach(display, &info);
    code = trap.sync();
  }
  // Both sides hold the segment now (or the server never will): removing
  // its id here means no exit path can leave it behind.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (code != Success) {
    shmdt(info.shmaddr);
    XDestroyImage(image);
    return std::unexpected(fmt::format("XShmAttach: {}", x_error_text(display, code)));
  }
  return ShmImage(display, image, std::move(owned), size);
}

ShmImage::ShmImage(ShmImage&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)),
      image_(std::exchange(other.image_, nullptr)),
      info_(std::move(other.info_)),
      size_(other.size_) {}

ShmImage::~ShmImage() {
  if (image_ == nullptr) return;
  {
    XErrorTrap trap(display_);
    XShmDetach(display_, info_.get());
    trap.sync();
  }
  // The image of an XShm segment frees only its own record, not the pixels.
  XDestroyImage(image_);
  shmdt(info_->shmaddr);
}

int ShmImage::read(Drawable drawable, int x, int y) {
  XErrorTrap trap(display_);
  // A round trip: any error of the request has arrived when it returns.
  const int ok = XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
  const int code = trap.error_code();
  if (code != Success) return code;
  return ok ? Success : BadImplementation;
}

}  // namespace hx::x11
