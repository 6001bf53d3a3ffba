// The planning pipeline: from one generation request to its tier-3 result.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "adapter/output_adapter_spacing_rebuild.hpp"
#include "request/progress.hpp"
#include "api/request_work.hpp"
#include "request/vl1_voicing.hpp"
#include "harmony_core/api.hpp"
#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/tension_curve.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "repair/apply_chord_bed_spread_cleanup.hpp"
#include "request/defaults.hpp"
#include "request/work_count.hpp"
#include "routes/oracle_route_policy.hpp"
#include "routes/route_pipelines.hpp"
#include "tessiro/text.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace harmony_core::api {

namespace {

// The tier-3 result of a request without melody notes.
Tier3Output empty_melody_output() {
  Tier3Output out;
  out.qualityScore.spacingQuality = 1.0;
  out.qualityScore.overallScore = 100.0;
  out.metadata.converged = true;
  return out;
}

// "inverted" for an open-thirds profile that asks for a fifth, then a second.
std::string open_thirds_orientation(const engine::style_profiles::VoiceLeadingProfile& profile) {
  const auto& intervals = profile.voiceIntervals;
  const bool inverted = intervals && intervals->size() >= 2 && (*intervals)[0] == 7 && (*intervals)[1] == 2;
  return inverted ? "inverted" : "standard";
}

}  // namespace

tsr::Result<PlanPipelineResponse> plan_pipeline(const PlanPipelineRequest& request) {
  const engine::work_count::RequestScope work_scope;
  TSR_TRY_STATUS(engine::input_adapter::validate_request(request.input));
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_melody_size(request.input.melodyNotes));
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_phrases(request.input.melodyNotes, request.phrases));

  PlanPipelineRequest working = request;
  engine::defaults::fill_1_1_with(working.input, engine::defaults::Off::from_env());

  engine::oracle_route_policy::SoftRedistributionResult redistributed =
      engine::oracle_route_policy::apply_oracle_soft_redistribution(working.input);
  OracleInput& input = redistributed.input;
  // The full-chords voicing set follows the request as it was before redistribution.
  input.vl1_voicing = engine::vl1_voicing::resolve(working.input);
  SoftRedistributionSummary summary{redistributed.aboveVoiceCount, input.placement};

  if (input.melodyNotes.empty()) {
    return PlanPipelineResponse{empty_melody_output(), std::move(summary), "empty-melody", 0};
  }

  if (input.styleProfile.voiceLeading.neuralVoicingEnabled.value_or(false)) {
    return tsr::error("plan_pipeline: preset '" + tsr::text::short_prefix(input.preset) +
                      "' has neuralVoicingEnabled \u2014 neural voicing is not supported across the native boundary "
                      "(production profiles never enable it)");
  }

  const engine::tier1_orchestrator::Tier1Config tier1_config =
      engine::oracle_route_policy::resolve_oracle_tier1_config(input, std::nullopt);
  {
    // The chord grid takes its step from the tier-1 configuration. Checked in
    // both skeleton modes: the per-beat tension curve spans the same extent.
    SkeletonGenerationConfig grid;
    grid.beatsPerChord = tier1_config.beatsPerChord;
    TSR_TRY_STATUS(engine::harmonic_skeleton::check_chord_grid_size(input.melodyNotes, grid));
    // The grid counts from the first note, the curve from beat 0 to the last
    // note's end: a short melody far along the timeline passes the one and
    // not the other.
    TSR_TRY_STATUS(engine::tension_curve::check_tension_curve_length(
        engine::tension_curve::melody_total_length(input.melodyNotes)));
    // The plan and every stage after it walk the grid's positions for each
    // voice: that work counts before any of it starts.
    const std::size_t positions = engine::harmonic_skeleton::chord_grid_size(input.melodyNotes, grid);
    engine::work_count::advance_passes(position_work(positions, input.voiceCount));
    if (!engine::work_count::within_budget(0)) {
      return tsr::error(engine::work_count::too_large_text(positions, input.voiceCount));
    }
  }

  progress::report(progress::GenerateStage::PlanningConfigured);
  engine::tier1_orchestrator::Tier1Result tier1 = engine::tier1_orchestrator::run_tier1_pipeline_recorded(
      input, tier1_config, working.phrases, working.phraseDetection);

  if (!working.pinnedChords.empty()) {
    for (const PinnedSkeletonChord& pin : working.pinnedChords) {
      TSR_TRY_STATUS(engine::chord_function_library::validate_pinned_chord_symbol(pin.chord));
    }
    engine::tier1_orchestrator::apply_user_pinned_chords(tier1.harmonicSkeleton.skeleton, working.pinnedChords);
  }

  const std::string route(engine::oracle_route_policy::resolve_oracle_pipeline_route(input));
  const double configured_iterations =
      route == "simultaneous-viterbi-tier3" && input.preset == "quartal-voicings" ? 5.0 : 0.0;

  if (!working.seed) {
    return tsr::error(
        "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \u2014 pass a seed");
  }
  {
    // The planned positions without a melody note of their own count before
    // the search and the passes that read them all at each position.
    const std::size_t planned = tier1.harmonicSkeleton.skeleton.size();
    engine::work_count::advance_passes(span_work(planned, input.melodyNotes.size()));
    if (!engine::work_count::within_budget(0)) {
      return tsr::error(engine::work_count::too_large_text(planned, input.voiceCount));
    }
  }

  auto rng = engine::stochastic_sampling::SamplingRng::seeded(jsmath::seed_to_uint32(*working.seed));
  engine::stochastic_sampling::CountingDraw counting(rng);

  progress::report(progress::GenerateStage::RunningRoute);
  TSR_TRY(tier3, engine::route_pipelines::run_resolved_pipeline(input, tier1, std::nullopt,
                                                                engine::route_pipelines::OracleGeneratorConfig{},
                                                                counting, [] { return 0.0; }));
  if (!engine::work_count::within_budget(0)) {
    return tsr::error(engine::work_count::too_large_text(tier1.harmonicSkeleton.skeleton.size(), input.voiceCount));
  }

  // The live-spread presets get their spread from the spacing rebuild of the request chain.
  const bool live_spread = input.preset == "basic-triads" || input.preset == "smooth-pop-chords";
  if (!(engine::output_adapter_spacing_rebuild::spacing_rebuild_enabled() && live_spread))
    engine::apply_chord_bed_spread_cleanup::apply_chord_bed_spread_cleanup(tier3, input);

  engine::oracle_route_policy::annotate_oracle_runtime_telemetry(tier3, tier1, route, configured_iterations, false);

  if (input.preset == "open-harmony-3rds")
    tier3.metadata.openThirdsOrientation = open_thirds_orientation(input.styleProfile.voiceLeading);

  return PlanPipelineResponse{std::move(tier3), std::move(summary), route, static_cast<double>(counting.count())};
}

}  // namespace harmony_core::api
