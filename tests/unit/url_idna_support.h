#pragma once

namespace hx::test {

// Whether this system offers the ICU that maps international domain names,
// found out independently of the parser: always on Linux (linked), on
// Windows only where System32 holds icu.dll (not in Wine 8, for one).
bool system_has_icu();

}  // namespace hx::test
