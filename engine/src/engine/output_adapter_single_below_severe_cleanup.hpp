#pragma once
// Replaces notes of one voice below the melody that clash severely.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_single_below_severe_cleanup {

// The pass's arguments, borrowed for one call.
struct SingleBelowSevereArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double getVoiceMaxPitchBelow = 0;
};

// Replaces notes of one voice below the melody that clash severely.
void run_output_adapter_single_below_severe_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         const SingleBelowSevereArgs& args);

}  // namespace harmony_core::engine::output_adapter_single_below_severe_cleanup
