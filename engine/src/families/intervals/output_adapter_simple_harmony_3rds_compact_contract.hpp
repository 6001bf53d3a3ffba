#pragma once
// The compact split pairs of one melody note: one harmony note above and one
// below the melody, at least one of them a third away, consonant with each
// other and within reach of the neighbouring harmony notes.

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::output_adapter_simple_harmony_3rds_compact_contract {

using SplitPair = std::pair<double, double>;  // (upper, lower)

// The harmony notes before and after the position, where they exist.
struct SplitPairNeighbours {
  std::optional<double> previousUpper;
  std::optional<double> previousLower;
  std::optional<double> nextUpper;
  std::optional<double> nextLower;
};

// The pairs (melody + upper gap, melody - lower gap) in gap order (upper gap
// outer); none when not enabled.
std::vector<SplitPair> collect_transition_safe_split_pairs(bool enabled,
                                                           std::optional<std::span<const double>> scale_pitch_classes,
                                                           std::span<const double> upper_gaps, double melody_pitch,
                                                           double limit, std::span<const double> lower_gaps,
                                                           const SplitPairNeighbours& neighbours);

// Whether at least one such pair exists within 11 semitones of the neighbours.
bool has_transition_safe_split_pair_opportunity(bool enabled,
                                                std::optional<std::span<const double>> scale_pitch_classes,
                                                std::span<const double> upper_gaps, std::span<const double> lower_gaps,
                                                double melody_pitch, const SplitPairNeighbours& neighbours);

}  // namespace harmony_core::engine::output_adapter_simple_harmony_3rds_compact_contract
