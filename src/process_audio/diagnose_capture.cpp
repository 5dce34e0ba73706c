#include "process_audio/diagnose_capture.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/guard.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/thread_name.h"
#include "process_audio/audio_capture.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/diagnose_capture_platform.h"
#include "process_audio/diagnose_report.h"
#include "process_audio/diagnose_window.h"
#include "process_audio/process_tree.h"
#include "process_audio/wav_file.h"
#include "process_audio/wav_target.h"

namespace hx {

namespace {

constexpr const char* kTimerThreadName = "hx-diag-timer";

// The message carries names other programs chose (stream names, paths).
void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

// Ends the recording window: once the window is over it tells the capture
// to stop. A stop request (the run ended early) ends it at once without a
// word.
std::jthread start_window_timer(RecordingWindow& window, AudioCaptureControl& control) {
  return std::jthread([&window, &control](std::stop_token stop) {
    run_guarded(kTimerThreadName, [&] {
      set_current_thread_name(kTimerThreadName);
      window.wait_until_over(stop);
      if (!stop.stop_requested()) control.stop();
    });
  });
}

}  // namespace

DiagnoseCaptures platform_diagnose_captures() {
  return {diagnose_include_capture, diagnose_mix_capture, diagnose_exclude_capture};
}

std::expected<Status, std::string> record_diagnosis(const DiagnosePlan& plan, SampleCollector& collector,
                                                    const DiagnoseCaptures& captures) {
  // The control and the window outlive the timer that uses them: the timer
  // is declared after them, so every return below stops and joins it first.
  AudioCaptureControl control;
  RecordingWindow window(diagnose_window(plan.seconds), diagnose_window_samples(plan.seconds));
  collector.attach(&window);
  struct Detach {
    SampleCollector& collector;
    ~Detach() { collector.attach(nullptr); }
  } detach{collector};
  std::jthread timer;
  try {
    timer = start_window_timer(window, control);
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("диагностика захвата не завершилась: {}", e.what()));
  }
  Status outcome;
  switch (plan.mode) {
    case DiagnoseMode::kInclude: {
      auto captured = captures.include(plan.target_pid, collector, control);
      if (!captured) return std::unexpected(captured.error());
      outcome = *captured;
      break;
    }
    case DiagnoseMode::kMixSessions: outcome = captures.mix(collector, control); break;
    case DiagnoseMode::kExclude: outcome = captures.exclude(plan.target_pid, collector, control); break;
  }
  // The timer is joined without a stop request: the job lasts at least the
  // whole window even when the capture ended early.
  window.capture_ended();
  timer.join();
  control.stop();
  return outcome;
}

CommandResult diagnose_system_capture(const DiagnoseRequest& request) {
  // A target that can never take the recording is refused before the
  // recording time is spent; a folder that is missing still fails at the end.
  if (auto checked = check_wav_target(request.path); !checked) return std::unexpected(checked.error());
  const ProcessTree tree = own_process_tree();
  report_tree_exclusion(tree);
  DiagnoseSurroundings surroundings;
  surroundings.excluded_pids = tree.pids;
  surroundings.sessions = report_system_sessions(tree.own_pid, tree.pids.size());
  for (const AudioSession& session : leaked_webview2_sessions(surroundings.sessions)) {
    surroundings.leaked_pids.push_back(session.pid);
  }

  const DiagnosePlan plan = plan_diagnosis(request, tree.own_pid);
  log_audio(diagnose_start_message(plan));

  SampleCollector collector;
  auto recorded = record_diagnosis(plan, collector, platform_diagnose_captures());
  if (!recorded) return std::unexpected(recorded.error());
  if (!*recorded) log_audio(diagnose_interrupted_message(recorded->error()));

  const DiagnoseMeasures measures = measure_recording(collector.samples(), plan);
  if (auto warning = diagnose_short_recording_message(measures.recorded_s, plan.seconds, kShortRecordingCause)) {
    log_audio(*warning);
  }
  if (auto written = write_wav_target(plan.path, wav_file_bytes(collector.samples())); !written) {
    return std::unexpected(written.error());
  }
  log_audio(diagnose_summary_message(plan, measures));
  return diagnose_report_json(plan, measures, surroundings);
}

}  // namespace hx
