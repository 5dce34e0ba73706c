#pragma once

// A share's platform source and its channel as the capture thread uses
// them: every call goes through the thread's pass, so a thread the process
// gave up on at its end parks before it touches either again.

#include <memory>

#include "capture_video/active_capture.h"
#include "capture_video/frame_source.h"
#include "host/host.h"

namespace hx {

class GatedFrameSource final : public FrameSource {
 public:
  GatedFrameSource(std::unique_ptr<FrameSource> inner, const ShareControl& control)
      : inner_(std::move(inner)), control_(control) {}
  // The platform objects are released under a pass too.
  ~GatedFrameSource() override;

  bool is_window() const override;
  FrameSize initial_size() override;
  void set_update_interval(std::int64_t interval_us) override;
  Status start(FrameSize size) override;
  bool closed() override;
  bool window_gone() override;
  bool minimized() override;
  std::optional<FrameArrival> next_frame() override;
  void release_frame() override;
  std::expected<FrameView, std::string> read_frame() override;
  bool has_reader() const override;
  void discard_reader() override;
  Status recreate_pool(FrameSize size) override;
  Status hand_back_buffers() override;

 private:
  std::unique_ptr<FrameSource> inner_;
  const ShareControl& control_;
};

class GatedChannel final : public Channel {
 public:
  GatedChannel(Channel& inner, const ShareControl& control) : inner_(inner), control_(control) {}
  std::uint32_t id() const override { return inner_.id(); }
  Status send_json(const Json& message) override;
  Status send_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  Channel& inner_;
  const ShareControl& control_;
};

}  // namespace hx
