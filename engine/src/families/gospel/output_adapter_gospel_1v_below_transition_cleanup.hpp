#pragma once
// Re-chooses the single line below the melody by the sequence optimizer.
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

namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct Gospel1vBelowTransitionCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  double floor = 0;
};

// Re-chooses the single line below the melody by the sequence optimizer.
void run_output_adapter_gospel_1v_below_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Gospel1vBelowTransitionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup
