#pragma once
// Sonority assessment records: per melody note, how the stack sounding at its
// onset fits the planned chord and the rules of the preset's style family.
//
// The JSON form of `SonorityAssessment` keeps every key: an absent optional
// is written as null. Reading follows the usual rules, so absent and null
// both read as absent.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "analysis/vertical_sonority_microscope.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::sonority_fit {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;
namespace vsm = vertical_sonority_microscope;
using vsm::VerticalSonorityAnalysis;

// One coded finding of an assessment.
struct SonorityFitIssue {
  std::string code;      // snake_case issue code
  std::string severity;  // "info", "warning" or "error"
  std::string detail;    // human-readable explanation
  friend bool operator==(const SonorityFitIssue&, const SonorityFitIssue&) = default;
};

// The judgement of the stack at one melody onset. Counts and indices are
// 64-bit floats like every other number of the record.
struct SonorityAssessment {
  double onsetIndex = 0;   // 0-based index of the melody note
  double position = 0;     // the melody note's start in beats
  double melodyPitch = 0;
  std::vector<double> harmonyPitches;  // sounding at the onset, ascending
  std::optional<double> plannedChordRoot;
  std::optional<std::string> plannedChordQuality;
  std::optional<std::vector<double>> plannedChordPitchClasses;
  std::optional<std::string> recognizedChordSymbol;
  std::optional<double> recognizedChordConfidence;
  double presetFitScore = 0;  // 0 to 1
  std::vector<SonorityFitIssue> issues;  // in the order the checks pushed them
  double severePairCount = 0;
  double lowRegisterMudPairCount = 0;
  double roughnessScore = 0;  // at most 0
  friend bool operator==(const SonorityAssessment&, const SonorityAssessment&) = default;
};

// The rule family a preset's sonorities are judged by.
enum class SonorityFamily {
  IntervalFamily,
  AddRichnessFamily,
  GospelFamily,
  QuartalFamily,
  CounterpointFamily,
  PedalBassFamily,
  TertianFamily,
};

// The family of a preset id (exact byte comparison; unknown ids are tertian).
SonorityFamily resolve_sonority_family(std::string_view preset);

// Appends one issue with copies of the texts.
void push_issue(std::vector<SonorityFitIssue>& issues, std::string_view code, std::string_view severity,
                std::string_view detail);

// Assesses the stack at every melody onset, one record per melody note in
// melody order. The chord lists are per melody position; a missing or short
// list leaves the planned fields of the later positions absent.
std::vector<SonorityAssessment> assess_sonorities(const std::vector<Note>& melody_notes,
                                                  const std::vector<OutputHarmonyVoice>& harmony_voices,
                                                  const std::vector<double>& scale_pitch_classes,
                                                  std::string_view preset, std::string_view placement,
                                                  const std::optional<std::vector<double>>& chord_roots,
                                                  const std::optional<std::vector<std::string>>& chord_qualities,
                                                  const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                                  double tonic, double voice_count, bool is_minor);

// 1 minus 0.4 per "error", 0.15 per "warning" and 0.05 per other issue,
// floored at 0.
double preset_fit_score(const std::vector<SonorityFitIssue>& issues);

// The colour contract of a colour preset: its issue codes and its label.
struct ColorContract {
  std::string_view info_code;
  std::string_view warning_code;
  std::string_view label;
};
extern const ColorContract kAddRichnessContract;  // "add-richness"
extern const ColorContract kGospelContract;       // "gospel-voicings"

// Missing third, planned-versus-sounding root, low-register mud and severe
// non-chord-tone pairs of one onset; appends issues.
void check_chord_support(const VerticalSonorityAnalysis& analysis, bool has_planned_root,
                         const std::optional<std::vector<double>>& planned_pitch_classes, std::size_t harmony_count,
                         std::vector<SonorityFitIssue>& issues, double planned_root);
// Whether a colour preset's stack keeps an extension tone; appends at most one issue.
void check_color_identity(const VerticalSonorityAnalysis& analysis, bool has_planned_root,
                          const std::optional<std::vector<double>>& planned_pitch_classes, std::size_t harmony_count,
                          const ColorContract& contract, double planned_root, std::vector<SonorityFitIssue>& issues);

// ---- detail texts ----
// Replaces each "{...}" of the pattern by the next value, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values);
// Shortest decimal form that reads back exactly, no point when whole (60, 60.5).
std::string number_text(double x);
// A list element: as number_text, but a whole value keeps ".0" (55.0).
std::string list_element_text(double x);
// Exactly two decimals (0.83).
std::string two_decimals_text(double x);
// "[55.0, 67.0]" and, for whole values, "[3, -4]".
std::string float_list_text(std::span<const double> values);
std::string integer_list_text(std::span<const double> values);

// The assessment's JSON object, every key present.
tsr::json::Value serialize(const SonorityAssessment& a);

}  // namespace harmony_core::engine::sonority_fit

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::sonority_fit::SonorityFitIssue> {
  using T = harmony_core::engine::sonority_fit::SonorityFitIssue;
  static constexpr std::string_view name = "struct SonorityFitIssue";
  static constexpr auto fields =
      std::make_tuple(field("code", &T::code), field("severity", &T::severity), field("detail", &T::detail));
};

template <>
struct RecordDef<harmony_core::engine::sonority_fit::SonorityAssessment> {
  using T = harmony_core::engine::sonority_fit::SonorityAssessment;
  static constexpr std::string_view name = "struct SonorityAssessment";
  static constexpr auto fields = std::make_tuple(
      field("onsetIndex", &T::onsetIndex), field("position", &T::position), field("melodyPitch", &T::melodyPitch),
      field("harmonyPitches", &T::harmonyPitches), nullable_field("plannedChordRoot", &T::plannedChordRoot),
      nullable_field("plannedChordQuality", &T::plannedChordQuality),
      nullable_field("plannedChordPitchClasses", &T::plannedChordPitchClasses),
      nullable_field("recognizedChordSymbol", &T::recognizedChordSymbol),
      nullable_field("recognizedChordConfidence", &T::recognizedChordConfidence),
      field("presetFitScore", &T::presetFitScore), field("issues", &T::issues),
      field("severePairCount", &T::severePairCount), field("lowRegisterMudPairCount", &T::lowRegisterMudPairCount),
      field("roughnessScore", &T::roughnessScore));
};

}  // namespace tsr::json

// ---- Song-level interval checks ----

namespace harmony_core::engine::sonority_fit {

// Adds song-level issues of the interval presets to the assessments in place.
void detect_interval_inconsistencies(std::string_view preset, std::vector<SonorityAssessment>& assessments);

}  // namespace harmony_core::engine::sonority_fit
