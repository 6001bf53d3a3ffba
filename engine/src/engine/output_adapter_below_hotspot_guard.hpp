#pragma once
// Moves harmony notes that clash with the melody under it to safer chord tones.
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

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

// The pass's arguments, borrowed for one call.
struct BelowHotspotGuardArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceMaxPitch;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::size_t> bassVoiceIdx;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves harmony notes that clash with the melody under it to safer chord tones.
void run_output_adapter_below_hotspot_guard_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   std::size_t voice_count, const BelowHotspotGuardArgs& args);

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
