#pragma once
// The local repairs that follow the pair-above transition's path: breaking
// runs of parallel thirds under the melody, rescuing pairs split around the
// melody and smoothing octave leaps of the lower voice.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

// The chord in force at `t` among the states whose symbol has a root and a
// quality: root, third, fifth and (for a seventh symbol) the seventh.
std::vector<double> run_breaking_chord_at(std::span<const output_adapter_chord_metadata::MetaChordState> chords,
                                          double t, double tonic);

// Moves every second lower note inside runs of four or more parallel thirds
// with the melody; two sweeps.
void break_parallel_third_runs(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                               std::span<const SequenceState> states, const TransitionFrame& f,
                               std::span<const output_adapter_chord_metadata::MetaChordState> chords, double tonic,
                               const output_adapter_range_policy::OutputAdapterRangeContext& range);

// The clean pairs above the melody of `s` under `ceiling`, in generation order.
std::vector<PitchPair> rescue_pair_candidates(const TransitionFrame& f, const SequenceState& s, double ceiling);

// Replaces a pair split around a melody in 76..81 or at 96 and above by a
// clean pair above it.
void rescue_split_pairs(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                        std::span<const SequenceState> states, const TransitionFrame& f);

// Replaces a lower-voice octave leap by a nearer chord or scale tone.
void smooth_lower_octave_leaps(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                               std::span<const SequenceState> states, const TransitionFrame& f);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
