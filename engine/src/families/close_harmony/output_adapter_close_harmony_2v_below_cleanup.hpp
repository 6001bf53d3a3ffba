#pragma once
// Re-picks both voices below the melody among chord tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_2v_below_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony2vBelowCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-picks both voices below the melody among chord tones.
void run_output_adapter_close_harmony_2v_below_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony2vBelowCleanupArgs& args);

// The new pair sequence replaces the present one when it costs at least 36 less.
bool adopts_sequence(double present, double best);

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_below_cleanup
