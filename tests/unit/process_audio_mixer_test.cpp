// The mix of several captured sources: sums and the clamp, block sizes, the
// one-second stall rule, the queue cap, on a clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "process_audio/session_mixer.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// Lies well past the clock's epoch, so a time left at its default would count as long out of date.
const MixClock::time_point kT0 = MixClock::time_point{} + 100s;

// Both channels get the same value, so the result has two samples per frame.
std::vector<float> frames_of(float value, std::size_t frames) { return std::vector<float>(frames * 2, value); }

struct SumCase {
  const char* name;
  std::vector<float> per_source;  // one sample value per source, in order
  float expected;
};

class MixerSum : public ::testing::TestWithParam<SumCase> {};

// The clamp to -1..1 follows each addition, so the order of the sources matters. With 0.9, 0.5,
// -0.5 the sum is cut to 1.0 and ends at 0.5; a single clamp at the end would give 0.9. With -0.5,
// 0.9, 0.5 no step leaves the range and 0.9 remains.
TEST_P(MixerSum, AddsInOrderClampingAfterEachSource) {
  const SumCase& c = GetParam();
  SessionMixer mixer;
  for (std::size_t i = 0; i < c.per_source.size(); ++i) {
    ASSERT_TRUE(mixer.add(i + 1, "src", static_cast<std::uint32_t>(100 + i), kT0));
    mixer.push(i + 1, frames_of(c.per_source[i], 4), kT0);
  }
  ASSERT_EQ(mixer.mix(kT0), MixOutcome::kBlock);
  ASSERT_EQ(mixer.block().size(), 8U);
  for (float sample : mixer.block()) EXPECT_FLOAT_EQ(sample, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MixerSum,
    ::testing::Values(SumCase{"one", {0.25F}, 0.25F}, SumCase{"two", {0.25F, 0.5F}, 0.75F},
                      SumCase{"clip_high", {0.8F, 0.8F}, 1.0F}, SumCase{"clip_low", {-0.8F, -0.8F}, -1.0F},
                      SumCase{"order_clipped_first", {0.9F, 0.5F, -0.5F}, 0.5F},
                      SumCase{"order_clipped_never", {-0.5F, 0.9F, 0.5F}, 0.9F},
                      SumCase{"cancel", {0.3F, -0.3F}, 0.0F}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockCase {
  const char* name;
  std::vector<std::size_t> queued;  // frames per source
  std::vector<std::size_t> blocks;  // the blocks until the mix waits
};

class MixerBlocks : public ::testing::TestWithParam<BlockCase> {};

// A block is as long as the shortest queue, but at most 480 frames, which is 10 ms at 48 kHz. So
// 1000 frames give 480, 480 and 40. With 300 and 100 queued, one block of 100 comes out, and the
// other 200 frames wait for the second source.
TEST_P(MixerBlocks, AtMostTenMillisecondsAsLongAsEverySourceHasData) {
  const BlockCase& c = GetParam();
  SessionMixer mixer;
  for (std::size_t i = 0; i < c.queued.size(); ++i) {
    // All sources share pid 7; the key alone tells them apart, and 0 is a valid key.
    ASSERT_TRUE(mixer.add(i, "src", 7, kT0));
    mixer.push(i, frames_of(0.1F, c.queued[i]), kT0);
  }
  std::vector<std::size_t> blocks;
  while (mixer.mix(kT0) == MixOutcome::kBlock) blocks.push_back(mixer.block().size() / 2);
  EXPECT_EQ(blocks, c.blocks);
  std::size_t total = 0;
  for (std::size_t b : blocks) total += b;
  // Counts the frames that came out of the mix, not the sum over the sources.
  EXPECT_EQ(mixer.frames_mixed(), total);
}

INSTANTIATE_TEST_SUITE_P(Table, MixerBlocks,
                         ::testing::Values(BlockCase{"one_source", {1000}, {480, 480, 40}},
                                           BlockCase{"exact_block", {480}, {480}},
                                           BlockCase{"slowest_leads", {300, 100}, {100}},
                                           BlockCase{"a_source_without_data", {500, 0}, {}},
                                           BlockCase{"two_full", {960, 1200}, {480, 480}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mixer, NothingToMixWithoutSources) {
  SessionMixer mixer;
  EXPECT_EQ(mixer.mix(kT0), MixOutcome::kIdle);
}

struct StallCase {
  const char* name;
  std::chrono::milliseconds silent_for;  // since the silent source was added
  MixOutcome outcome;
};

class MixerStall : public ::testing::TestWithParam<StallCase> {};

// A source that has never delivered is timed from the moment it was added. Up to 999 ms it holds
// back the others; from exactly 1000 ms the mix goes on without it.
TEST_P(MixerStall, ASilentSourceHoldsTheMixForOneSecond) {
  const StallCase& c = GetParam();
  SessionMixer mixer;
  ASSERT_TRUE(mixer.add(1, "plays", 10, kT0));
  ASSERT_TRUE(mixer.add(2, "silent", 11, kT0));
  const auto now = kT0 + c.silent_for;
  // Pushed at the current time, so only the other source can be the stale one.
  mixer.push(1, frames_of(0.5F, 100), now);
  EXPECT_EQ(mixer.mix(now), c.outcome);
  if (c.outcome == MixOutcome::kBlock) {
    // The 100 queued frames come out at 0.5, unchanged by the source that is left out.
    EXPECT_EQ(mixer.block().size(), 200U);
    EXPECT_FLOAT_EQ(mixer.block()[0], 0.5F);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MixerStall,
                         ::testing::Values(StallCase{"at_once", 0ms, MixOutcome::kStarved},
                                           StallCase{"ms_999", 999ms, MixOutcome::kStarved},
                                           StallCase{"ms_1000", 1000ms, MixOutcome::kBlock},
                                           StallCase{"s_5", 5s, MixOutcome::kBlock}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mixer, ASourceThatStoppedLongAgoIsIdle) {
  SessionMixer mixer;
  ASSERT_TRUE(mixer.add(1, "a", 1, kT0));
  // With its only source silent for the full second, the mix has nobody to wait for and reports
  // idle, not starved. The source stays registered, so the push below brings it back without
  // another add.
  EXPECT_EQ(mixer.mix(kT0 + 1s), MixOutcome::kIdle);
  mixer.push(1, frames_of(0.2F, 10), kT0 + 2s);
  EXPECT_EQ(mixer.mix(kT0 + 2s), MixOutcome::kBlock);
}

TEST(Mixer, TheQueueKeepsTheNewestTwoSeconds) {
  SessionMixer mixer;
  ASSERT_TRUE(mixer.add(1, "a", 1, kT0));
  std::vector<float> samples(200000);
  // Each sample holds its own index, so the front of the queue tells how many were dropped. Floats
  // hold whole numbers of this size exactly.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  mixer.push(1, samples, kT0);
  const MixSource& source = mixer.sources().front();
  // Two seconds of stereo at 48 kHz are 192000 samples, so the oldest 8000 of the 200000 go and
  // the front is sample 8000. The frame count still covers everything pushed, 100000 frames,
  // including what was dropped.
  EXPECT_EQ(source.queue.size(), kMixQueueCapSamples);
  EXPECT_EQ(source.queue.front(), 8000.0F);
  EXPECT_EQ(source.frames_given, 100000U);
}

TEST(Mixer, SilenceKeepsTheTimeline) {
  SessionMixer mixer;
  ASSERT_TRUE(mixer.add(1, "a", 1, kT0));
  // Silence is queued as real zero frames ahead of the sound. 240 and 240 frames fill one block of
  // 960 samples, where index 479 is the last silent sample and 480 the first audible one.
  mixer.push_silence(1, 240, kT0);
  mixer.push(1, frames_of(0.5F, 240), kT0);
  ASSERT_EQ(mixer.mix(kT0), MixOutcome::kBlock);
  ASSERT_EQ(mixer.block().size(), 960U);
  EXPECT_EQ(mixer.block()[479], 0.0F);
  EXPECT_EQ(mixer.block()[480], 0.5F);
}

TEST(Mixer, TwelveSourcesAtMost) {
  SessionMixer mixer;
  for (std::uint64_t key = 0; key < kMaxMixSources; ++key) EXPECT_TRUE(mixer.add(key, "s", 1, kT0));
  EXPECT_TRUE(mixer.full());
  EXPECT_FALSE(mixer.add(99, "thirteenth", 1, kT0));
  // Key 0 is already in use and the mixer is full, so this add is refused as well.
  EXPECT_FALSE(mixer.add(0, "again", 1, kT0));
}

TEST(Mixer, ARemovedSourceTellsItsFramesAndLeaves) {
  SessionMixer mixer;
  ASSERT_TRUE(mixer.add(1, "a", 1, kT0));
  ASSERT_TRUE(mixer.add(2, "b", 2, kT0));
  mixer.push(1, frames_of(0.1F, 50), kT0);
  // Removing hands back the source with its totals; a second removal of the same key finds
  // nothing.
  auto removed = mixer.remove(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->frames_given, 50U);
  EXPECT_EQ(removed->name, "a");
  EXPECT_FALSE(mixer.remove(1));
  ASSERT_EQ(mixer.sources().size(), 1U);
  EXPECT_EQ(mixer.sources().front().key, 2U);
  mixer.push(1, frames_of(0.1F, 50), kT0);  // an unknown key is ignored
  // Source 2 is left with an empty queue and its second has not passed, so the mix waits for it.
  EXPECT_EQ(mixer.mix(kT0), MixOutcome::kStarved);
}

}  // namespace
}  // namespace hx
