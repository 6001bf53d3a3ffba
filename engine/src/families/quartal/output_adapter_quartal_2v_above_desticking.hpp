#pragma once
// Re-chooses held pitches of long runs among the chord's triad tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking {

// The pass's arguments, borrowed for one call.
struct Quartal2vAboveDestickingArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::VoiceSideFlagFn voiceSideCallback;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::size_t> bassVoiceIdx;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses held pitches of long runs among the chord's triad tones.
void run_output_adapter_quartal_2v_above_desticking_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         std::size_t voice_count,
                                                         const Quartal2vAboveDestickingArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking
