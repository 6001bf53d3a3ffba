#pragma once
// Final pass over the pair by the sequence optimizer.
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

namespace harmony_core::engine::final_pass_quartal_2v_both {

// The pass's arguments, borrowed for one call.
struct Quartal2vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const double>> scalePitchClasses;
  std::size_t aboveVoiceIndex = 0;
  std::size_t belowVoiceIndex = 0;
  double bassVoiceIdx = 0;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Final pass over the pair by the sequence optimizer.
void apply_quartal_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              std::size_t voice_count, const Quartal2vBothFinalPassCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_2v_both
