/*
 * Enters and leaves WinRT on the calling thread, wraps wide text as a non-owning HSTRING, and
 * words failed HRESULTs. A guard from enter must be destroyed on the thread that made it, since
 * initialisation is counted per thread.
 */
#include "capture_video/wgc_winrt.h"

#include <roapi.h>
#include <winstring.h>

#include <fmt/format.h>

#include "core/win_text.h"

namespace hx::wgc {

std::string winrt_init_text(HRESULT hr) {
  // HRESULT is signed; the cast makes E_FAIL print as 0x80004005.
  return fmt::format("не удалось инициализировать WinRT: HRESULT 0x{:08X}", static_cast<unsigned long>(hr));
}

std::expected<WinRtApartment, std::string> WinRtApartment::enter() {
  const HRESULT hr = RoInitialize(RO_INIT_MULTITHREADED);
  if (hr == RPC_E_CHANGED_MODE || hr == S_FALSE) return WinRtApartment(false);
  if (FAILED(hr)) return std::unexpected(winrt_init_text(hr));
  return WinRtApartment(true);
}

WinRtApartment::~WinRtApartment() {
  // Moving a guard clears the source's flag, so one initialisation is never undone twice.
  if (paired_) RoUninitialize();
}

HStringRef::HStringRef(std::wstring_view text) noexcept {
  // The view must end in a NUL that the call can see; every caller passes
  // a whole literal.
  result_ = WindowsCreateStringReference(text.data(), static_cast<UINT32>(text.size()), &header_, &string_);
  if (FAILED(result_)) string_ = nullptr;
}

std::string step_failure(std::string_view prefix, HRESULT hr) {
  return fmt::format("{}: {}", prefix, hresult_text(hr));
}

}  // namespace hx::wgc
