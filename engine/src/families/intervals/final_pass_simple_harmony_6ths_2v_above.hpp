#pragma once
// Compact two-above voicing with the outer voice a sixth above the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6ths2vAboveArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Compact two-above voicing with the outer voice a sixth above the melody.
void apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SimpleHarmony6ths2vAboveArgs& args);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above
