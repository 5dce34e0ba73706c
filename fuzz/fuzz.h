#pragma once

// The entry shared by the fuzz targets: one input from a file named on the
// command line, or from standard input (as the fuzzer feeds it). A target
// checks a property of its parser and aborts when it does not hold, so the
// fuzzer records the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace hx::fuzz {

void run_one(std::string_view input);

[[noreturn]] inline void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz property broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace hx::fuzz
