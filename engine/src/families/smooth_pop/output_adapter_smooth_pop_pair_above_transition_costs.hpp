#pragma once
// The costs by which the pair-above transition ranks pairs and chooses its
// path: placing a pair at a note, and moving from one note's pair to the
// next. Infinity forbids the choice.

#include <cmath>
#include <span>

#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

// Adds 1 to work counter 6.
double transition_pair_cost(const TransitionFrame& f, const SequenceState& s, double a, double b);

// The strong-beat and melody-on-the-root terms of a pair at state `s`.
double transition_beat_and_root_terms(const SequenceState& s, double a, double b);

// Candidate number `v` of state `i`, NaN standing for its current pair.
PitchPair transition_state_pair(std::span<const SequenceState> states, std::size_t i, double v);

double transition_node_cost(const TransitionFrame& f, std::span<const SequenceState> states, std::size_t i, double v);

double transition_step_cost(const TransitionFrame& f, std::span<const SequenceState> states, std::size_t prev,
                            std::size_t i, double prev_value, double value);

// A path is written only when it beats the current voicing by at least 14.
inline bool transition_path_improves_enough(double improvement) { return improvement >= 14; }

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
