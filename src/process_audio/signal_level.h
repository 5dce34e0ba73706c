#pragma once

// What the self-test measures in a recording of interleaved stereo samples:
// its level and the amplitude of one test tone, both in dBFS of the mono
// sum, minus infinity when there is nothing to measure.

#include <span>
#include <vector>

namespace hx {

// Each consecutive pair averaged; a last unpaired sample stands alone.
std::vector<double> mono_of(std::span<const float> samples);

// 20·log10 of the RMS of the mono sequence.
double rms_dbfs(std::span<const double> mono);

// 20·log10 of the amplitude at `tone_hz` (Goertzel, 48 kHz): a full-scale
// sine of that frequency gives about 0. Minus infinity for tone_hz ≤ 0.
double tone_dbfs(std::span<const double> mono, double tone_hz);

// 20·log10(amplitude), minus infinity for 0 and anything not finite.
double amplitude_dbfs(double amplitude);

}  // namespace hx
