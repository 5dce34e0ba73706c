/*
 * Checks the level arithmetic on signals whose result can be worked out by hand. Interleaved
 * stereo is first folded to mono, and the RMS and single-frequency levels are then taken from the
 * mono samples. Silence, empty input and unusable numbers all end as minus infinity, never as NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "process_audio/signal_level.h"

namespace hx {
namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Interleaved stereo with the same sine in both channels.
std::vector<float> stereo_sine(double hz, double amplitude, double seconds) {
  // Counts frames, not samples: 0.5 s gives 24000 frames and so 48000 interleaved values.
  const auto frames = static_cast<std::size_t>(48000 * seconds);
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000));
    samples.push_back(v);
    samples.push_back(v);
  }
  return samples;
}

TEST(MonoTest, PairsAveragedAndALoneLastSampleKept) {
  struct Case {
    std::vector<float> in;
    std::vector<double> out;
  };
  // A last sample without a partner is kept at full value, not halved: 1.0, 0.5, -0.25 gives 0.75
  // and then -0.25. The inputs are exact binary fractions, so exact comparison works.
  const std::vector<Case> cases = {
      {{}, {}},
      {{0.5f}, {0.5}},
      {{0.5f, -0.5f}, {0.0}},
      {{1.0f, 0.5f, -0.25f}, {0.75, -0.25}},
      {{0.25f, 0.25f, 1.0f, 0.0f}, {0.25, 0.5}},
  };
  for (const Case& c : cases) EXPECT_EQ(mono_of(c.in), c.out);
}

TEST(RmsTest, LevelsOfKnownSignals) {
  struct Case {
    std::vector<double> mono;
    double dbfs;
  };
  const std::vector<Case> cases = {
      {{1.0, -1.0, 1.0, -1.0}, 0.0},
      {{0.5, -0.5}, 20 * std::log10(0.5)},
      {{0.1}, -20.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(rms_dbfs(c.mono), c.dbfs, 1e-9);
  // A full-scale sine has an RMS of about 0.707, or -3.01 dBFS, not 0.
  EXPECT_NEAR(rms_dbfs(mono_of(stereo_sine(1000, 1.0, 1.0))), 20 * std::log10(std::sqrt(0.5)), 0.01);
}

TEST(RmsTest, MinusInfinityForSilenceNothingAndNonFinite) {
  const std::vector<std::vector<double>> cases = {
      {}, {0.0, 0.0, 0.0}, {std::numeric_limits<double>::infinity()}, {std::numeric_limits<double>::quiet_NaN()}};
  // Needs exact equality, since the difference of two infinities is NaN and would fail a tolerance
  // check.
  for (const auto& mono : cases) EXPECT_EQ(rms_dbfs(mono), kMinusInfinity);
}

TEST(ToneTest, SinesAtTheirFrequency) {
  struct Case {
    double hz;
    double amplitude;
    double dbfs;
  };
  const std::vector<Case> cases = {
      {1000, 1.0, 0.0}, {1000, 0.5, -6.02}, {700, 0.25, -12.04}, {440, 0.1, -20.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(tone_dbfs(mono_of(stereo_sine(c.hz, c.amplitude, 1.0)), c.hz), c.dbfs, 0.1) << c.hz;
  }
}

TEST(ToneTest, OtherFrequenciesAndNoiseStayFarBelow) {
  const std::vector<double> sine_1300 = mono_of(stereo_sine(1300, 1.0, 1.0));
  // One second holds whole periods of both 1300 Hz and 1000 Hz, so almost nothing of one leaks
  // into the other.
  EXPECT_LT(tone_dbfs(sine_1300, 1000), -60.0);
  // The fixed seed gives the same noise on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  std::vector<float> samples(96000);
  for (float& s : samples) s = noise(random);
  const double level = tone_dbfs(mono_of(samples), 1000);
  // Minus infinity would also pass the comparison below, so this makes sure that a real level was
  // measured.
  EXPECT_TRUE(std::isfinite(level));
  EXPECT_LT(level, -60.0);
}

TEST(ToneTest, MinusInfinityWithoutAToneOrSamples) {
  // The signal does hold a tone, so the first two results come from the frequency argument alone.
  const std::vector<double> sine = mono_of(stereo_sine(1000, 0.5, 0.5));
  EXPECT_EQ(tone_dbfs(sine, 0), kMinusInfinity);
  EXPECT_EQ(tone_dbfs(sine, -1000), kMinusInfinity);
  EXPECT_EQ(tone_dbfs({}, 1000), kMinusInfinity);
  EXPECT_EQ(tone_dbfs(std::vector<double>(4800, 0.0), 1000), kMinusInfinity);
}

TEST(AmplitudeTest, DecibelsOfAmplitudes) {
  EXPECT_EQ(amplitude_dbfs(1.0), 0.0);
  EXPECT_NEAR(amplitude_dbfs(0.001), -60.0, 1e-9);
  EXPECT_EQ(amplitude_dbfs(0.0), kMinusInfinity);
  EXPECT_EQ(amplitude_dbfs(std::numeric_limits<double>::infinity()), kMinusInfinity);
  EXPECT_EQ(amplitude_dbfs(std::numeric_limits<double>::quiet_NaN()), kMinusInfinity);
}

}  // namespace
}  // namespace hx
