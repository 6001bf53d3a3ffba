#pragma once
// The bounded reopen of an interval-family export that its validation did not
// accept: the configuration's finishing pass again, the targeted truth
// reopens and, for three presets, a second stage behind the strict identity
// lock; the best validated state is kept, or the voices come back as they were.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"
#include "families/intervals/output_adapter_interval_family_reopen_policy.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen {

using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationDiagnostic;
using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationInput;
using output_adapter_interval_family_export_validation::IntervalFamilyExportValidationResult;
using output_adapter_interval_family_reopen_policy::IntervalFamilyExportReopenOutcome;

// The reopen's arguments, borrowed for one call. `validation` holds the
// values the caller validated with; its voices are replaced by the current
// voices at every validation.
struct IntervalFamilyExportReopenArgs {
  IntervalFamilyExportValidationInput validation;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double harmonyMaxAboveStrictParallel = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// warningCount + 1000 x hardFailureCount; lower is better.
double reopen_score(const IntervalFamilyExportValidationResult& result);

IntervalFamilyExportReopenOutcome apply_interval_family_export_validation_reopen(
    const IntervalFamilyExportValidationResult& validation, const IntervalFamilyExportReopenArgs& args,
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count);

// Runs the finishing pass of the configuration; false when it has none.
bool run_supported_interval_family_reopen_pass(const IntervalFamilyExportReopenArgs& args,
                                               std::vector<output_adapter_types::OutputHarmonyVoice>& voices);

// The targeted truth reopens of the thirds and sixths presets; true when
// they wrote pitches.
bool run_targeted_classic_harmony_3rds_truth_reopen_pass(
    const IntervalFamilyExportReopenArgs& args, std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
    std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics);
bool run_targeted_wide_harmony_sixths_truth_reopen_pass(
    const IntervalFamilyExportReopenArgs& args, std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
    std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics);

// The note indices of the "error" diagnostics with one of the codes, each
// once, in order of first appearance.
std::vector<std::size_t> targeted_note_indices(std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics,
                                               std::span<const std::string_view> codes);

// The gaps, then 3, 4 and 5, each once.
std::vector<double> union_gaps(std::span<const double> gaps);

struct ReopenProbeInput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<std::vector<types::Note>> melodyNotes;
  std::vector<output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string> openThirdsOrientation;
  std::optional<std::vector<std::optional<std::vector<double>>>> chordPitchClassesByPosition;
  std::optional<std::vector<std::optional<double>>> chordRoots;
  std::optional<std::vector<std::optional<std::string>>> chordQualities;
  std::optional<double> tonic;
  std::optional<std::vector<double>> scalePitchClasses;
  double bassVoiceIdx = -1;
  std::optional<double> aboveVoiceCount;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxBelow = 0;
  double harmonyMaxAbove = 0;
  double voiceCount = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

struct ReopenProbeOutput {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  std::string decision;
  std::string preset;
  bool accepted = true;
  bool trapped = false;
  std::uint8_t repairedAtLevel = 0;
  std::size_t hardFailureCount = 0;
  std::vector<std::string> hardFailureCodes;
  std::size_t warningCount = 0;
  std::vector<std::string> warningCodes;
  std::vector<output_adapter_interval_family_export_validation::DiagnosticProbeOutput> diagnostics;
};

// Fails with "reopen_probe: interval-family validation must produce a result"
// when the given voices have no validation.
tsr::Result<ReopenProbeOutput> reopen_probe(const ReopenProbeInput& input);

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_family_export_validation_reopen::ReopenProbeInput> {
  using T = harmony_core::engine::output_adapter_interval_family_export_validation_reopen::ReopenProbeInput;
  static constexpr std::string_view name = "struct ReopenProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("preset", &T::preset), field("placement", &T::placement),
      field("melodyNotes", &T::melodyNotes), defaulted_field("chordStates", &T::chordStates),
      field("openThirdsOrientation", &T::openThirdsOrientation),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition), field("chordRoots", &T::chordRoots),
      field("chordQualities", &T::chordQualities), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("harmonyMinPitchBass", &T::harmonyMinPitchBass),
      field("harmonyMinPitchUpper", &T::harmonyMinPitchUpper), field("harmonyMaxBelow", &T::harmonyMaxBelow),
      field("harmonyMaxAbove", &T::harmonyMaxAbove), field("voiceCount", &T::voiceCount),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_interval_family_export_validation_reopen::ReopenProbeOutput> {
  using T = harmony_core::engine::output_adapter_interval_family_export_validation_reopen::ReopenProbeOutput;
  static constexpr std::string_view name = "struct ReopenProbeOutput";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("decision", &T::decision), field("preset", &T::preset),
      field("accepted", &T::accepted), field("trapped", &T::trapped), field("repairedAtLevel", &T::repairedAtLevel),
      field("hardFailureCount", &T::hardFailureCount), field("hardFailureCodes", &T::hardFailureCodes),
      field("warningCount", &T::warningCount), field("warningCodes", &T::warningCodes),
      field("diagnostics", &T::diagnostics));
};

}  // namespace tsr::json
