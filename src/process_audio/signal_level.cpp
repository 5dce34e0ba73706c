/*
 * Measures a recording in two stages: mono_of folds the stereo samples into one sequence, and
 * rms_dbfs or tone_dbfs reduces that to a linear amplitude. Both finish in amplitude_dbfs, so
 * silence and empty input come out alike as minus infinity.
 */
#include "process_audio/signal_level.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace hx {

namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

}  // namespace

std::vector<double> mono_of(std::span<const float> samples) {
  std::vector<double> mono;
  mono.reserve((samples.size() + 1) / 2);
  std::size_t i = 0;
  for (; i + 1 < samples.size(); i += 2) {
    mono.push_back((static_cast<double>(samples[i]) + static_cast<double>(samples[i + 1])) / 2.0);
  }
  if (i < samples.size()) mono.push_back(samples[i]);
  return mono;
}

double amplitude_dbfs(double amplitude) {
  if (!std::isfinite(amplitude) || amplitude == 0.0) return kMinusInfinity;
  return 20.0 * std::log10(amplitude);
}

double rms_dbfs(std::span<const double> mono) {
  if (mono.empty()) return kMinusInfinity;
  double sum = 0.0;
  for (double x : mono) sum += x * x;
  return amplitude_dbfs(std::sqrt(sum / static_cast<double>(mono.size())));
}

double tone_dbfs(std::span<const double> mono, double tone_hz) {
  // Written as a negated comparison so that a NaN frequency is turned away too.
  if (!(tone_hz > 0.0) || mono.empty()) return kMinusInfinity;
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * tone_hz / kSampleRate);
  double s1 = 0.0;
  double s2 = 0.0;
  for (double x : mono) {
    const double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A full-scale sine over 48000 samples gives a root of about 24000, and 2 · 24000 / 48000 = 1,
  // or 0 dBFS. Rounding can push the power of near silence below zero, hence the guard.
  const double amplitude = power > 0.0 ? 2.0 * std::sqrt(power) / static_cast<double>(mono.size()) : 0.0;
  return amplitude_dbfs(amplitude);
}

}  // namespace hx
