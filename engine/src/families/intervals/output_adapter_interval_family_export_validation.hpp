#pragma once
// Interval-family export validation ("open-harmony-3rds",
// "simple-harmony-octaves-fifths", "simple-harmony-3rds", "simple-harmony-6ths"):
// melody note by melody note, the finished voices against the family's
// contract, gathered into diagnostics and one verdict. Also the filter of the
// contract's gaps down to those a voice's floor and ceiling allow.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "analysis/vertical_sonority_microscope.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

// The ceiling of a voice on a side ("above" or another side text).
using VoiceCeilingFn = output_adapter_pass_values::VoiceCeilingTextFn;

// Whether the gap, placed on the side of the melody, lies between the voice's
// floor and ceiling and strictly on that side. With `lift` the ceiling rises
// to the target (at most 108). Calls the ceiling callback once.
bool is_preferred_role_gap_attainable(std::size_t voice_index, std::string_view side, const VoiceCeilingFn* ceiling,
                                      std::optional<double> bass_voice_index, double melody_pitch, double gap,
                                      std::optional<double> bass_floor, std::optional<double> upper_floor, bool lift);

// The gaps that is_preferred_role_gap_attainable accepts, in their order,
// repeats kept.
std::vector<double> attainable_preferred_gaps(std::span<const double> gaps, std::size_t voice_index,
                                              std::string_view side, const VoiceCeilingFn* ceiling,
                                              std::optional<double> bass_voice_index, double melody_pitch,
                                              std::optional<double> bass_floor, std::optional<double> upper_floor,
                                              bool lift);

// The validation's input, borrowed for one call.
struct IntervalFamilyExportValidationInput {
  std::span<const output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> openThirdsOrientation;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;  // an empty entry: none
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<double> bassVoiceIdx;
  std::optional<double> harmonyMinPitchBass;
  std::optional<double> harmonyMinPitchUpper;
  output_adapter_pass_values::VoiceSideTextFn voiceSide;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeiling;
};

// One finding at one melody note. Codes and severities are fixed texts.
struct IntervalFamilyExportValidationDiagnostic {
  std::size_t noteIndex = 0;
  double start = 0;
  std::string_view code;
  std::string_view severity;  // "error" or "warning"
  std::string context;
  friend bool operator==(const IntervalFamilyExportValidationDiagnostic&,
                         const IntervalFamilyExportValidationDiagnostic&) = default;
};

struct IntervalFamilyExportValidationResult {
  std::string preset;
  bool accepted = true;
  bool trapped = false;
  std::uint8_t repairedAtLevel = 0;
  std::size_t hardFailureCount = 0;
  std::vector<std::string_view> hardFailureCodes;
  std::size_t warningCount = 0;
  std::vector<std::string_view> warningCodes;
  std::vector<IntervalFamilyExportValidationDiagnostic> diagnostics;
  friend bool operator==(const IntervalFamilyExportValidationResult&,
                         const IntervalFamilyExportValidationResult&) = default;
};

void push_diagnostic(std::vector<IntervalFamilyExportValidationDiagnostic>& diagnostics, std::size_t note_index,
                     std::string_view code, std::string_view severity, double start, std::string_view context);

// The verdict over the diagnostics in their order.
IntervalFamilyExportValidationResult assemble_validation_result(
    std::string preset, std::vector<IntervalFamilyExportValidationDiagnostic> diagnostics);

// Whether the preset belongs to the interval family.
bool is_interval_family_preset(std::optional<std::string_view> preset);

// "C4", "C#4", "B-2"; a fractional pitch class gives the bare octave.
std::string format_absolute_pitch(double pitch);

// What the validation knows of one voice at one melody note.
struct VoiceReading {
  std::string_view direction;  // canonical: "above" or "below"
  std::string_view side;       // actual: "above", "below" or "at"
  std::size_t voiceIndex = 0;
  double pitch = 0;
  double intervalClass = 0;
  double absoluteGap = 0;
};

