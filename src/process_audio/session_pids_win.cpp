// The WASAPI session enumeration arrives with the Win32 host; until then the
// enumeration fails as the first step would without a sound system.

#include "process_audio/audio_error.h"
#include "process_audio/session_pids.h"

namespace hx {

std::expected<std::vector<std::uint32_t>, std::string> default_output_session_pids() {
  return std::unexpected(audio_error("не удалось создать MMDeviceEnumerator: не реализовано", kHresultNotImplemented));
}

}  // namespace hx
