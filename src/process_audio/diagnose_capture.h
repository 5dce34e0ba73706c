#pragma once

// The capture self-test: records a few seconds in one of the three modes
// into memory, independent of the live capture, writes the recording as a
// WAV file, measures it and answers the report. Runs on the calling thread
// (the command's blocking job); two may run at once.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "core/json.h"
#include "process_audio/audio_capture.h"
#include "process_audio/diagnose_plan.h"
#include "process_audio/diagnose_report.h"

namespace hx {

// The three ways of recording (the platform's, or a test's).
struct DiagnoseCaptures {
  std::function<std::expected<Status, std::string>(std::uint32_t, AudioSink&, AudioCaptureControl&)> include;
  std::function<Status(AudioSink&, AudioCaptureControl&)> mix;
  std::function<Status(std::uint32_t, AudioSink&, AudioCaptureControl&)> exclude;
};

DiagnoseCaptures platform_diagnose_captures();

// Records the plan's mode into the collector for the plan's window: lasts
// at least the window unless the activation fails, which ends it at once.
// The outer error fails the command; the inner status is the capture's own.
std::expected<Status, std::string> record_diagnosis(const DiagnosePlan& plan, SampleCollector& collector,
                                                    const DiagnoseCaptures& captures);

CommandResult diagnose_system_capture(const DiagnoseRequest& request);

}  // namespace hx
