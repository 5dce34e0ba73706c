#pragma once

#include <source_location>
#include <string_view>

namespace hx {

// Installs the crash hook once per process (later calls do nothing): uncaught
// exceptions, and fatal signals on Linux / unhandled SEH exceptions on
// Windows, write the crash line to the main log, then the previously
// installed handler runs and the process ends.
//
// Only hx::fatal knows a source line. The other paths name what caught the
// failure as the place instead: "std::terminate" for an uncaught exception
// (its throw point is gone by then), the signal ("SIGSEGV") or the exception
// code ("EXCEPTION_ACCESS_VIOLATION") for a fault. A process writes at most
// one crash line: the abort that ends a fatal error adds none.
void install_crash_hook();

// The one fatal path for broken invariants: writes
// "ПАНИКА (падение приложения): поток={} место={} текст={}" to the main log,
// prints the standard report to stderr and ends the process without
// unwinding.
[[noreturn]] void fatal(std::string_view text,
                        std::source_location where = std::source_location::current());

}  // namespace hx

// Checks an invariant; a false condition ends the process via hx::fatal.
#define HX_CHECK(cond)                                    \
  do {                                                    \
    if (!(cond)) ::hx::fatal("check failed: " #cond);     \
  } while (false)
