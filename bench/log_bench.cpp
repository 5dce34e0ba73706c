#include <benchmark/benchmark.h>

#include "core/paths.h"
#include "core/log.h"
#include "core/log_testing.h"
#include "test_host.h"

namespace hx::test {
namespace {

// One log folder for the whole run, made by whichever benchmark thread gets
// here first; the main log's handle is reopened there and dropped at exit
// before the folder goes.
struct BenchLogs {
  TempDir dir;
  BenchLogs() {
    (void)set_env_var("XDG_STATE_HOME", dir.path().string());
    detail::reset_main_log_for_tests();
  }
  ~BenchLogs() { detail::reset_main_log_for_tests(); }
};

void bench_folder() { static const BenchLogs logs; }

// A typical capture line: tag, counters, a path.
constexpr std::string_view kLine =
    "[capture-video] кадров=1800 пропущено=3 ширина=1920 jpeg=87421 B путь=/tmp/x/y";

// log_line: format, lock, one write() on the kept handle.
void BM_LogLine(benchmark::State& state) {
  bench_folder();
  for (auto _ : state) log_line(kLine);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine)->Threads(1)->Threads(4)->UseRealTime();

// The per-line files pay an open and a close for every line.
void BM_LogLinkLine(benchmark::State& state) {
  bench_folder();
  for (auto _ : state) log_link_line(kLine);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLinkLine)->Threads(1)->UseRealTime();

}  // namespace
}  // namespace hx::test
