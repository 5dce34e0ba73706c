// One second of the system mix: four sources delivering 10 ms packets, mixed
// into blocks and turned into the channel's little-endian bytes. The time per
// iteration is the CPU the mix costs per second of sound.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "process_audio/audio_stream.h"
#include "process_audio/session_mixer.h"

namespace hx {
namespace {

void BM_MixOneSecondOfSound(benchmark::State& state) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  std::vector<std::vector<float>> packets(sources, std::vector<float>(kMixBlockFrames * kMixChannels));
  for (std::size_t s = 0; s < sources; ++s) {
    for (std::size_t i = 0; i < packets[s].size(); ++i) {
      packets[s][i] = 0.2F * std::sin(static_cast<float>(i * (s + 1)) * 0.01F);
    }
  }
  SessionMixer mixer;
  auto now = MixClock::now();
  for (std::size_t s = 0; s < sources; ++s) mixer.add(s, "src", static_cast<std::uint32_t>(s + 1), now);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int packet = 0; packet < 100; ++packet) {
      for (std::size_t s = 0; s < sources; ++s) mixer.push(s, packets[s], now);
      while (mixer.mix(now) == MixOutcome::kBlock) {
        const std::vector<std::uint8_t> out = float_sample_bytes(mixer.block());
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
      }
    }
  }
  state.counters["bytes_per_s_of_sound"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixOneSecondOfSound)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hx
