#pragma once

// The COM guard of the sound back end's workers: the thread joins the
// multithreaded apartment for the work and leaves it again only if it was
// this guard that brought it in.

#include <windows.h>

#include <expected>
#include <string>

namespace hx {

// What one CoInitializeEx result means for the guard: whether the thread
// must call CoUninitialize when the work ends, or the error text.
std::expected<bool, std::string> com_apartment_outcome(HRESULT hr);

class ComApartment {
 public:
  static std::expected<ComApartment, std::string> enter();
  ~ComApartment();
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&&) = delete;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  explicit ComApartment(bool paired) : paired_(paired) {}
  bool paired_ = false;
};

}  // namespace hx
