#pragma once
// Policy verdicts of the counterpoint style on one vertical sonority: named
// issues with a score adjustment for the preset's vertical policy, the chord
// identity flags of one voice below the melody, and the guide rail of two
// voices above it.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analysis/vertical_sonority_microscope.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::counterpoint_policy_evaluator {

using vertical_sonority_microscope::VerticalSonorityAnalysis;

struct PresetVerticalSonorityInput {
  std::string preset;
  double voices = 0;  // harmony voice count
  std::string placement;
  bool isStrongBeat = false;
  friend bool operator==(const PresetVerticalSonorityInput&, const PresetVerticalSonorityInput&) = default;
};

struct VerticalSonorityIssue {
  std::string code;
  std::string severity;   // "error" or "warning"
  double voiceIndex = 0;  // the harmony tone's voice, -1 for the pair or the whole vertical
  friend bool operator==(const VerticalSonorityIssue&, const VerticalSonorityIssue&) = default;
};

struct PresetVerticalSonorityEvaluation {
  double scoreAdjustment = 0;  // added to the caller's score; positive is better
  std::vector<VerticalSonorityIssue> issues;  // in the order raised
  friend bool operator==(const PresetVerticalSonorityEvaluation&, const PresetVerticalSonorityEvaluation&) = default;
};

struct Counterpoint1vBelowChordIdentity {
  bool missingChordIdentitySupport = false;
  bool wrongChordImplication = false;
  friend bool operator==(const Counterpoint1vBelowChordIdentity&, const Counterpoint1vBelowChordIdentity&) = default;
};

// The guide-rail verdict on one vertical of two harmony voices above the melody.
struct Counterpoint2vAboveGuideRailEvaluation {
  bool hardBlock = false;  // true exactly when some violation was raised
  std::vector<std::string> violations;  // violation codes in the order raised
  bool melodyIsChordTone = false;
  std::size_t harmonyChordToneCount = 0;
  std::size_t requiredSupportAnchorCount = 0;  // 1 when the planned root is known
  std::size_t harmonySupportAnchorCount = 0;   // root support plus quality support
  bool hasRootSupport = false;
  bool hasQualitySupport = false;
  bool alternateRootImplication = false;
  std::size_t unsupportedHarmonyToneCount = 0;
  friend bool operator==(const Counterpoint2vAboveGuideRailEvaluation&,
                         const Counterpoint2vAboveGuideRailEvaluation&) = default;
};

// Judges one vertical of the "counterpoint" preset: one voice below or two
// voices above the melody; every other vertical gets the empty verdict.
PresetVerticalSonorityEvaluation evaluate_preset_vertical_sonority(const VerticalSonorityAnalysis& analysis,
                                                                   const PresetVerticalSonorityInput& input);

// Whether the vertical of one voice under the melody lacks the planned
// chord's identity, and whether it implies another root.
Counterpoint1vBelowChordIdentity analyze_counterpoint_1v_below_chord_identity(
    const VerticalSonorityAnalysis& analysis);

// Judges a vertical of the melody with two harmony voices above it.
Counterpoint2vAboveGuideRailEvaluation evaluate_counterpoint_2v_above_guide_rail(
    const VerticalSonorityAnalysis& analysis, bool is_strong_beat);

}  // namespace harmony_core::engine::counterpoint_policy_evaluator

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::PresetVerticalSonorityInput> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::PresetVerticalSonorityInput;
  static constexpr std::string_view name = "struct PresetVerticalSonorityInput";
  static constexpr auto fields =
      std::make_tuple(field("preset", &T::preset), field("voices", &T::voices), field("placement", &T::placement),
                      field("isStrongBeat", &T::isStrongBeat));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::VerticalSonorityIssue> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::VerticalSonorityIssue;
  static constexpr std::string_view name = "struct VerticalSonorityIssue";
  static constexpr auto fields =
      std::make_tuple(field("code", &T::code), field("severity", &T::severity), field("voiceIndex", &T::voiceIndex));
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation;
  static constexpr std::string_view name = "struct PresetVerticalSonorityEvaluation";
  static constexpr auto fields =
      std::make_tuple(field("scoreAdjustment", &T::scoreAdjustment), field("issues", &T::issues));
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::Counterpoint1vBelowChordIdentity> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::Counterpoint1vBelowChordIdentity;
  static constexpr std::string_view name = "struct Counterpoint1vBelowChordIdentity";
  static constexpr auto fields = std::make_tuple(field("missingChordIdentitySupport", &T::missingChordIdentitySupport),
                                                 field("wrongChordImplication", &T::wrongChordImplication));
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_policy_evaluator::Counterpoint2vAboveGuideRailEvaluation> {
  using T = harmony_core::engine::counterpoint_policy_evaluator::Counterpoint2vAboveGuideRailEvaluation;
  static constexpr std::string_view name = "struct Counterpoint2vAboveGuideRailEvaluation";
  static constexpr auto fields = std::make_tuple(
      field("hardBlock", &T::hardBlock), field("violations", &T::violations),
      field("melodyIsChordTone", &T::melodyIsChordTone), field("harmonyChordToneCount", &T::harmonyChordToneCount),
      field("requiredSupportAnchorCount", &T::requiredSupportAnchorCount),
      field("harmonySupportAnchorCount", &T::harmonySupportAnchorCount), field("hasRootSupport", &T::hasRootSupport),
      field("hasQualitySupport", &T::hasQualitySupport),
      field("alternateRootImplication", &T::alternateRootImplication),
      field("unsupportedHarmonyToneCount", &T::unsupportedHarmonyToneCount));
};

}  // namespace tsr::json
