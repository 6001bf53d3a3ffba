#pragma once
// Cleans up the softly redistributed three-voice stack.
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

namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveSoftRedistributedStackCleanupArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double bassVoiceIdx = 0;
  output_adapter_pass_values::VoiceSideFlagFn voiceSideCallback;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Cleans up the softly redistributed three-voice stack.
void apply_quartal_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveSoftRedistributedStackCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup
