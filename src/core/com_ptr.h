#pragma once

// The owner of one COM interface pointer (Windows builds only): released
// exactly once, moved but never copied, so no COM object is released by hand.

#include <unknwn.h>

#include <utility>

namespace hx {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  // Takes over a reference the caller owns.
  explicit ComPtr(T* p) noexcept : p_(p) {}
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : p_(other.release()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.release();
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // For calls that hand a new reference back through an out-parameter;
  // releases whatever was held first.
  T** out() noexcept {
    reset();
    return &p_;
  }
  void** out_void() noexcept { return reinterpret_cast<void**>(out()); }

  // QueryInterface into a new owner.
  template <typename U>
  HRESULT query(ComPtr<U>& target) const noexcept {
    return p_->QueryInterface(__uuidof(U), target.out_void());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace hx
