#pragma once

// The capture self-test's choices before it records: which of the three
// modes, for which process, for how long and which tone to look for, and
// the log texts that describe them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

enum class DiagnoseMode { kInclude, kExclude, kMixSessions };

// "INCLUDE", "EXCLUDE", "MIX_SESSIONS".
std::string_view diagnose_mode_name(DiagnoseMode mode);

inline constexpr double kDiagnoseMinSeconds = 0.5;
inline constexpr double kDiagnoseMaxSeconds = 60.0;
inline constexpr double kDiagnoseDefaultToneHz = 1000.0;
inline constexpr double kToneThresholdDbfs = -60.0;

// The command's arguments as the page sent them.
struct DiagnoseRequest {
  std::optional<std::uint32_t> pid;  // absent, null and 0 all mean none
  std::optional<bool> mix;
  std::string path;
  double seconds = 0.0;
  std::optional<double> tone_hz;
};

struct DiagnosePlan {
  DiagnoseMode mode = DiagnoseMode::kExclude;
  std::uint32_t target_pid = 0;  // the shell's own pid outside INCLUDE
  std::string path;
  double seconds = kDiagnoseMinSeconds;
  double tone_hz = kDiagnoseDefaultToneHz;
};

DiagnosePlan plan_diagnosis(const DiagnoseRequest& request, std::uint32_t own_pid);

// How long the recording window stays open, in whole milliseconds.
std::chrono::milliseconds diagnose_window(double seconds);
// How many interleaved samples of 48 kHz stereo the window holds.
std::size_t diagnose_window_samples(double seconds);

// The log texts (without the subsystem tag).
std::string diagnose_start_message(const DiagnosePlan& plan);
std::string diagnose_exclude_attempt_message(std::uint32_t candidate, std::uint32_t own_pid, int attempt);
std::string diagnose_interrupted_message(std::string_view error);
// The warning when less than half the window was recorded, naming the
// platform's likely `cause`; nothing otherwise.
std::optional<std::string> diagnose_short_recording_message(double recorded_s, double seconds,
                                                            std::string_view cause);

// A level as the logs print it: one decimal, minus infinity as "-inf".
std::string dbfs_text(double dbfs);

}  // namespace hx
