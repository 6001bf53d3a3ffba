#pragma once
// Probes of whole-voicing voice generation, the tier-2 input builder and the
// default route with its dispatch.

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

}  // namespace harmony_core::api::route_probes
