/*
 * Picks the lowest pitch for one voice from the placement, the voice count, the voice's index and
 * the melody pitch. Three layouts have banded tables read through band_floor; any other layout
 * gives the last voice the bass floor and the rest the upper floor.
 */
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstddef>

namespace harmony_core::engine::output_adapter_close_harmony_range_semantics {

namespace {

// One floor per band; a NaN names the upper floor, -inf the bass floor.
constexpr double kUpper = std::numeric_limits<double>::quiet_NaN();
// Sentinels let one table mix fixed pitches with floors known only at call time.
constexpr double kBass = -std::numeric_limits<double>::infinity();

template <std::size_t N>
double band_floor(const std::array<double, N>& edges, const std::array<double, N + 1>& floors, double melody,
                  const CloseHarmonyAdaptiveMinArgs& a) {
  // Starting at N sends a melody above the last edge, or a NaN, to the last floor. With edges {45,
  // 48, 52}, melody 47 gives band 1.
  std::size_t band = N;
  for (std::size_t i = 0; i < N; ++i) {
    if (melody <= edges[i]) {
      band = i;
      break;
    }
  }
  const double f = floors[band];
  // NaN equals nothing, itself included, so this needs isnan.
  if (std::isnan(f)) return a.harmonyMinPitchUpper;
  if (f == kBass) return a.harmonyMinPitchBass;
  return f;
}

}  // namespace

double resolve_close_harmony_adaptive_min_pitch(const CloseHarmonyAdaptiveMinArgs& a) {
  const double m = a.melodyPitch;
  const double v = a.voiceIdx;
  if (a.placement == "both" && a.voiceCount == 3 && (!a.aboveVoiceCount || *a.aboveVoiceCount == 1)) {
    constexpr std::array<double, 4> edges = {45, 48, 52, 57};
    if (v == 1) return band_floor<4>(edges, {33, 34, 35, 37, kUpper}, m, a);
    if (v == 2) return band_floor<4>(edges, {24, 25, 27, 28, kBass}, m, a);
    return a.harmonyMinPitchUpper;
  }
  if (a.placement == "below" && a.voiceCount == 2) {
    constexpr std::array<double, 3> edges = {43, 48, 52};
    if (v == 0) return band_floor<3>(edges, {31, 33, kUpper, kUpper}, m, a);
    return band_floor<3>(edges, {24, 26, 28, kBass}, m, a);
  }
  if (a.placement == "below" && a.voiceCount == 3) {
    constexpr std::array<double, 3> edges = {45, 48, 52};
    if (v == 0) return band_floor<3>(edges, {32, 34, 36, kUpper}, m, a);
    if (v == 1) return band_floor<3>(edges, {28, 30, 31, kUpper}, m, a);
    if (v == 2) return band_floor<3>(edges, {24, 25, 27, kBass}, m, a);
    return a.harmonyMinPitchUpper;
  }
  // A NaN or zero count makes index 0 the last voice.
  const double count = std::isnan(a.voiceCount) ? 0 : a.voiceCount;
  return v == std::max(count - 1, 0.0) ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_range_semantics
