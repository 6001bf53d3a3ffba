#pragma once
// Re-chooses and merges the held bass notes.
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

namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization {

// The pass's arguments, borrowed for one call.
struct PedalBassBelowFinalizationArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  std::optional<std::span<const double>> strongPhraseStartTimes;
};

// Re-chooses and merges the held bass notes.
void run_output_adapter_pedal_bass_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PedalBassBelowFinalizationArgs& args);

}  // namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization
