/*
 * Turns a self-test request into a complete plan with a bounded length, and words the log lines of
 * the run. The recording window's duration and its sample count both derive from the plan's
 * clamped seconds, so the two limits describe the same length. Nothing here keeps state between
 * calls.
 */
#include "process_audio/diagnose_plan.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace hx {

std::string_view diagnose_mode_name(DiagnoseMode mode) {
  switch (mode) {
    case DiagnoseMode::kInclude: return "INCLUDE";
    case DiagnoseMode::kExclude: return "EXCLUDE";
    case DiagnoseMode::kMixSessions: return "MIX_SESSIONS";
  }
  return "EXCLUDE";
}

DiagnosePlan plan_diagnosis(const DiagnoseRequest& request, std::uint32_t own_pid) {
  DiagnosePlan plan;
  // A pid of 0 counts as absent. Any other pid wins over mix, so pid 42 with mix set still records
  // INCLUDE of 42.
  const std::uint32_t pid = request.pid.value_or(0);
  if (pid != 0) {
    plan.mode = DiagnoseMode::kInclude;
    plan.target_pid = pid;
  } else {
    plan.mode = request.mix.value_or(false) ? DiagnoseMode::kMixSessions : DiagnoseMode::kExclude;
    plan.target_pid = own_pid;
  }
  plan.path = request.path;
  // A request for 0.1 s becomes 0.5 s, and one for 300 s becomes 60 s.
  plan.seconds = std::clamp(request.seconds, kDiagnoseMinSeconds, kDiagnoseMaxSeconds);
  plan.tone_hz = request.tone_hz.value_or(kDiagnoseDefaultToneHz);
  return plan;
}

std::chrono::milliseconds diagnose_window(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

std::size_t diagnose_window_samples(double seconds) {
  // Frames are rounded before doubling, so the count stays even and never splits a stereo pair:
  // 0.5 s gives 24000 frames, 48000 samples.
  return 2 * static_cast<std::size_t>(std::llround(seconds * 48000.0));
}

std::string diagnose_start_message(const DiagnosePlan& plan) {
  return fmt::format("diagnose_capture: режим={} целевой pid={}, {:.1f} с, тон {:.0f} Гц, WAV «{}»",
                     diagnose_mode_name(plan.mode), plan.target_pid, plan.seconds, plan.tone_hz, plan.path);
}

std::string diagnose_exclude_attempt_message(std::uint32_t candidate, std::uint32_t own_pid, int attempt) {
  return fmt::format("системный захват: исключаем дерево pid={} (наш pid={}), попытка {}", candidate, own_pid,
                     attempt);
}

std::string diagnose_interrupted_message(std::string_view error) {
  return fmt::format("diagnose_capture: захват прерван: {}", error);
}

std::optional<std::string> diagnose_short_recording_message(double recorded_s, double seconds,
                                                            std::string_view cause) {
  // Exactly half is enough, 5 s of 10. measure_recording applies the same limit before it reports
  // a tone.
  if (recorded_s >= seconds * 0.5) return std::nullopt;
  return fmt::format("diagnose_capture: ВНИМАНИЕ — записано {:.1f} с вместо ~{:.1f} с: {}, замер тона недостоверен",
                     recorded_s, seconds, cause);
}

std::string dbfs_text(double dbfs) { return fmt::format("{:.1f}", dbfs); }

}  // namespace hx
