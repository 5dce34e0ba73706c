/*
 * Times saving and loading the settings file, and separately turning the record into text and back
 * without touching the disk. Every benchmark uses the same generated record, so the file figures
 * minus the in-memory ones approximate the file system's share. Record, text and folder are
 * prepared before the timed loops.
 */
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "settings/settings_store.h"
#include "test_host.h"

namespace hx::test {
namespace {

// A record the size the page really keeps: about fifty preferences of mixed
// kinds and twenty per-user volumes.
DesktopSettings realistic_record() {
  DesktopSettings s;
  s.browser_import_done = true;
  for (int i = 0; i < 50; ++i) {
    // Keys are inserted from 49 down to 00, so the input is not already in sorted order.
    const std::string key = fmt::format("preference.{:02}", 49 - i);
    // Gives ten values of each kind; the strings are Cyrillic, so they take more bytes than
    // characters.
    switch (i % 5) {
      case 0: s.settings[key] = i % 2 == 0; break;
      case 1: s.settings[key] = i * 17; break;
      case 2: s.settings[key] = fmt::format("значение {}", i); break;
      case 3: s.settings[key] = Json::array({i, i + 1, "x"}); break;
      default: s.settings[key] = Json{{"enabled", true}, {"level", 0.25 * i}, {"name", "device"}}; break;
    }
  }
  for (int i = 0; i < 20; ++i) {
    // Keys are 18-digit numbers kept as text. Volumes run from 0 to 0.95, and entries 0, 7 and 14
    // are muted.
    s.volumes[fmt::format("{:018}", 981234567890123456LL + i * 7919)] =
        Json{{"volume", 0.05 * i}, {"muted", i % 7 == 0}};
  }
  return s;
}

void BM_SaveSettings(benchmark::State& state) {
  TempDir dir;
  const auto path = dir.path() / kSettingsFileName;
  const DesktopSettings record = realistic_record();
  for (auto _ : state) {
    auto r = save_settings(path, record);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  // Serialised once more after the loop, so taking the size adds nothing to the measured time.
  state.counters["bytes"] = static_cast<double>(serialize_settings(record).size());
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
  TempDir dir;
  const auto path = dir.path() / kSettingsFileName;
  (void)save_settings(path, realistic_record());
  // The file is written once beforehand; each pass covers reading and parsing it.
  for (auto _ : state) {
    DesktopSettings s = load_settings(path);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

// The in-memory halves, to tell the format's cost from the file system's.
void BM_SerializeSettings(benchmark::State& state) {
  const DesktopSettings record = realistic_record();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_settings(record));
}
BENCHMARK(BM_SerializeSettings)->Unit(benchmark::kMicrosecond);

void BM_ParseSettings(benchmark::State& state) {
  // The text is made outside the loop, so only parsing is timed.
  const std::string text = serialize_settings(realistic_record());
  for (auto _ : state) benchmark::DoNotOptimize(parse_settings(text));
}
BENCHMARK(BM_ParseSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hx::test
