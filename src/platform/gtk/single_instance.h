#pragma once

// One running instance per application identifier: a lock file held for the
// whole run plus a Unix socket beside it on which later launches hand over
// their arguments. Both live in $XDG_RUNTIME_DIR, else (none, or one too
// deep for a socket address) in a private folder /tmp/<identifier>-<uid>.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/instance_message.h"
#include "core/unique_fd.h"

namespace hx::gtk {

class SingleInstance {
 public:
  // Called on the acceptor thread for every hand-over; the receiver moves
  // it to the main thread itself.
  using Receiver = std::function<void(InstanceMessage)>;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The first launch gets the guard. A later launch hands its arguments,
  // working folder and startup id to the running one and gets null: it
  // must end with status 0 before creating anything.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(const std::string& identifier);

  // Starts accepting hand-overs.
  void listen(Receiver receiver);

 private:
  SingleInstance(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path);
  void accept_loop(std::stop_token stop);
  void serve(int client);

  UniqueFd lock_;
  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::filesystem::path socket_path_;
  Receiver receiver_;
  std::jthread thread_;
};

}  // namespace hx::gtk
