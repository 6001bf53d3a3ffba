#pragma once
// Re-chooses each harmony note among chord tones above the melody.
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

namespace harmony_core::engine::output_adapter_close_harmony_1v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony1vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses each harmony note among chord tones above the melody.
void run_output_adapter_close_harmony_1v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony1vAboveCleanupArgs& args);

// A note takes the best candidate when that scores at least 12 lower for a note above the
// melody, 8 for a note on or under it.
bool note_change_pays(double present, double best, bool above_melody);

}  // namespace harmony_core::engine::output_adapter_close_harmony_1v_above_cleanup
