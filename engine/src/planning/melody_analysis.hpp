#pragma once
// Small analyses of the melody handed on to voice generation: medians, the
// melody's register zones and its share of notes outside the scale.

#include <span>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/tier1_types.hpp"

namespace harmony_core::engine::melody_analysis {

// Median of the values: the middle one, or the mean of the two middle ones;
// 0 for an empty list.
double compute_median(std::span<const double> values);

// The melody as runs of consecutive notes in the same register band, each
// with its time span and the median of its pitches.
std::vector<tier1_types::RegisterZone> compute_register_zones(std::span<const types::Note> melody);

// Share of notes whose pitch class (sign-keeping remainder by 12) is none of
// the scale's elements; 0 for an empty melody.
double compute_chromatic_ratio(std::span<const types::Note> melody, std::span<const double> scale);

}  // namespace harmony_core::engine::melody_analysis
