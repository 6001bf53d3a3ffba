#pragma once
// Re-chooses the upper pair and then the bass by two sequence optimisations.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchUpper = 0;
  double harmonyMinPitchBassStrictTriads = 0;
};

// Re-chooses the upper pair and then the bass by two sequence optimisations.
void run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBothFinalPassCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup
