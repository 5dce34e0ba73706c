// The self-test's recordings on Linux run the live capture's own steps.
// PulseAudio has no exclusion of a process tree: the system's sound without
// the shell is always the mix of the sink inputs outside the shell's tree,
// so the exclusion has exactly one way to try, with the shell's own pid.

#include <fmt/format.h>

#include "core/log.h"
#include "process_audio/audio_capture_linux.h"
#include "process_audio/diagnose_capture_platform.h"
#include "process_audio/diagnose_plan.h"

namespace hx {

// The server always converts to 48 kHz float; what shortens a recording
// here is time in which no chosen stream delivered anything, since the
// capture sends nothing while nothing plays.
const char* const kShortRecordingCause =
    "звук шёл не всё время записи (источники появились позже, молчали на паузе или их не было)";

std::expected<Status, std::string> diagnose_include_capture(std::uint32_t pid, AudioSink& sink,
                                                            AudioCaptureControl& control) {
  auto loopback = activate_process_loopback(pid, control);
  if (!loopback) return std::unexpected(loopback.error());
  return run_loopback_capture(**loopback, sink, control);
}

Status diagnose_mix_capture(AudioSink& sink, AudioCaptureControl& control) { return run_session_mix(sink, control); }

Status diagnose_exclude_capture(std::uint32_t own_pid, AudioSink& sink, AudioCaptureControl& control) {
  log_line(fmt::format("[process-audio] {}", diagnose_exclude_attempt_message(own_pid, own_pid, 1)));
  return run_session_mix(sink, control);
}

}  // namespace hx
