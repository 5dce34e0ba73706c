#pragma once

// The share's time source, behind an interface so the capture loop runs
// against a fake clock in tests.

#include <cstdint>

namespace hx {

class ShareClock {
 public:
  virtual ~ShareClock() = default;
  // Monotonic microseconds from an arbitrary start.
  virtual std::int64_t now_us() = 0;
  virtual void sleep_us(std::int64_t duration) = 0;
};

// The steady clock and a real sleep.
class SteadyShareClock final : public ShareClock {
 public:
  std::int64_t now_us() override;
  void sleep_us(std::int64_t duration) override;
};

}  // namespace hx
