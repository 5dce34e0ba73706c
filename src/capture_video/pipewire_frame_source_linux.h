#pragma once

// A share's frames from the desktop's ScreenCast portal: a PipeWire stream
// on the node the portal named, over the remote it opened. Only shared
// memory is offered (BGRx, BGRA): the buffers are mapped by the library and
// each frame is copied out under the stream's loop lock, so the capture
// thread never holds a buffer the producer waits for. DMA-BUF is not
// offered, so a desktop that can only give GPU buffers fails the
// negotiation rather than sending pictures we cannot read.
// A new format from the producer (a resized window or a changed output)
// becomes the frames' content size; the capture loop then follows it as it
// follows a resized window; so does a crop rectangle (a shared window inside
// a larger buffer), whose inside alone is the picture. Frames the producer
// marks corrupted are dropped. The stream plays the frame pool: nothing has
// to be recreated on our side.

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_video/frame_source.h"
#include "capture_video/portal_screencast_linux.h"

namespace hx {

class PipewireFrameSource final : public FrameSource {
 public:
  // Takes the portal's session (closed when the source goes) and connects
  // to its remote.
  static std::expected<std::unique_ptr<PipewireFrameSource>, std::string> open(PortalScreencast cast,
                                                                              const std::atomic<bool>* stop);
  ~PipewireFrameSource() override;

  // A shared window that closes ends the stream: the loop's window checks
  // have nothing to look at here.
  bool is_window() const override { return false; }
  FrameSize initial_size() override;
  Status start(FrameSize size) override;
  bool closed() override;
  bool window_gone() override { return false; }
  bool minimized() override { return false; }
  std::optional<FrameArrival> next_frame() override;
  std::expected<FrameView, std::string> read_frame() override;
  bool has_reader() const override { return has_reader_; }
  void discard_reader() override;
  Status recreate_pool(FrameSize) override { return {}; }
  Status hand_back_buffers() override;

  // What the loop thread shares with the capture thread, under the loop's
  // lock.
  struct Shared {
    pw_stream* stream = nullptr;
    std::uint32_t node_id = 0;
    FrameSize format;
    bool format_known = false;
    std::vector<std::uint8_t> latest;
    FrameSize latest_size;
    bool fresh = false;
    bool failed = false;
    std::string failure;
  };

 private:
  PipewireFrameSource(PortalScreencast cast, const std::atomic<bool>* stop);
  Status connect(int fd);

  PortalScreencast cast_;
  const std::atomic<bool>* stop_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  pw_registry* registry_ = nullptr;
  spa_hook core_listener_{};
  spa_hook registry_listener_{};
  spa_hook stream_listener_{};
  Shared shared_;

  std::vector<std::uint8_t> reader_;
  FrameSize reader_size_;
  bool has_reader_ = false;
};

}  // namespace hx
