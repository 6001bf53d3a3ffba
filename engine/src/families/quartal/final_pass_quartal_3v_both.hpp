#pragma once
// Final pass over the three voices by the sequence optimizer.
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

namespace harmony_core::engine::final_pass_quartal_3v_both {

// The pass's arguments, borrowed for one call.
struct Quartal3vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::size_t voiceCount = 0;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Final pass over the three voices by the sequence optimizer.
void apply_quartal_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              std::size_t voice_count, const Quartal3vBothFinalPassCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_3v_both
