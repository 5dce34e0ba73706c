#pragma once

#include <cstdint>

namespace hx::detail {

// The precise system clock as 100-ns units since 1970-01-01 00:00:00 UTC;
// 0 when the clock reads earlier. Async-signal-safe.
std::int64_t unix_time_100ns() noexcept;

inline std::int64_t unix_time_ms() noexcept { return unix_time_100ns() / 10'000; }
inline std::int64_t unix_time_s() noexcept { return unix_time_100ns() / 10'000'000; }

}  // namespace hx::detail
