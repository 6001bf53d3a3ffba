#pragma once
// Moves harmony notes that form a semitone with the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_melody_semitone_safety {

// The pass's arguments, borrowed for one call.
struct MelodySemitoneSafetyArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool allowFourPartSatb = false;
};

// Moves harmony notes that form a semitone with the melody.
void run_output_adapter_melody_semitone_safety_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    const MelodySemitoneSafetyArgs& args);

}  // namespace harmony_core::engine::output_adapter_melody_semitone_safety
