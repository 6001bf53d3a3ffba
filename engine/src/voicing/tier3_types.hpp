/*
 * Plain value types for a voicing result and its tuning settings, each paired with a RecordDef
 * specialisation that describes it to the JSON library. A Tier3Output owns its voices and chord
 * states and nests the quality metrics and run metadata by value, so copying one copies the whole
 * result. The specialisations list key strings beside member pointers, which ties the JSON layout
 * to the structs without any conversion code here. A member added to a struct therefore needs a
 * matching entry in its field tuple as well.
 */
#pragma once
// The result of tier 3 (refined voices, quality metrics and run metadata) and
// the settings of iterative refinement.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::tier3_types {

// The plain doubles start at 0 and have no empty state, so a default-constructed value reads as
// the lowest overall score rather than as "not scored".
struct QualityMetrics {
  double contraryMotionRatio = 0;
  double stepwiseMotionRatio = 0;
  double commonToneRetention = 0;
  double spacingQuality = 0;
  double parallelPerfectViolations = 0;
  double voiceCrossingViolations = 0;
  double leapRecoveryRate = 0;
  double overallScore = 0;  // 0 to 100
  // From here on, absence can be told from a score of 0: an empty optional and one holding 0
  // compare unequal.
  std::optional<double> phraseArcScore;
  std::optional<double> avgBuildQuality;
  std::optional<double> avgResolutionQuality;
  // Compares member by member with the doubles' own ==, without tolerance. One NaN makes a value
  // unequal even to its own copy, while 0 and -0 match.
  friend bool operator==(const QualityMetrics&, const QualityMetrics&) = default;
};

// Counts and levels are held as double, like the other numbers here, so the type itself does not
// rule out fractions or NaN.
struct Tier3Metadata {
  double tier3Time = 0;
  bool converged = false;
  double repairIterations = 0;
  double relaxationLevel = 0;
  std::vector<std::string> constraintsRelaxed;
  bool fallbackUsed = false;
  // Optional so that a count of zero stays distinct from no count: a finalDefectCount of 0 says
  // none were left, an empty one says nothing.
  std::optional<double> initialDefectCount;
  std::optional<double> finalDefectCount;
  std::optional<double> initialHardViolations;
  std::optional<double> finalHardViolations;
  std::optional<std::string> resolvedRoute;  // the route name
  std::optional<std::string> tier3Mode;      // "iterative-refinement", "repair-only" or "not-run"
  std::optional<std::string> tier3Role;      // "tier3b-soft-refinement", "tier3a-deterministic-repair" or "none"
  std::optional<double> configuredMaxIterations;
  std::optional<std::string> plannerMode;
  std::optional<std::string> phraseDetectionMethod;
  std::optional<bool> phraseModelLoaded;
  std::optional<double> phraseDetectionConfidence;
  std::optional<tsr::json::Value> plannerDiagnostics;  // passed through unchanged
  std::optional<std::string> openThirdsOrientation;
  // Takes part in Tier3Output's comparison, and includes tier3Time, so two runs with the same
  // outcome but different times compare unequal.
  friend bool operator==(const Tier3Metadata&, const Tier3Metadata&) = default;
};

// Members are initialised in declaration order when the struct is built from a braced list, so
// reordering them can silently change what such a list means.
struct Tier3Output {
  std::vector<tier2_types::HarmonyVoice> voices;
  std::vector<tier2_types::ChordState> chordStates;
  double refinementIterations = 0;
  QualityMetrics qualityScore;
  Tier3Metadata metadata;
  // An empty optional and a present but empty list are different values and compare unequal.
  std::optional<std::vector<double>> augmentedScalePitchClasses;
  // Vectors compare element by element in order, so the same voices in another order make the
  // outputs unequal. The element types must have their own == for this to work.
  friend bool operator==(const Tier3Output&, const Tier3Output&) = default;
};

// Settings of iterative refinement.
struct RefinementConfig {
  // These zeros are only initial values, not usable tuning defaults; whoever builds a config has
  // to fill it in.
  double maxIterations = 0;
  double initialBlockSize = 0;
  double annealingRate = 0;
  double convergenceThreshold = 0;
  friend bool operator==(const RefinementConfig&, const RefinementConfig&) = default;
};

// Overrides of some refinement settings.
struct PartialRefinementConfig {
  // Each setting is optional so that an explicit 0 can be told from a setting left alone:
  // maxIterations holding 0 is an override, an empty one is not.
  std::optional<double> maxIterations;
  std::optional<double> initialBlockSize;
  std::optional<double> annealingRate;
  std::optional<double> convergenceThreshold;
  friend bool operator==(const PartialRefinementConfig&, const PartialRefinementConfig&) = default;
};

}  // namespace harmony_core::engine::tier3_types

