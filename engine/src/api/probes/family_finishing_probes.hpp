#pragma once
// Probes of the gospel, pedal-bass and counterpoint finishing passes: each
// reads its pass's record, runs the pass once on a copy of the voices and
// writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::family_finishing_probes {

// [PedalBassBelowProbeInput] -> voices.
ProbeResult output_adapter_pedal_bass_below_family_run_output_adapter_pedal_bass_below_finalization_passes(
    tsr::json::Value input);

// [Gospel1vBelowTransitionProbeInput] -> voices.
ProbeResult output_adapter_gospel_1v_below_transition_cleanup_run_output_adapter_gospel_1v_below_transition_cleanup_pass(
    tsr::json::Value input);

// [Gospel1vAboveTransitionProbeInput] -> voices.
ProbeResult output_adapter_gospel_1v_above_transition_cleanup_run_output_adapter_gospel_1v_above_transition_cleanup_pass(
    tsr::json::Value input);

// [ChordIdentityCleanupProbeInput] -> voices.
ProbeResult
output_adapter_counterpoint_1v_below_chord_identity_cleanup_run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
    tsr::json::Value input);

// [ConsonanceFinalizationProbeInput] -> voices.
ProbeResult
output_adapter_counterpoint_1v_below_consonance_finalization_run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
    tsr::json::Value input);

// [AnswerReuseCleanupProbeInput] -> voices.
ProbeResult
output_adapter_counterpoint_1v_below_answer_reuse_cleanup_run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::family_finishing_probes
