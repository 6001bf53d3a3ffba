/*
 * Grades a beat by its position in the bar, testing from strongest to weakest.
 */
#include "planning/melodic_harmonic_alignment.hpp"

#include <cmath>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::melodic_harmonic_alignment {

double beat_strength(double beat, double beats_per_bar) {
  const double bar = beats_per_bar;
  // A bar length of 0 makes f NaN, which fails every comparison below and ends at 0.1.
  const double f = std::fmod(std::fmod(beat, bar) + bar, bar);
  if (std::fabs(f) < 1e-6) return 1.0;
  const bool even_bar = bar - 2 * std::trunc(bar / 2) == 0;
  if (even_bar && std::fabs(f - bar / 2) < 1e-6) return 0.5;
  if (std::fabs(f - jsmath::js_round(f)) < 1e-6) return 0.25;
  return 0.1;
}

}  // namespace harmony_core::engine::melodic_harmonic_alignment
