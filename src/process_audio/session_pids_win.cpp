// The sessions of the default output from the Core Audio session manager:
// enumerator, default render endpoint, IAudioSessionManager2 and its session
// enumerator, one IAudioSessionControl2 per session for its process id.

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <optional>

#include "core/com_ptr.h"
#include "core/win_text.h"
#include "process_audio/audio_error.h"
#include "process_audio/com_apartment_win.h"
#include "process_audio/session_pids.h"

namespace hx {

namespace {

// A call that reports success but hands back nothing counts as failed with
// its success code, so the text still names the step.
std::string step_error(const char* step, HRESULT hr) {
  return audio_error(std::string(step) + ": " + hresult_text(hr), static_cast<std::uint32_t>(hr));
}

template <typename T>
bool step_failed(HRESULT hr, const ComPtr<T>& result) {
  return FAILED(hr) || !result;
}

// The process of one listed session; nothing when any of the three calls
// fails (such a session is left out without a trace).
std::optional<std::uint32_t> session_process_id(IAudioSessionEnumerator& sessions, int index) {
  ComPtr<IAudioSessionControl> control;
  if (FAILED(sessions.GetSession(index, control.out())) || !control) return std::nullopt;
  ComPtr<IAudioSessionControl2> control2;
  if (FAILED(control.query(control2)) || !control2) return std::nullopt;
  DWORD pid = 0;
  // A session shared by several processes answers a success code of its
  // own with the first of them, which is as good a process as any.
  if (FAILED(control2->GetProcessId(&pid))) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> default_output_session_pids() {
  // Declared first, so every COM object below is released before the
  // thread leaves the apartment.
  auto apartment = ComApartment::enter();
  if (!apartment) return std::unexpected(std::move(apartment.error()));

  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.out_void());
  if (step_failed(hr, enumerator)) return std::unexpected(step_error("не удалось создать MMDeviceEnumerator", hr));

  ComPtr<IMMDevice> device;
  hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out());
  if (step_failed(hr, device)) return std::unexpected(step_error("нет устройства вывода по умолчанию", hr));

  ComPtr<IAudioSessionManager2> manager;
  hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.out_void());
  if (step_failed(hr, manager)) return std::unexpected(step_error("IAudioSessionManager2 недоступен", hr));

  ComPtr<IAudioSessionEnumerator> sessions;
  hr = manager->GetSessionEnumerator(sessions.out());
  if (step_failed(hr, sessions)) return std::unexpected(step_error("не удалось перечислить аудиосессии", hr));

  int count = 0;
  hr = sessions->GetCount(&count);
  if (FAILED(hr)) return std::unexpected(step_error("не удалось узнать число аудиосессий", hr));

  // Every listed session counts, whatever its state: an application that
  // paused its sound is still one the user may want to share.
  std::vector<std::uint32_t> pids;
  for (int index = 0; index < count; ++index) {
    if (auto pid = session_process_id(*sessions.get(), index)) pids.push_back(*pid);
  }
  return pids;
}

}  // namespace hx
