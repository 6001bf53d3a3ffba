#pragma once
// An ear for roughness and fusion: the roughness and register crowding of a
// pair of pitches, summed over a voicing, and how well a voicing's pitch
// classes fit the harmonic series of some root.

#include <array>
#include <span>

namespace harmony_core::engine::psychoacoustic_scoring {

// Row r (a root pitch class), column c (a pitch class): how strongly class c
// sounds in the first twelve harmonics of root r (1 / sqrt(h) of its lowest
// harmonic h; 0 where none lands).
namespace harmonic_series_weights_by_root {
using WeightTable = std::array<std::array<double, 12>, 12>;
// Built once per process on first use, read only afterwards.
const WeightTable& WEIGHTS();
}  // namespace harmonic_series_weights_by_root

// Frequency in Hz of a MIDI pitch (A4 = 69 = 440 Hz).
double midi_to_frequency(double pitch);
// Width in Hz of the critical band around a frequency: 100 below 500 Hz,
// widening by a fifth of the excess above it.
double get_critical_bandwidth(double frequency);
// Roughness of two tones whose frequency difference is `band_fraction` of
// the lower tone's critical bandwidth (0 or below; 0 for NaN).
double get_roughness_penalty(double band_fraction);
// The narrowest comfortable distance in semitones of two pitches around a
// mean pitch (1 for NaN).
double get_min_spacing_for_register(double pitch);
// Roughness within the critical band plus crowding for the register (0 or
// below); 0 for equal pitches.
double psychoacoustic_penalty(double a, double b);
// The penalty summed over every pair of the voicing (0 or below).
double voicing_psychoacoustic_score(std::span<const double> pitches);
// How well the voicing's distinct pitch classes fit the best root's
// harmonic series, from 0 to 1.
double voicing_harmonicity_score(std::span<const double> pitches);

}  // namespace harmony_core::engine::psychoacoustic_scoring
