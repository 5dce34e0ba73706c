#pragma once

// What the capture self-test collects and answers: the in-process sink that
// keeps the recording, the measurements taken from it and the report.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/audio_stream.h"
#include "process_audio/diagnose_plan.h"

namespace hx {

class RecordingWindow;

// The capture's sink: keeps every complete 4-byte unit of each message as
// one float, whatever format the capture actually delivers, and ignores
// the format message. Given a window, it keeps no more than the window
// holds and tells it of each delivery.
class SampleCollector final : public AudioSink {
 public:
  // Set before the capture starts and cleared after it ended.
  void attach(RecordingWindow* window);
  Status send_format(const AudioFormat&) override { return {}; }
  Status send_audio(std::span<const std::uint8_t> bytes) override;
  void send_error(std::string_view) override {}
  const std::vector<float>& samples() const { return samples_; }

 private:
  RecordingWindow* window_ = nullptr;
  std::vector<float> samples_;
};

struct DiagnoseMeasures {
  std::uint64_t frames = 0;
  double recorded_s = 0.0;
  double rms_dbfs = 0.0;
  double tone_dbfs = 0.0;
  bool tone_detected = false;
};

DiagnoseMeasures measure_recording(std::span<const float> samples, const DiagnosePlan& plan);

// The closing log text (without the subsystem tag).
std::string diagnose_summary_message(const DiagnosePlan& plan, const DiagnoseMeasures& measures);

// What the report lists beside the recording.
struct DiagnoseSurroundings {
  std::vector<std::uint32_t> excluded_pids;  // the shell's tree, ascending
  std::vector<AudioSession> sessions;
  std::vector<std::uint32_t> leaked_pids;
};

// The command's answer, its keys in the order the page reads them.
Json diagnose_report_json(const DiagnosePlan& plan, const DiagnoseMeasures& measures,
                          const DiagnoseSurroundings& surroundings);

}  // namespace hx
