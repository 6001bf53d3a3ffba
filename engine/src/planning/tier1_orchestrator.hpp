#pragma once
// Tier-1 planning driver: its configuration and records.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/tier1_types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::tier1_orchestrator {

// The tier-1 configuration; every member optional.
struct Tier1Config {
  std::optional<tsr::json::Value> neural;
  std::optional<std::string> density;
  std::optional<double> beatsPerChord;
  std::optional<bool> useExtensions;
  std::optional<bool> picardyThird;
  std::optional<std::string> plannerMode;
  std::optional<bool> penalizeAlternateRootImplication;
  std::optional<bool> useRealizationAwareSubstitutions;
  std::optional<std::string> realizationAwareSubstitutionIntensity;
  friend bool operator==(const Tier1Config&, const Tier1Config&) = default;
};

// How the request's phrases were detected; copied into the telemetry.
struct RecordedPhraseDetection {
  std::string method;
  double confidence = 0;
  bool modelLoaded = false;
  friend bool operator==(const RecordedPhraseDetection&, const RecordedPhraseDetection&) = default;
};

// What tier-1 planning did: the planner mode in force, the phrase detection
// it was given and a few counts (`plannerDiagnostics`: `phraseCount`,
// `cadenceCount`, `skeletonChordCount`, `tensionPointCount`,
// `usedMelodyAlignedSkeleton`, `usedNeuralProposals`).
struct Tier1PlanningTelemetry {
  std::string plannerMode;
  std::string phraseDetectionMethod;
  bool phraseModelLoaded = false;
  double phraseDetectionConfidence = 0;
  tsr::json::ValueMap plannerDiagnostics;
  friend bool operator==(const Tier1PlanningTelemetry&, const Tier1PlanningTelemetry&) = default;
};

// The tier-1 plan of one request.
struct Tier1Result {
  std::vector<cadence_detector::PhraseBoundary> phrases;
  cadence_detector::CadencePlanResult cadences;
  harmonic_skeleton::HarmonicSkeletonResult harmonicSkeleton;
  std::vector<double> tensionCurve;  // one value per beat, in [0, 1]
  std::vector<tier1_types::RegisterZone> registerZones;
  double chromaticRatio = 0;
  tier1_types::MelodyRangeAnalysis melodyRange;
  Tier1PlanningTelemetry planning;
  friend bool operator==(const Tier1Result&, const Tier1Result&) = default;
};

// The melody's lowest, highest and median pitch, its span and the octave
// holding most of its notes; fixed values (60 to 72, octave 4) for an empty
// melody.
tier1_types::MelodyRangeAnalysis analyze_melody_range(std::span<const types::Note> melody);

// The curve used when no phrase boundaries were given: one bell over the
// whole length, peaking at 65 % of it, between the style's low and high
// levels. Empty when the length is not positive.
std::vector<double> compute_default_tension_curve(std::string_view style, double total_length);

// The tier-1 plan of one generation request: cadences, the chord skeleton
// (segment or melody-aligned, then the final cadence and, where the
// request's lanes allow it, the tune-bass pass), tension curve, register
// zones, chromatic ratio, melody range and telemetry. Publishes the
// applied-dominant plan for this thread (none empties the slot). The phrase
// boundaries come back in the result.
Tier1Result run_tier1_pipeline_recorded(const input_adapter::OracleInput& request, const Tier1Config& config,
                                        std::vector<cadence_detector::PhraseBoundary> phrases,
                                        const RecordedPhraseDetection& detection);

// Whether a run whose melody-aligned generator ran goes on to the tune-bass
// pass: the request's tune-bass lane is on, the preset is "four-part-satb" or
// "basic-triads", and its lane mode lets the placement and voice count
// (rounded half away from zero) through.
bool tune_bass_pass_applies(const input_adapter::OracleInput& request);

// The telemetry record with its six planner diagnostics.
Tier1PlanningTelemetry build_planning_telemetry(std::string_view planner_mode, std::string_view detection_method,
                                                bool model_loaded, double confidence, std::size_t phrase_count,
                                                std::size_t cadence_count, std::size_t skeleton_chord_count,
                                                std::size_t tension_point_count, bool used_melody_aligned_skeleton,
                                                bool used_neural_proposals);

// Each pin, in order, fixes the last chord that starts at or before it:
// its symbol, function, lock, fit 1 and role "root". A pin before the first
// chord does nothing. Symbols are not checked here.
void apply_user_pinned_chords(std::vector<harmonic_skeleton::SkeletonChord>& chords,
                              std::span<const harmonic_skeleton::PinnedSkeletonChord> pins);

}  // namespace harmony_core::engine::tier1_orchestrator

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::Tier1Config> {
  using T = harmony_core::engine::tier1_orchestrator::Tier1Config;
  static constexpr std::string_view name = "struct Tier1Config";
  static constexpr auto fields = std::make_tuple(
      field("neural", &T::neural), field("density", &T::density), field("beatsPerChord", &T::beatsPerChord),
      field("useExtensions", &T::useExtensions), field("picardyThird", &T::picardyThird),
      field("plannerMode", &T::plannerMode),
      field("penalizeAlternateRootImplication", &T::penalizeAlternateRootImplication),
      field("useRealizationAwareSubstitutions", &T::useRealizationAwareSubstitutions),
      field("realizationAwareSubstitutionIntensity", &T::realizationAwareSubstitutionIntensity));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::RecordedPhraseDetection> {
  using T = harmony_core::engine::tier1_orchestrator::RecordedPhraseDetection;
  static constexpr std::string_view name = "struct RecordedPhraseDetection";
  static constexpr auto fields = std::make_tuple(field("method", &T::method), field("confidence", &T::confidence),
                                                 field("modelLoaded", &T::modelLoaded));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::Tier1PlanningTelemetry> {
  using T = harmony_core::engine::tier1_orchestrator::Tier1PlanningTelemetry;
  static constexpr std::string_view name = "struct Tier1PlanningTelemetry";
  static constexpr auto fields = std::make_tuple(
      field("plannerMode", &T::plannerMode), field("phraseDetectionMethod", &T::phraseDetectionMethod),
      field("phraseModelLoaded", &T::phraseModelLoaded),
      field("phraseDetectionConfidence", &T::phraseDetectionConfidence),
      field("plannerDiagnostics", &T::plannerDiagnostics));
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_orchestrator::Tier1Result> {
  using T = harmony_core::engine::tier1_orchestrator::Tier1Result;
  static constexpr std::string_view name = "struct Tier1Result";
  static constexpr auto fields = std::make_tuple(
      field("phrases", &T::phrases), field("cadences", &T::cadences),
      field("harmonicSkeleton", &T::harmonicSkeleton), field("tensionCurve", &T::tensionCurve),
      field("registerZones", &T::registerZones), field("chromaticRatio", &T::chromaticRatio),
      field("melodyRange", &T::melodyRange), field("planning", &T::planning));
};

