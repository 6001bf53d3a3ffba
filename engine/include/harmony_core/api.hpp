/*
 * Defines the request and response records of the engine's operations and gives each top-level
 * record its JSON form. A caller fills a request, passes it by const reference and gets a
 * tsr::Result holding either the response or an error text. The generation, pipeline and sonority
 * calls share one request type, while the skeleton call has its own. The RecordDef specializations
 * at the end pair JSON keys with member pointers, so a member added to a struct must also be added
 * to its fields tuple to appear in JSON.
 */
#pragma once
// The engine library's public surface: four operations on JSON records and
// the engine information record. Every operation takes one request record and
// returns its response record or an error text; none keeps state between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "voicing/sonority_fit.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api {

using engine::cadence_detector::CadencePlanResult;
using engine::cadence_detector::PhraseBoundary;
using engine::harmonic_skeleton::HarmonicSkeletonResult;
using engine::harmonic_skeleton::PinnedSkeletonChord;
using engine::harmonic_skeleton::SkeletonGenerationConfig;
using engine::input_adapter::OracleInput;
using engine::output_adapter_types::OracleOutputHashed;
using engine::sonority_fit::SonorityAssessment;
using engine::tier1_orchestrator::RecordedPhraseDetection;
using engine::tier3_types::Tier3Output;

// Request of plan_generate, plan_pipeline and plan_sonority_report.
struct PlanPipelineRequest {
  // The only member besides phraseDetection that is a single nested record; its own JSON form
  // comes from the header that defines it.
  OracleInput input;
  std::vector<PhraseBoundary> phrases;
  RecordedPhraseDetection phraseDetection;
  std::optional<double> seed;                    // absent or null: no seed
  std::vector<PinnedSkeletonChord> pinnedChords;  // absent: none; null is refused
  // Compares member by member, with the usual rules for doubles: a request whose seed is NaN is
  // not equal even to itself.
  friend bool operator==(const PlanPipelineRequest&, const PlanPipelineRequest&) = default;
};

struct PlanGenerateResponse {
  OracleOutputHashed output;
  std::string route;
  // Initialized because a plain double would otherwise hold an indeterminate value in a
  // default-initialized response.
  double draws = 0;
  friend bool operator==(const PlanGenerateResponse&, const PlanGenerateResponse&) = default;
};

// What the soft redistribution decided.
struct SoftRedistributionSummary {
  // Both members are optional, so an empty one stays distinct from a count of 0 or an empty text.
  std::optional<double> aboveVoiceCount;
  std::optional<std::string> placement;
  friend bool operator==(const SoftRedistributionSummary&, const SoftRedistributionSummary&) = default;
};

struct PlanPipelineResponse {
  Tier3Output tier3Output;
  // Kept as a nested record, so its two values sit under their own key in the response and not
  // beside route and draws.
  SoftRedistributionSummary softRedistribution;
  std::string route;
  double draws = 0;
  friend bool operator==(const PlanPipelineResponse&, const PlanPipelineResponse&) = default;
};

struct PlanSkeletonRequest {
  std::vector<types::Note> melodyNotes;
  std::vector<PhraseBoundary> phrases;
  // Held as doubles, so the type itself does not limit the entries to whole numbers from 0 to 11.
  std::vector<double> scalePitchClasses;
  // Plain text and not an enumeration: the record can hold any string, and telling the modes apart
  // is left to the code that reads it.
  std::string skeletonMode;
  SkeletonGenerationConfig skeletonConfig;
  // The same type as skeletonConfig but optional; when empty, no second configuration was given,
  // which differs from one left at its defaults.
  std::optional<SkeletonGenerationConfig> melodyAlignedConfig;
  friend bool operator==(const PlanSkeletonRequest&, const PlanSkeletonRequest&) = default;
};

struct PlanSkeletonResponse {
  CadencePlanResult cadences;
  HarmonicSkeletonResult harmonicSkeleton;
  friend bool operator==(const PlanSkeletonResponse&, const PlanSkeletonResponse&) = default;
};

struct PlanSonorityReportResponse {
  std::vector<SonorityAssessment> assessments;  // one per harmony onset
  std::string route;
  friend bool operator==(const PlanSonorityReportResponse&, const PlanSonorityReportResponse&) = default;
};

// Engine information, built from three constants.
struct Info {
  // A default-constructed Info is already complete, so these initializers are where the reported
  // values are changed.
  std::string crate = "rovedaz-odor";
  std::string version = "0.3.0";
  // An integer, unlike the double members of the other records here.
  std::uint32_t protocol = 1;
  friend bool operator==(const Info&, const Info&) = default;
};

