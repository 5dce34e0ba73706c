#include "platform/win32/process_failures.h"

namespace hx::win32 {

FailureAction ProcessFailures::on_failure(ProcessFailure kind, Clock::time_point at) {
  switch (kind) {
    case ProcessFailure::kBrowserExited:
      hang_since_.reset();
      return FailureAction::kRebuild;
    case ProcessFailure::kRendererExited:
      // A new renderer starts with the reload; a hang of the old one is over.
      hang_since_.reset();
      return renderer_ends_.reload_after_end(at) ? FailureAction::kReload : FailureAction::kKeepErrorPage;
    case ProcessFailure::kOther:
      return FailureAction::kLog;
    case ProcessFailure::kRendererUnresponsive:
      break;
  }
  const bool same_hang = hang_since_ && at >= last_report_ && at - last_report_ <= kHangReportGap;
  last_report_ = at;
  if (!same_hang) {
    hang_since_ = at;
    reloaded_ = false;
    return FailureAction::kLogHang;
  }
  if (!reloaded_ && at - *hang_since_ >= kHangBeforeReload) {
    reloaded_ = true;
    return FailureAction::kReload;
  }
  return FailureAction::kWaitHang;
}

ProcessFailures::Clock::duration ProcessFailures::hang_length() const {
  return hang_since_ ? last_report_ - *hang_since_ : Clock::duration::zero();
}

}  // namespace hx::win32
