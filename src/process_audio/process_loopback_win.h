#pragma once

// One process tree's sound through WASAPI process loopback: the
// asynchronous activation on the virtual loopback device, then an
// event-driven capture client. The session mix opens one such client per
// session; the self-test records through them as well.

#include <windows.h>
#include <audioclient.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/com_ptr.h"
#include "core/win_handle.h"
#include "process_audio/audio_capture.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/audio_stream.h"
#include "process_audio/loopback_params.h"
#include "process_audio/wasapi_decls_win.h"

namespace hx {

// The activation entry point of the platform: mmdevapi.dll's own, looked up
// when first needed (a Windows without it still starts the shell), unless
// a test placed its own. Each returns the value it replaced; a null
// function restores the system's.
wasapi::ActivateAudioInterfaceAsyncFn replace_activate_function(wasapi::ActivateAudioInterfaceAsyncFn activate);
std::chrono::milliseconds replace_activation_bound(std::chrono::milliseconds bound);

// The event a capture waits on beside its audio event: signalled by the
// control's stop, also when the stop came before the event existed.
class CaptureStopEvent {
 public:
  // `step` names the creation in the error text.
  static std::expected<std::unique_ptr<CaptureStopEvent>, std::string> create(AudioCaptureControl& control,
                                                                               std::string_view step);
  ~CaptureStopEvent();
  CaptureStopEvent(const CaptureStopEvent&) = delete;
  CaptureStopEvent& operator=(const CaptureStopEvent&) = delete;
  HANDLE get() const { return event_.get(); }

 private:
  CaptureStopEvent(AudioCaptureControl& control, UniqueHandle event);
  AudioCaptureControl& control_;
  UniqueHandle event_;
};

// A Win32 call's failure in the sound system's shape: step, ": ", the
// system's text of GetLastError(), then the audio_error suffixes.
std::string last_error_audio_text(std::string_view step);
// The same for an HRESULT.
std::string hresult_audio_text(std::string_view step, HRESULT hr);

// The audio client of `pid`'s process tree (included or excluded); waits
// for the service at most the activation bound, and no longer once
// `stop` (when given) is set.
std::expected<ComPtr<IAudioClient>, std::string> activate_process_loopback(std::uint32_t pid, LoopbackMode mode,
                                                                           HANDLE stop = nullptr);

// One Initialize in shared mode with the 200 ms buffer, logged before and,
// when refused, after.
Status initialize_loopback_client(IAudioClient& client, std::string_view name, std::uint32_t flags,
                                  const AudioFormat& format);

// Captures into the sink until the stop event, the cleared running flag or
// a failure; the client is released on this thread before it returns.
Status run_loopback_capture(std::uint32_t pid, ComPtr<IAudioClient> client, AudioSink& sink, HANDLE stop_event,
                            const AudioCaptureControl& control);

// The system's sound as the mix of every session outside the shell's tree,
// the sessions and the tree as `platform` tells them.
Status run_session_mix(AudioSink& sink, HANDLE stop_event, const AudioCaptureControl& control,
                       AudioPlatform& platform = system_audio_platform());

}  // namespace hx
