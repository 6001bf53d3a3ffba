#pragma once
// Final re-voicing of the two lower voices of the one-above-two-below shape.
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

namespace harmony_core::engine::final_pass_close_harmony_3v_both {

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::size_t voiceCount = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Final re-voicing of the two lower voices of the one-above-two-below shape.
void apply_close_harmony_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    std::size_t voice_count,
                                                    const CloseHarmony3vBothFinalPassCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_close_harmony_3v_both
