#pragma once
// Metrical strength of a beat position inside its bar.

namespace harmony_core::engine::melodic_harmonic_alignment {

// 1.0 on the downbeat, 0.5 in the middle of a bar of an even whole number of
// beats, 0.25 on any other whole beat and 0.1 off the beat (comparisons within
// 1e-6). The bar length is taken as given: 0 or a non-number gives 0.1.
double beat_strength(double beat, double beats_per_bar);

}  // namespace harmony_core::engine::melodic_harmonic_alignment
