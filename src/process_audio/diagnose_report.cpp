/*
 * Gathers the captured bytes as float samples in memory, measures them and renders the result as a
 * log line and as the JSON report. While a window is attached, it caps what the collector keeps
 * and is told the running total. Measuring reads the finished samples as interleaved 48 kHz
 * stereo.
 */
#include "process_audio/diagnose_report.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "process_audio/diagnose_window.h"
#include "process_audio/signal_level.h"

namespace hx {

namespace {

constexpr double kSampleRate = 48000.0;

// JSON has no infinity or NaN, so a level of minus infinity, which the log prints as "-inf",
// becomes null here.
Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

// The window is borrowed and must be detached with nullptr before it dies. Detaching keeps the
// samples but lifts the cap in send_audio.
void SampleCollector::attach(RecordingWindow* window) {
  window_ = window;
  if (window_ != nullptr) samples_.reserve(window_->wanted_samples());
}

Status SampleCollector::send_audio(std::span<const std::uint8_t> bytes) {
  std::size_t count = bytes.size() / sizeof(float);
  // Keeps only what still fits: with 48000 wanted and 47000 held, a block of 2000 adds 1000. The
  // inner min stops the unsigned subtraction from wrapping once more than the wanted count is
  // held.
  if (window_ != nullptr) count = std::min(count, window_->wanted_samples() - std::min(window_->wanted_samples(), samples_.size()));
  samples_.reserve(samples_.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = 0;
    // Assembling by shifts makes the result independent of the host's byte order: 00 00 80 3F
    // becomes 0x3F800000, which is 1.0.
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
    samples_.push_back(std::bit_cast<float>(bits));
  }
  // Passes the total held so far, not this block's share, even when the block added nothing.
  if (window_ != nullptr) window_->collected(samples_.size());
  return {};
}

DiagnoseMeasures measure_recording(std::span<const float> samples, const DiagnosePlan& plan) {
  DiagnoseMeasures measures;
  measures.frames = samples.size() / 2;
  measures.recorded_s = static_cast<double>(measures.frames) / kSampleRate;
  const std::vector<double> mono = mono_of(samples);
  measures.rms_dbfs = rms_dbfs(mono);
  measures.tone_dbfs = tone_dbfs(mono, plan.tone_hz);
  // A loud tone in too short a recording is not reported as found: a 10 s plan needs at least 5 s
  // recorded. A level exactly at the threshold does not count either.
  measures.tone_detected = measures.recorded_s >= plan.seconds * 0.5 && std::isfinite(measures.tone_dbfs) &&
                           measures.tone_dbfs > kToneThresholdDbfs;
  return measures;
}

std::string diagnose_summary_message(const DiagnosePlan& plan, const DiagnoseMeasures& measures) {
  return fmt::format(
      "diagnose_capture ИТОГ: режим={} pid={} кадров={} ({:.1f} с), RMS={} dBFS, тон {:.0f} Гц = {} dBFS, тон "
      "найден={} (порог {:.0f} dBFS), WAV «{}»",
      diagnose_mode_name(plan.mode), plan.target_pid, measures.frames, measures.recorded_s,
      dbfs_text(measures.rms_dbfs), plan.tone_hz, dbfs_text(measures.tone_dbfs),
      measures.tone_detected ? "ДА" : "НЕТ", kToneThresholdDbfs, plan.path);
}

Json diagnose_report_json(const DiagnosePlan& plan, const DiagnoseMeasures& measures,
                          const DiagnoseSurroundings& surroundings) {
  Json sessions = Json::array();
  for (const AudioSession& session : surroundings.sessions) {
    Json entry = Json::object();
    entry["pid"] = session.pid;
    entry["name"] = session.name;
    // Tells whether the session is in the shell's own tree, whatever mode was recorded.
    entry["excluded"] = session.in_own_tree;
    sessions.push_back(std::move(entry));
  }
  Json report = Json::object();
  report["mode"] = std::string(diagnose_mode_name(plan.mode));
  report["target_pid"] = plan.target_pid;
  report["wav_path"] = plan.path;
  report["seconds"] = number_or_null(measures.recorded_s);
  report["sample_rate"] = 48000;
  report["channels"] = 2;
  report["frames"] = measures.frames;
  report["rms_dbfs"] = number_or_null(measures.rms_dbfs);
  report["tone_hz"] = number_or_null(plan.tone_hz);
  report["tone_dbfs"] = number_or_null(measures.tone_dbfs);
  report["tone_detected"] = measures.tone_detected;
  report["excluded_pids"] = surroundings.excluded_pids;
  report["sessions"] = std::move(sessions);
  report["leaked_webview2_pids"] = surroundings.leaked_pids;
  return report;
}

}  // namespace hx
