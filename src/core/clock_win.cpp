#include <windows.h>

#include "core/clock.h"

namespace hx::detail {

namespace {
// FILETIME counts 100-ns units from 1601-01-01; this many lie before 1970.
constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
}  // namespace

std::int64_t unix_time_100ns() noexcept {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const auto since_1601 =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return since_1601 < kUnixEpochIn100ns ? 0 : since_1601 - kUnixEpochIn100ns;
}

}  // namespace hx::detail