// A whole generation with the four-part re-run policy.
tsr::Result<PlanGenerateResponse> plan_generate(const PlanPipelineRequest& request);
// The generation directly on the caller's record, without a private copy and
// without the defaults step, with the given humanize-after-stage flag.
tsr::Result<PlanGenerateResponse> plan_generate_with(const PlanPipelineRequest& request, bool humanize_after_stage);
// The planning pipeline alone: the tier-3 result before any finishing pass.
tsr::Result<PlanPipelineResponse> plan_pipeline(const PlanPipelineRequest& request);
// Cadences and chord skeleton of a melody.
tsr::Result<PlanSkeletonResponse> plan_tier1_skeleton(const PlanSkeletonRequest& request);
// A generation followed by a per-onset sonority analysis.
tsr::Result<PlanSonorityReportResponse> plan_sonority_report(const PlanPipelineRequest& request);

}  // namespace harmony_core::api

namespace tsr::json {

// A specialization has to be declared before the first use that would instantiate the template for
// this type, so it stays in the same header as the struct.
template <>
struct RecordDef<harmony_core::api::PlanPipelineRequest> {
  using T = harmony_core::api::PlanPipelineRequest;
  static constexpr std::string_view name = "struct PlanPipelineRequest";
  // The strings are the JSON keys and the member pointers say where each value goes. Renaming a
  // member without its pointer stops the build, but changing a string silently changes the JSON
  // format. seed can use plain field because std::optional expresses absence; pinnedChords is a
  // bare vector, so it needs defaulted_field to be allowed to be missing.
  static constexpr auto fields =
      std::make_tuple(field("input", &T::input), field("phrases", &T::phrases),
                      field("phraseDetection", &T::phraseDetection), field("seed", &T::seed),
                      defaulted_field("pinnedChords", &T::pinnedChords));
  // The other specializations in this header leave array_form out, so this is the one record here
  // that asks for a particular array form.
  static constexpr auto array_form = ArrayForm::Prefix;
};

template <>
struct RecordDef<harmony_core::api::PlanGenerateResponse> {
  using T = harmony_core::api::PlanGenerateResponse;
  static constexpr std::string_view name = "struct PlanGenerateResponse";
  // Member pointers belong to the type and not to an object, so the tuple can be a compile-time
  // constant used for every instance.
  static constexpr auto fields =
      std::make_tuple(field("output", &T::output), field("route", &T::route), field("draws", &T::draws));
};

template <>
struct RecordDef<harmony_core::api::SoftRedistributionSummary> {
  using T = harmony_core::api::SoftRedistributionSummary;
  static constexpr std::string_view name = "struct SoftRedistributionSummary";
  // Both members are std::optional and use plain field, as seed does in the pipeline request.
  static constexpr auto fields =
      std::make_tuple(field("aboveVoiceCount", &T::aboveVoiceCount), field("placement", &T::placement));
};

template <>
struct RecordDef<harmony_core::api::PlanPipelineResponse> {
  using T = harmony_core::api::PlanPipelineResponse;
  static constexpr std::string_view name = "struct PlanPipelineResponse";
  // softRedistribution and tier3Output are records themselves, so each needs its own RecordDef;
  // the one for the former stands just above.
  static constexpr auto fields =
      std::make_tuple(field("tier3Output", &T::tier3Output), field("softRedistribution", &T::softRedistribution),
                      field("route", &T::route), field("draws", &T::draws));
};

template <>
struct RecordDef<harmony_core::api::PlanSkeletonRequest> {
  using T = harmony_core::api::PlanSkeletonRequest;
  static constexpr std::string_view name = "struct PlanSkeletonRequest";
  // melodyAlignedConfig is the one optional entry. The others are plain members listed with field
  // and not defaulted_field, so none of them is marked as one that may be left out.
  static constexpr auto fields = std::make_tuple(
      field("melodyNotes", &T::melodyNotes), field("phrases", &T::phrases),
      field("scalePitchClasses", &T::scalePitchClasses), field("skeletonMode", &T::skeletonMode),
      field("skeletonConfig", &T::skeletonConfig), field("melodyAlignedConfig", &T::melodyAlignedConfig));
};

template <>
struct RecordDef<harmony_core::api::PlanSkeletonResponse> {
  using T = harmony_core::api::PlanSkeletonResponse;
  static constexpr std::string_view name = "struct PlanSkeletonResponse";
  static constexpr auto fields =
      std::make_tuple(field("cadences", &T::cadences), field("harmonicSkeleton", &T::harmonicSkeleton));
};

template <>
struct RecordDef<harmony_core::api::PlanSonorityReportResponse> {
  using T = harmony_core::api::PlanSonorityReportResponse;
  static constexpr std::string_view name = "struct PlanSonorityReportResponse";
  // Each element of assessments is converted through the definition for SonorityAssessment, which
  // belongs with that type.
  static constexpr auto fields = std::make_tuple(field("assessments", &T::assessments), field("route", &T::route));
};

template <>
struct RecordDef<harmony_core::api::Info> {
  using T = harmony_core::api::Info;
  static constexpr std::string_view name = "struct Info";
  // Lists all three members; a new constant in Info needs an entry here as well.
  static constexpr auto fields =
      std::make_tuple(field("crate", &T::crate), field("version", &T::version), field("protocol", &T::protocol));
};

}  // namespace tsr::json
