#pragma once

// What the shell does when the runtime reports a failed process behind the
// view. The runtime reports a page that stops answering (a long script, or
// only a busy machine: a game loading) as a failure too, and repeats that
// report every few seconds while it lasts; reloading at the first one would
// end the user's call for a moment's load. Portable, so it is tested
// natively.

#include <chrono>
#include <optional>

#include "shell/crash_reloads.h"

namespace hx::win32 {

enum class ProcessFailure {
  kBrowserExited,         // the view is dead
  kRendererExited,        // the page's renderer is gone
  kRendererUnresponsive,  // the page's renderer has not answered for a while
  kOther,                 // a frame's, the GPU's or a helper's: the runtime carries on
};

enum class FailureAction {
  kRebuild,     // build a new environment and view
  kReload,      // load the page again
  kKeepErrorPage,  // the renderer keeps dying: leave the runtime's error page, whose own button reloads
  kLogHang,     // a hang starts: only logged
  kWaitHang,    // the same hang goes on: nothing new to say
  kLog,         // logged, nothing else
};

// Reports of one hang arrive every few seconds; a longer silence means the
// page answered in between and a later report starts a new hang.
inline constexpr std::chrono::seconds kHangReportGap{15};
// A hang this long is treated as a dead page, once per hang.
inline constexpr std::chrono::seconds kHangBeforeReload{30};

class ProcessFailures {
 public:
  using Clock = std::chrono::steady_clock;

  FailureAction on_failure(ProcessFailure kind, Clock::time_point at);
  // Renderer ends within the last minute, the latest included.
  std::size_t renderer_ends() const { return renderer_ends_.recent(); }
  // How long the current hang has lasted at its last report.
  Clock::duration hang_length() const;

 private:
  std::optional<Clock::time_point> hang_since_;
  Clock::time_point last_report_{};
  bool reloaded_ = false;  // in the current hang
  CrashReloads renderer_ends_;
};

}  // namespace hx::win32
