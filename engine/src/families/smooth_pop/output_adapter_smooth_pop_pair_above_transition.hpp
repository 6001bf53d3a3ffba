#pragma once
// Re-chooses the pair above the melody by the sequence optimizer.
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

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

// The pass's arguments, borrowed for one call.
struct SmoothPopPairAboveTransitionArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double baseCeiling = 84;
  double adaptiveReference = 96;
};

// Re-chooses the pair above the melody by the sequence optimizer.
void run_output_adapter_smooth_pop_pair_above_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopPairAboveTransitionArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
