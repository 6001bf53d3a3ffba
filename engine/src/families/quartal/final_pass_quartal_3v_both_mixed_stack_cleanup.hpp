#pragma once
// Re-chooses mixed quartal stacks around the melody.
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

namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vBothFinalMixedStackCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses mixed quartal stacks around the melody.
void apply_quartal_3v_both_final_mixed_stack_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     std::size_t voice_count,
                                                     const Quartal3vBothFinalMixedStackCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup
