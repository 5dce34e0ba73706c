#pragma once

// One ScreenCast session of the desktop's portal, from the request to the
// PipeWire remote: CreateSession, SelectSources, Start (the desktop's own
// picker, unless a restore token lets it pass), OpenPipeWireRemote. Each
// request's answer comes as a Response signal on the request's object; the
// subscription is made before the call, on a context of the calling thread,
// so no answer is lost and none runs elsewhere. The session is closed when
// the object goes.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "capture_sources/glib_handles_linux.h"
#include "capture_sources/portal_offer_linux.h"
#include "capture_video/share_settings.h"

namespace hx {

inline constexpr const char* kPortalCancelledText =
    "демонстрация не начата: выбор источника в окне системы отменён";

class PortalScreencast {
 public:
  // `type` is the source-type bit asked for; `restore_token` the one a share
  // of that type was last given. A set `stop` ends the wait for the picker.
  static std::expected<PortalScreencast, std::string> start(std::uint32_t type, const ScreencastOffer& offer,
                                                            const std::optional<std::string>& restore_token,
                                                            const std::atomic<bool>* stop);
  ~PortalScreencast();
  PortalScreencast(PortalScreencast&& other) noexcept;
  PortalScreencast& operator=(PortalScreencast&&) = delete;
  PortalScreencast(const PortalScreencast&) = delete;

  // The PipeWire remote of the session; the caller owns the descriptor.
  std::expected<int, std::string> open_pipewire_remote();

  std::uint32_t node_id() const { return node_id_; }
  // The stream's size as the portal announced it; 0 × 0 when it did not.
  FrameSize size() const { return size_; }
  // The token for the next share of the same kind; empty when none came.
  const std::string& restore_token() const { return restore_token_; }
  // The desktop ended the session (its own "stop sharing").
  bool closed();

 private:
  PortalScreencast() = default;
  void pump();

  glib::Connection bus_;
  glib::Context context_;
  std::string session_path_;
  unsigned closed_subscription_ = 0;
  // On the heap: the signal's callback keeps its address across moves.
  std::unique_ptr<bool> closed_ = std::make_unique<bool>(false);
  std::uint32_t node_id_ = 0;
  FrameSize size_;
  std::string restore_token_;
};

}  // namespace hx
