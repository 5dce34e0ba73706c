#pragma once

// The few Windows Runtime basics a share needs (Windows builds only): the
// thread's WinRT apartment, class names as reference strings, and the
// platform error text of a failed step.

#include <windows.h>
#include <hstring.h>

#include <expected>
#include <utility>
#include <string>
#include <string_view>

namespace hx::wgc {

// WinRT in the multithreaded apartment for the owner's lifetime. Only a
// first initialisation (S_OK) is undone; S_FALSE and RPC_E_CHANGED_MODE
// leave the thread as it was.
class WinRtApartment {
 public:
  // The error is "не удалось инициализировать WinRT: HRESULT 0x…".
  static std::expected<WinRtApartment, std::string> enter();
  WinRtApartment(WinRtApartment&& other) noexcept : paired_(std::exchange(other.paired_, false)) {}
  WinRtApartment& operator=(WinRtApartment&&) = delete;
  WinRtApartment(const WinRtApartment&) = delete;
  ~WinRtApartment();

 private:
  explicit WinRtApartment(bool paired) : paired_(paired) {}
  bool paired_ = false;
};

// "не удалось инициализировать WinRT: HRESULT 0x%08X".
std::string winrt_init_text(HRESULT hr);

// A string the caller keeps alive, passed to WinRT without a copy. Neither
// copied nor moved: the header must stay where the string was made, and a
// reference string is never deleted.
class HStringRef {
 public:
  explicit HStringRef(std::wstring_view text) noexcept;
  HStringRef(const HStringRef&) = delete;
  HStringRef& operator=(const HStringRef&) = delete;
  // Null (the empty string) when the text could not be referenced.
  HSTRING get() const noexcept { return string_; }
  HRESULT result() const noexcept { return result_; }

 private:
  HSTRING_HEADER header_{};
  HSTRING string_ = nullptr;
  HRESULT result_ = E_FAIL;
};

// "<prefix>: <platform error text>"; a call that reported success but
// handed back nothing is reported with its success code.
std::string step_failure(std::string_view prefix, HRESULT hr);

}  // namespace hx::wgc
