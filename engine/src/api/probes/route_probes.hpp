#pragma once
// Probes of whole-voicing voice generation, the tier-2 input builder, the
// default route with its dispatch and the route policy.

#include "api/probes/convert.hpp"

namespace harmony_core::api::route_probes {

// [{input, seed}] -> {result: Tier2Output, draws}.
ProbeResult generate_voices_generate_voices(tsr::json::Value input);
// [ranges, voice count] -> separated ranges.
ProbeResult generate_voices_enforce_range_separation(tsr::json::Value input);
// [{input, tier1, config, seed}] -> {result: Tier3Output, draws}, or the route's error text.
ProbeResult route_pipelines_run_simultaneous_tier3_pipeline(tsr::json::Value input);
ProbeResult route_pipelines_run_resolved_pipeline(tsr::json::Value input);
// [input, melody range, ranges] -> ranges narrowed to the four-part windows.
ProbeResult route_pipelines_apply_four_part_satb_role_aware_voice_ranges(tsr::json::Value input);
// [input, voice count, voice index, position, pitch] -> flag.
ProbeResult route_pipelines_should_preserve_exact_interval_family_pitch_during_scale_lock(tsr::json::Value input);
// [input, tier1, predictions or null] -> Tier2Input.
ProbeResult oracle_tier2_input_builder_build_oracle_tier2_input(tsr::json::Value input);
// [input, OracleGeneratorConfig] -> the iteration count tier 3 uses.
ProbeResult route_pipelines_get_configured_tier3_iterations(tsr::json::Value input);

// [{output, tier1, route, configuredMaxIterations, skipRefinement}] -> the annotated Tier3Output.
ProbeResult oracle_route_policy_annotate_oracle_runtime_telemetry(tsr::json::Value input);
// [input] -> SoftRedistributionResult.
ProbeResult oracle_route_policy_apply_oracle_soft_redistribution(tsr::json::Value input);
// [input] -> route name.
ProbeResult oracle_route_policy_resolve_oracle_pipeline_route(tsr::json::Value input);
// [input, Tier1Config or null] -> Tier1Config.
ProbeResult oracle_route_policy_resolve_oracle_tier1_config(tsr::json::Value input);
// [route, configured iterations, skip refinement] -> tier-3 mode.
ProbeResult oracle_route_policy_resolve_oracle_tier3_execution_mode(tsr::json::Value input);
// [mode] -> tier-3 role.
ProbeResult oracle_route_policy_resolve_oracle_tier3_execution_role(tsr::json::Value input);
// [preset or null, voice count, placement or null, melody notes] -> flag.
ProbeResult oracle_route_policy_should_apply_sub_bass_roughness_cap(tsr::json::Value input);
// [input] -> flag.
ProbeResult oracle_route_policy_should_enable_oracle_scoped_planner_by_default(tsr::json::Value input);

}  // namespace harmony_core::api::route_probes