namespace tsr::json {

// The specialisation has to be declared before anything uses RecordDef for this type, which is why
// it sits in the same header as the struct.
template <>
struct RecordDef<harmony_core::engine::tier3_types::QualityMetrics> {
  using T = harmony_core::engine::tier3_types::QualityMetrics;
  // A literal that does not follow the type: renaming the struct means editing this text by hand.
  static constexpr std::string_view name = "struct QualityMetrics";
  // The strings are the keys and the pointers the members behind them. Renaming a member breaks
  // the pointer at compile time but leaves its key unchanged; a member left out of the tuple gives
  // no compile error.
  static constexpr auto fields = std::make_tuple(
      field("contraryMotionRatio", &T::contraryMotionRatio), field("stepwiseMotionRatio", &T::stepwiseMotionRatio),
      field("commonToneRetention", &T::commonToneRetention), field("spacingQuality", &T::spacingQuality),
      field("parallelPerfectViolations", &T::parallelPerfectViolations),
      field("voiceCrossingViolations", &T::voiceCrossingViolations),
      field("leapRecoveryRate", &T::leapRecoveryRate), field("overallScore", &T::overallScore),
      field("phraseArcScore", &T::phraseArcScore), field("avgBuildQuality", &T::avgBuildQuality),
      field("avgResolutionQuality", &T::avgResolutionQuality));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier3_types::Tier3Metadata> {
  using T = harmony_core::engine::tier3_types::Tier3Metadata;
  static constexpr std::string_view name = "struct Tier3Metadata";
  // Entries follow the struct's declaration order; keep the two in step when inserting a member.
  static constexpr auto fields = std::make_tuple(
      field("tier3Time", &T::tier3Time), field("converged", &T::converged),
      field("repairIterations", &T::repairIterations), field("relaxationLevel", &T::relaxationLevel),
      field("constraintsRelaxed", &T::constraintsRelaxed), field("fallbackUsed", &T::fallbackUsed),
      field("initialDefectCount", &T::initialDefectCount), field("finalDefectCount", &T::finalDefectCount),
      field("initialHardViolations", &T::initialHardViolations),
      field("finalHardViolations", &T::finalHardViolations), field("resolvedRoute", &T::resolvedRoute),
      field("tier3Mode", &T::tier3Mode), field("tier3Role", &T::tier3Role),
      field("configuredMaxIterations", &T::configuredMaxIterations), field("plannerMode", &T::plannerMode),
      field("phraseDetectionMethod", &T::phraseDetectionMethod), field("phraseModelLoaded", &T::phraseModelLoaded),
      field("phraseDetectionConfidence", &T::phraseDetectionConfidence),
      field("plannerDiagnostics", &T::plannerDiagnostics),
      field("openThirdsOrientation", &T::openThirdsOrientation));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier3_types::Tier3Output> {
  using T = harmony_core::engine::tier3_types::Tier3Output;
  static constexpr std::string_view name = "struct Tier3Output";
  // The qualityScore and metadata entries point at nested records, which have their own
  // specialisations above.
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("chordStates", &T::chordStates),
      field("refinementIterations", &T::refinementIterations), field("qualityScore", &T::qualityScore),
      field("metadata", &T::metadata), field("augmentedScalePitchClasses", &T::augmentedScalePitchClasses));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier3_types::RefinementConfig> {
  using T = harmony_core::engine::tier3_types::RefinementConfig;
  static constexpr std::string_view name = "struct RefinementConfig";
  static constexpr auto fields = std::make_tuple(
      field("maxIterations", &T::maxIterations), field("initialBlockSize", &T::initialBlockSize),
      field("annealingRate", &T::annealingRate), field("convergenceThreshold", &T::convergenceThreshold));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier3_types::PartialRefinementConfig> {
  using T = harmony_core::engine::tier3_types::PartialRefinementConfig;
  static constexpr std::string_view name = "struct PartialRefinementConfig";
  // Same keys in the same order as RefinementConfig, but the pointers lead to optional members; a
  // setting added to one struct usually belongs in both.
  static constexpr auto fields = std::make_tuple(
      field("maxIterations", &T::maxIterations), field("initialBlockSize", &T::initialBlockSize),
      field("annealingRate", &T::annealingRate), field("convergenceThreshold", &T::convergenceThreshold));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
