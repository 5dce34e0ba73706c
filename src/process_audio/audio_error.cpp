/*
 * Builds the error texts of both sound systems from a message and a numeric code, with no state
 * and no system calls, so either half works on either platform. The Windows texts get an optional
 * hint and the code in hex; the PulseAudio ones get a symbolic name looked up by index.
 */
#include "process_audio/audio_error.h"

#include <array>

#include <fmt/format.h>

namespace hx {

// The hint brings its own leading ": ", so the caller can join it to the message unconditionally;
// an empty hint leaves no stray punctuation. The views point at literals and stay valid.
std::string_view audio_hresult_hint(std::uint32_t hresult) {
  switch (hresult) {
    case kHresultInvalidArg:
      return ": Windows отклонила параметры активации process loopback (E_INVALIDARG)";
    case kHresultDeviceInvalidated:
      return ": устройство вывода изменилось или отключилось (AUDCLNT_E_DEVICE_INVALIDATED)";
    case kHresultResourcesInvalidated:
      return ": процесс-источник закрылся или перестал отдавать звук (AUDCLNT_E_RESOURCES_INVALIDATED)";
    default:
      return {};
  }
}

// With 0x80004001, which has no hint, "X" becomes "X (HRESULT 0x80004001)".
std::string audio_error(std::string_view message, std::uint32_t hresult) {
  return fmt::format("{}{} (HRESULT 0x{:08X})", message, audio_hresult_hint(hresult), hresult);
}

std::string pulse_error_name(int code) {
  // The values of pa_error_code in <pulse/def.h>; they are part of the
  // library's ABI, so the table lives here where the Windows build and the
  // tests can read it too.
  static constexpr std::array<std::string_view, 28> kNames = {
      "PA_OK",
      "PA_ERR_ACCESS",
      "PA_ERR_COMMAND",
      "PA_ERR_INVALID",
      "PA_ERR_EXIST",
      "PA_ERR_NOENTITY",
      "PA_ERR_CONNECTIONREFUSED",
      "PA_ERR_PROTOCOL",
      "PA_ERR_TIMEOUT",
      "PA_ERR_AUTHKEY",
      "PA_ERR_INTERNAL",
      "PA_ERR_CONNECTIONTERMINATED",
      "PA_ERR_KILLED",
      "PA_ERR_INVALIDSERVER",
      "PA_ERR_MODINITFAILED",
      "PA_ERR_BADSTATE",
      "PA_ERR_NODATA",
      "PA_ERR_VERSION",
      "PA_ERR_TOOLARGE",
      "PA_ERR_NOTSUPPORTED",
      "PA_ERR_UNKNOWN",
      "PA_ERR_NOEXTENSION",
      "PA_ERR_OBSOLETE",
      "PA_ERR_NOTIMPLEMENTED",
      "PA_ERR_FORKED",
      "PA_ERR_IO",
      "PA_ERR_BUSY",
      "PA_ERR_MAX",
  };
  // The last entry is the end marker, not an error, hence the minus one: 26 gives "PA_ERR_BUSY",
  // 27 gives "PA_ERR_27". The sign is tested before the cast, which would turn a negative code
  // into a huge index.
  if (code >= 0 && static_cast<std::size_t>(code) < kNames.size() - 1) return std::string(kNames[code]);
  return fmt::format("PA_ERR_{}", code);
}

std::string pulse_audio_error(std::string_view message, int code) {
  return fmt::format("{} ({}, код {})", message, pulse_error_name(code), code);
}

}  // namespace hx
