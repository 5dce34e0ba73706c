#pragma once

// One owner for every kind of OS or library handle. A handle kind is a small
// traits type: the raw handle type, its "no handle" value and how to release
// it. Scoped moves but never copies, so a handle is released exactly once on
// every path, failures included.

#include <utility>

namespace hx {

template <typename Traits>
class Scoped {
 public:
  using Handle = typename Traits::Handle;

  Scoped() noexcept = default;
  // Takes over a handle the caller owns.
  explicit Scoped(Handle h) noexcept : h_(h) {}
  ~Scoped() { reset(); }
  Scoped(Scoped&& other) noexcept : h_(other.release()) {}
  Scoped& operator=(Scoped&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

  Handle get() const noexcept { return h_; }
  bool valid() const noexcept { return !(h_ == Traits::invalid()); }
  explicit operator bool() const noexcept { return valid(); }

  // Hands the handle to a new owner.
  Handle release() noexcept { return std::exchange(h_, Traits::invalid()); }
  void reset(Handle h = Traits::invalid()) noexcept {
    Handle old = std::exchange(h_, h);
    if (!(old == Traits::invalid())) Traits::close(old);
  }
  // For calls that return the handle through an out-parameter; releases
  // whatever was held first.
  Handle* out() noexcept {
    reset();
    return &h_;
  }

 private:
  Handle h_ = Traits::invalid();
};

// A pointer released by one free function: ScopedPtr<GBytes, g_bytes_unref>.
template <typename T, auto Free>
struct PtrTraits {
  using Handle = T*;
  static constexpr T* invalid() noexcept { return nullptr; }
  static void close(T* p) noexcept { Free(p); }
};

template <typename T, auto Free>
using ScopedPtr = Scoped<PtrTraits<T, Free>>;

}  // namespace hx
