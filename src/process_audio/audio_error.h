#pragma once

// The one shape of error texts of the sound system's calls. On Windows a
// message, a hint chosen by the HRESULT and " (HRESULT 0x%08X)"; on Linux the
// PulseAudio error's symbolic name and number take the HRESULT's place.

#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

inline constexpr std::uint32_t kHresultInvalidArg = 0x80070057;
inline constexpr std::uint32_t kHresultDeviceInvalidated = 0x88890004;
inline constexpr std::uint32_t kHresultResourcesInvalidated = 0x88890026;
inline constexpr std::uint32_t kHresultNotImplemented = 0x80004001;

// ": <what went wrong> (<code name>)" for the HRESULTs a user can meet while
// capturing, empty for every other.
std::string_view audio_hresult_hint(std::uint32_t hresult);

// message + hint + " (HRESULT 0x<8 upper-case hex digits>)".
std::string audio_error(std::string_view message, std::uint32_t hresult);

// The PulseAudio error's symbolic name ("PA_ERR_TIMEOUT"), or "PA_ERR_<n>"
// for a number this build does not know.
std::string pulse_error_name(int code);

// message + " (PA_ERR_<NAME>, код <n>)": the Linux analogue of the HRESULT
// suffix. PulseAudio's errors need no hint; its own text says enough.
std::string pulse_audio_error(std::string_view message, int code);

}  // namespace hx
