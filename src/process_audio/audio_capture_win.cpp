// The capture thread's work on Windows: one application's sound through
// process loopback of its tree, or the system's sound as the session mix,
// in the multithreaded apartment for the whole run.

#include <fmt/format.h>

#include "core/log.h"
#include "process_audio/audio_capture_platform.h"
#include "process_audio/com_apartment_win.h"
#include "process_audio/process_loopback_win.h"
#include "process_audio/process_tree.h"

namespace hx {

Status run_audio_capture(const AudioCaptureRequest& request, AudioCaptureControl& control) {
  // Declared first: every COM object of the run is released before the
  // thread leaves the apartment.
  auto apartment = ComApartment::enter();
  if (!apartment) return std::unexpected(std::move(apartment.error()));
  auto stop = CaptureStopEvent::create(control, "CreateEventW (stop)");
  if (!stop) return std::unexpected(std::move(stop.error()));

  if (request.mode == AudioCaptureMode::kSystem) {
    const ProcessTree tree = own_process_tree();
    log_line(fmt::format(
        "[process-audio] системный захват: режим MIX_SESSIONS (наш голосовой чат исключается выбором источников), "
        "наше дерево — {} PID",
        tree.pids.size()));
    return run_session_mix(*request.sink, (*stop)->get(), control);
  }
  auto client = activate_process_loopback(request.pid, LoopbackMode::kIncludeTree, (*stop)->get());
  if (!client) return std::unexpected(std::move(client.error()));
  return run_loopback_capture(request.pid, std::move(*client), *request.sink, (*stop)->get(), control);
}

}  // namespace hx
