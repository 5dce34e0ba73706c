#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "fuzz.h"

#ifdef __AFL_FUZZ_TESTCASE_LEN

#include <unistd.h>  // read(), which the test-case macro calls outside the fuzzer

// Built by AFL++'s compiler: one process runs many inputs (persistent mode),
// each handed over in shared memory, instead of one process per input.
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma clang diagnostic ignored "-Wgnu-statement-expression"

__AFL_FUZZ_INIT();

int main() {
  __AFL_INIT();
  const unsigned char* buf = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(100000)) {
    const auto len = static_cast<std::size_t>(__AFL_FUZZ_TESTCASE_LEN);
    // A copy of exactly the input's length, so reading past its end is an
    // overflow the instrumented build can notice rather than stale bytes.
    hx::fuzz::run_one(std::string(reinterpret_cast<const char*>(buf), len));
  }
  return 0;
}

#else

// The plain build: ctest replays the seeds named on the command line, and a
// finding can be replayed the same way (or from standard input).
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    hx::fuzz::run_one(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  if (argc == 1) hx::fuzz::run_one(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  return 0;
}

#endif
