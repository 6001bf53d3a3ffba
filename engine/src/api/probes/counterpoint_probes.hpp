#pragma once
// Probes of the counterpoint policy evaluator, the counterpoint line
// validation and repair, and the counterpoint route.

#include "api/probes/convert.hpp"

namespace harmony_core::api::counterpoint_probes {

// [analysis] -> Counterpoint1vBelowChordIdentity.
ProbeResult counterpoint_policy_evaluator_analyze_counterpoint_1v_below_chord_identity(tsr::json::Value input);
// [analysis, strong-beat flag] -> Counterpoint2vAboveGuideRailEvaluation.
ProbeResult counterpoint_policy_evaluator_evaluate_counterpoint_2v_above_guide_rail(tsr::json::Value input);
// [analysis, PresetVerticalSonorityInput] -> PresetVerticalSonorityEvaluation.
ProbeResult counterpoint_policy_evaluator_evaluate_preset_vertical_sonority(tsr::json::Value input);
// [melody, line, scale, other voices or null, placement or null ("below")] -> CounterpointValidationResult.
ProbeResult counterpoint_repair_validate_counterpoint_output(tsr::json::Value input);
// [melody, line, scale, VoiceRange, iterations or null (3), other voices or null, placement or null ("below")]
// -> the repaired line.
ProbeResult counterpoint_repair_repair_counterpoint(tsr::json::Value input);
// [ComposeCounterMelodyProbeInput] -> the composed notes.
ProbeResult counter_melody_composer_compose_counter_melody(tsr::json::Value input);
// [OracleInput, Tier1Result] -> Tier3Output, or the route's failure text.
ProbeResult route_pipelines_run_counterpoint_pipeline(tsr::json::Value input);

}  // namespace harmony_core::api::counterpoint_probes
