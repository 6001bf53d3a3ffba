#pragma once
// Normalizes the stack of the voices below the melody.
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

namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization {

// The pass's arguments, borrowed for one call.
struct SmoothPopBelowStackNormalizationArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<std::span<const double>> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double bassVoiceIdx = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Normalizes the stack of the voices below the melody.
void apply_smooth_pop_below_stack_normalization(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count,
                                                const SmoothPopBelowStackNormalizationArgs& args);

}  // namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization
