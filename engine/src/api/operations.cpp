// The skeleton and sonority-report operations.

#include <cstddef>
#include <utility>

#include "voicing/sonority_fit.hpp"
#include "api/request_work.hpp"
#include "harmony_core/api.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_generators.hpp"
#include "request/work_count.hpp"

namespace harmony_core::api {

// Runs the input and size checks before any planning, then plans the cadences and builds one of
// two skeletons. Only "melody-aligned" selects the aligned one; any other mode string gets the
// chord grid.
tsr::Result<PlanSkeletonResponse> plan_tier1_skeleton(const PlanSkeletonRequest& request) {
  TSR_TRY_STATUS(engine::input_adapter::validate_melody_notes(request.melodyNotes));
  TSR_TRY_STATUS(engine::input_adapter::validate_scale(request.melodyNotes, request.scalePitchClasses));
  const bool melody_aligned = request.skeletonMode == "melody-aligned";
  // Checked in both modes: the segment grid and the per-beat analyses span the melody.
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_melody_size(request.melodyNotes));
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_phrases(request.melodyNotes, request.phrases));
  // The melody-aligned plan reads the boundaries its configuration carries.
  if (request.melodyAlignedConfig && request.melodyAlignedConfig->phrases) {
    TSR_TRY_STATUS(
        engine::harmonic_skeleton::check_phrases(request.melodyNotes, *request.melodyAlignedConfig->phrases));
  }
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_chord_grid_size(request.melodyNotes, request.skeletonConfig));
  // A plan alone counts its grid's positions against the request budget, before it starts.
  const std::size_t positions = engine::harmonic_skeleton::chord_grid_size(request.melodyNotes, request.skeletonConfig);
  // Compared directly with the whole budget, as nothing has been counted yet. The voice count is 0
  // because a skeleton has no voices, and work exactly equal to the budget passes.
  if (position_work(positions, 0) > engine::work_count::kRequestBudget) {
    return tsr::error(engine::work_count::too_large_text(positions, 0));
  }

  CadencePlanResult cadences = engine::cadence_detector::plan_cadences(request.melodyNotes, request.phrases,
                                                                       request.scalePitchClasses, std::nullopt);
  if (melody_aligned) {
    // Reached only after the earlier checks, so an oversized melody is reported before a missing
    // configuration.
    if (!request.melodyAlignedConfig) return tsr::error("melody-aligned route requires melodyAlignedConfig");
    HarmonicSkeletonResult skeleton = engine::harmonic_skeleton::generate_melody_aligned_skeleton(
        request.melodyNotes, request.scalePitchClasses, *request.melodyAlignedConfig);
    // The aligned skeleton is built without the cadences, but they are still returned beside it.
    return PlanSkeletonResponse{std::move(cadences), std::move(skeleton)};
  }
  // Here the cadences shape the skeleton, so they are moved into the response only after it is
  // built.
  HarmonicSkeletonResult skeleton = engine::harmonic_skeleton::generate_harmonic_skeleton(
      request.melodyNotes, request.phrases, cadences, request.scalePitchClasses, request.skeletonConfig);
  return PlanSkeletonResponse{std::move(cadences), std::move(skeleton)};
}

// Generates in full, then assesses the voices against the chords of that same output. The melody,
// scale and preset come from the request as given, not from the completed copy made inside
// plan_generate.
tsr::Result<PlanSonorityReportResponse> plan_sonority_report(const PlanPipelineRequest& request) {
  TSR_TRY_STATUS(engine::input_adapter::validate_request(request.input));
  TSR_TRY(generated, plan_generate(request));
  const OracleInput& in = request.input;
  const OracleOutputHashed& out = generated.output;
  std::vector<SonorityAssessment> assessments = engine::sonority_fit::assess_sonorities(
      in.melodyNotes, out.voices, in.scalePitchClasses, in.preset, in.placement.value_or("below"), out.chordRoots,
      out.chordQualities, out.chordPitchClassesByPosition, in.tonic, in.voiceCount, in.isMinor);
  // Runs after all assessments exist, because it works on the whole list and updates it in place.
  engine::sonority_fit::detect_interval_inconsistencies(in.preset, assessments);
  return PlanSonorityReportResponse{std::move(assessments), std::move(generated.route)};
}

}  // namespace harmony_core::api
