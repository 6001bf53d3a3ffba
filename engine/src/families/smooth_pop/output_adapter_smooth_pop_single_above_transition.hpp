#pragma once
// Re-chooses the single line above the melody by the sequence optimizer.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_single_above_transition {

// The pass's arguments, borrowed for one call.
struct SmoothPopSingleAboveTransitionArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// What a chord-tone repair over the melody admits at one position.
struct SmoothPopAboveCandidateBounds {
  double melody = 0;
  double ceiling = 0;  // the adaptive ceiling at the melody pitch
  double floor = 0;
  std::optional<std::span<const double>> scale;  // absent: every pitch class passes
  std::span<const double> chordPitchClasses;
};

// The candidates above the melody, under the ceiling, from the floor up, in
// the scale and on a chord tone, in their order.
std::vector<double> smooth_pop_above_chord_candidate_filter(std::span<const double> candidates,
                                                            const SmoothPopAboveCandidateBounds& bounds);

// The same, without the candidates within 8 semitones of the melody at a
// semitone, tritone or whole-tone class.
std::vector<double> smooth_pop_above_transition_candidate_filter(std::span<const double> candidates,
                                                                 const SmoothPopAboveCandidateBounds& bounds);

// Re-chooses the single line above the melody by the sequence optimizer.
void run_output_adapter_smooth_pop_single_above_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSingleAboveTransitionArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_single_above_transition
