#include <benchmark/benchmark.h>

#include "test_host.h"

namespace hx::test {
namespace {

// The dispatcher's own cost for a trivial command: access check, lookup,
// decoding, run, answer. Called directly on this thread so the test host's
// queue hop is not measured.
void BM_DispatchTrivialCommand(benchmark::State& state) {
  TempDir dir;
  TestHost host({dir.path(), nullptr}, test_config());
  const std::string url = host.config().window.url;
  for (auto _ : state) {
    CommandResult answer;
    host.dispatch(Invocation{"host:app_version", Json::object(), "main", url,
                                          [&answer](CommandResult r) { answer = std::move(r); }});
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchTrivialCommand);

// The same through the refused path, which every foreign page hits.
void BM_DispatchRefusedCommand(benchmark::State& state) {
  TempDir dir;
  TestHost host({dir.path(), nullptr}, test_config());
  for (auto _ : state) {
    CommandResult answer;
    host.dispatch(Invocation{"show_main_window", Json::object(), "main",
                                          "https://evil.example/",
                                          [&answer](CommandResult r) { answer = std::move(r); }});
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchRefusedCommand);

}  // namespace
}  // namespace hx::test
