#pragma once
// The final export validation of the interval family ("open-harmony-3rds",
// "simple-harmony-octaves-fifths", "simple-harmony-3rds",
// "simple-harmony-6ths").

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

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
