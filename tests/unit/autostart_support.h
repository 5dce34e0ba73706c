#pragma once

#include <string>

#include "core/config.h"
#include "test_host.h"

namespace hx::test {

// Keeps the real autostart facility away from the user's own entry: the
// configuration carries a product name and identifier of this run only, the
// Linux entry lands under a temporary XDG_CONFIG_HOME, and whatever the
// facility left behind is removed at the end.
class AutostartSandbox {
 public:
  AutostartSandbox();
  ~AutostartSandbox();
  AutostartSandbox(const AutostartSandbox&) = delete;
  AutostartSandbox& operator=(const AutostartSandbox&) = delete;

  const Config& config() const { return config_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv xdg_config_;
  Config config_;
};

// What the desktop's own switch does when the user turns a registered entry
// off (Windows: a time in the last 8 bytes of the StartupApproved value;
// Linux: X-GNOME-Autostart-enabled=false).
void switch_off_like_the_user(const Config& config);

// Removes every trace the facility may have left for `config`.
void remove_autostart_traces(const Config& config);

// The system's text for an entry that does not exist.
std::string missing_entry_text();

}  // namespace hx::test
