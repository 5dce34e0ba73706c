#pragma once

// An X server of the test's own (Xvfb, no window manager) for the share's
// X11 parts: started on a free display, DISPLAY pointed at it while the
// fixture lives, stopped afterwards. Tests skip where Xvfb is not installed.

#include <sys/types.h>

#include <optional>
#include <string>

namespace hx::test {

class OwnXServer {
 public:
  // "640x480x24"-style screen.
  explicit OwnXServer(const std::string& screen = "640x480x24");
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::optional<std::string> previous_display_;
};

}  // namespace hx::test
