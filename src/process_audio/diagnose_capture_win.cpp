#include "process_audio/diagnose_capture_platform.h"

// Process loopback through WASAPI is not built yet: every recording fails
// at once, as the live capture does.

namespace hx {

// The WASAPI capture falls back to the mix format when 48 kHz float is
// refused, and the collector then reads fewer frames than it was given.
const char* const kShortRecordingCause = "захват пошёл не в 48 кГц/f32 (сработал запасной формат микса)";

namespace {

std::string unavailable() { return "захват звука приложений недоступен в этой сборке"; }

}  // namespace

std::expected<Status, std::string> diagnose_include_capture(std::uint32_t, AudioSink&, AudioCaptureControl&) {
  return std::unexpected(unavailable());
}

Status diagnose_mix_capture(AudioSink&, AudioCaptureControl&) { return std::unexpected(unavailable()); }

Status diagnose_exclude_capture(std::uint32_t, AudioSink&, AudioCaptureControl&) {
  return std::unexpected(unavailable());
}

}  // namespace hx
