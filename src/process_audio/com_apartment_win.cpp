#include "process_audio/com_apartment_win.h"

#include <objbase.h>

#include <utility>

#include "core/win_text.h"
#include "process_audio/audio_error.h"

namespace hx {

std::expected<bool, std::string> com_apartment_outcome(HRESULT hr) {
  // A thread already in COM keeps its apartment (the main thread is
  // single-threaded, and start_system_capture enumerates from there): the
  // work runs in it and its owner ends it.
  if (hr == S_FALSE || hr == RPC_E_CHANGED_MODE) return false;
  if (hr == S_OK) return true;
  return std::unexpected(audio_error("CoInitializeEx: " + hresult_text(hr), static_cast<std::uint32_t>(hr)));
}

std::expected<ComApartment, std::string> ComApartment::enter() {
  auto paired = com_apartment_outcome(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!paired) return std::unexpected(std::move(paired.error()));
  return ComApartment(*paired);
}

ComApartment::~ComApartment() {
  if (paired_) CoUninitialize();
}

ComApartment::ComApartment(ComApartment&& other) noexcept : paired_(std::exchange(other.paired_, false)) {}

}  // namespace hx