// The context text of one melody note.
std::string validation_context_text(std::string_view preset, std::string_view placement, std::size_t note_index,
                                    double start, double melody_pitch, std::span<const VoiceReading> readings);

// (voice index, role index): the "above" readings by voice index, then the
// "below" ones.
std::vector<std::pair<std::size_t, double>> build_same_dir_role_indices(std::span<const VoiceReading> readings);

// Voices standing above must rise with the voice index, voices below fall.
bool has_same_side_ordering_drift(std::span<const VoiceReading> readings);

// The references ordered by ascending pitch (stable); a pitch that does not
// compare breaks an invariant.
std::vector<const VoiceReading*> family_row_pitch_order(std::span<const VoiceReading> readings);

// Absent for presets outside the interval family, without placement or
// without melody.
std::optional<IntervalFamilyExportValidationResult> validate_interval_family_final_export(
    const IntervalFamilyExportValidationInput& input);

// The probe's record.
struct ValidateFinalExportProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::optional<std::string> openThirdsOrientation;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::vector<std::optional<std::vector<double>>>> chordPitchClassesByPosition;
  std::optional<std::vector<std::optional<double>>> chordRoots;
  std::optional<std::vector<std::optional<std::string>>> chordQualities;
  std::optional<double> bassVoiceIdx;
  std::optional<double> harmonyMinPitchBass;
  std::optional<double> harmonyMinPitchUpper;
  std::optional<double> aboveVoiceCount;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
};

struct DiagnosticProbeOutput {
  std::size_t noteIndex = 0;
  double start = 0;
  std::string code;
  std::string severity;
  std::string context;
};

struct ValidationResultProbeOutput {
  std::string preset;
  bool accepted = true;
  bool trapped = false;
  std::uint8_t repairedAtLevel = 0;
  std::size_t hardFailureCount = 0;
  std::vector<std::string> hardFailureCodes;
  std::size_t warningCount = 0;
  std::vector<std::string> warningCodes;
  std::vector<DiagnosticProbeOutput> diagnostics;
};

ValidationResultProbeOutput to_probe_output(const IntervalFamilyExportValidationResult& result);

std::optional<ValidationResultProbeOutput> validate_final_export_probe(const ValidateFinalExportProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_family_export_validation::ValidateFinalExportProbeInput> {
  using T = harmony_core::engine::output_adapter_interval_family_export_validation::ValidateFinalExportProbeInput;
  static constexpr std::string_view name = "struct ValidateFinalExportProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), field("openThirdsOrientation", &T::openThirdsOrientation),
      field("scalePitchClasses", &T::scalePitchClasses),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition), field("chordRoots", &T::chordRoots),
      field("chordQualities", &T::chordQualities), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("harmonyMinPitchBass", &T::harmonyMinPitchBass), field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_family_export_validation::DiagnosticProbeOutput> {
  using T = harmony_core::engine::output_adapter_interval_family_export_validation::DiagnosticProbeOutput;
  static constexpr std::string_view name = "struct DiagnosticProbeOutput";
  static constexpr auto fields =
      std::make_tuple(field("noteIndex", &T::noteIndex), field("start", &T::start), field("code", &T::code),
                      field("severity", &T::severity), field("context", &T::context));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_family_export_validation::ValidationResultProbeOutput> {
  using T = harmony_core::engine::output_adapter_interval_family_export_validation::ValidationResultProbeOutput;
  static constexpr std::string_view name = "struct ValidationResultProbeOutput";
  static constexpr auto fields = std::make_tuple(
      field("preset", &T::preset), field("accepted", &T::accepted), field("trapped", &T::trapped),
      field("repairedAtLevel", &T::repairedAtLevel), field("hardFailureCount", &T::hardFailureCount),
      field("hardFailureCodes", &T::hardFailureCodes), field("warningCount", &T::warningCount),
      field("warningCodes", &T::warningCodes), field("diagnostics", &T::diagnostics));
};

}  // namespace tsr::json
