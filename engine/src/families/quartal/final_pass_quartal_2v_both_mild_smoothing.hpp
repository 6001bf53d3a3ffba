#pragma once
// Smooths mild tensions of the two quartal voices around the melody.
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

namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing {

// The pass's arguments, borrowed for one call.
struct Quartal2vBothMildTensionSmoothingArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceSideFlagFn voiceSideCallback;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The candidates of a voice at c: octaves of the chord tones T around c,
// then the steps -1, +1, -2, +2, ... -12, +12; c itself removed; chord tones
// first, nearer first, ties in gathering order.
std::vector<double> chord_tone_first_candidates(double c, const std::vector<double>& chord_tones);

// Smooths mild tensions of the two quartal voices around the melody.
void apply_quartal_2v_both_mild_tension_smoothing(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                  std::size_t voice_count,
                                                  const Quartal2vBothMildTensionSmoothingArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing
