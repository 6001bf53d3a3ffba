#pragma once
// Interval-family export validation ("open-harmony-3rds",
// "simple-harmony-octaves-fifths", "simple-harmony-3rds", "simple-harmony-6ths"),
// and the filter of the contract's gaps
// between a voice and the melody down to those the voice's floor and ceiling
// allow at one melody note.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

// The ceiling of a voice on a side ("above" or another side text).
using VoiceCeilingFn = output_adapter_pass_values::VoiceCeilingTextFn;

// Whether the gap, placed on the side of the melody, lies between the voice's
// floor and ceiling and strictly on that side. Calls the ceiling callback once.
bool is_preferred_role_gap_attainable(std::size_t voice_index, std::string_view side, const VoiceCeilingFn* ceiling,
                                      std::optional<double> bass_voice_index, double melody_pitch, double gap,
                                      std::optional<double> bass_floor, std::optional<double> upper_floor,
                                      bool overflow);

// The gaps that is_preferred_role_gap_attainable accepts (overflow off), in
// their order, repeats kept.
std::vector<double> attainable_role_gaps(std::span<const double> gaps, std::size_t voice_index, std::string_view side,
                                         const VoiceCeilingFn* ceiling, std::optional<double> bass_voice_index,
                                         double melody_pitch, std::optional<double> bass_floor,
                                         std::optional<double> upper_floor);

// The validation's input, borrowed for one call.
struct IntervalFamilyExportValidationInput {
  std::span<const output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> openThirdsOrientation;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<double> bassVoiceIdx;
  std::optional<double> harmonyMinPitchBass;
  std::optional<double> harmonyMinPitchUpper;
  output_adapter_pass_values::VoiceSideTextFn voiceSide;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeiling;
};

struct IntervalFamilyExportValidationResult {
  bool accepted = true;
  double hardFailureCount = 0;
};

// Whether the preset belongs to the interval family.
bool is_interval_family_preset(std::optional<std::string_view> preset);

// Absent for presets outside the interval family.
std::optional<IntervalFamilyExportValidationResult> validate_interval_family_final_export(
    const IntervalFamilyExportValidationInput& input);


}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation
