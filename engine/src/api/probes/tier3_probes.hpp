#pragma once
// Probes of tier 3: the quality metrics, the phrase-arc score, the
// refinement candidates and their scores, the defect scanner, the Gibbs
// step, the refinement loop, the refinement driver and the route finalizer. Each reads the
// operation's arguments from the argument array, runs it once and writes
// its result.

#include "api/probes/convert.hpp"

namespace harmony_core::api::tier3_probes {

ProbeResult quality_metrics_count_voice_crossing_violations(tsr::json::Value input);
ProbeResult quality_metrics_calculate_common_tone_retention(tsr::json::Value input);
ProbeResult quality_metrics_calculate_spacing_quality(tsr::json::Value input);
ProbeResult quality_metrics_calculate_stepwise_motion_ratio(tsr::json::Value input);
ProbeResult quality_metrics_calculate_leap_recovery_rate(tsr::json::Value input);
ProbeResult quality_metrics_count_parallel_perfect_violations(tsr::json::Value input);
ProbeResult quality_metrics_calculate_contrary_motion_ratio(tsr::json::Value input);
ProbeResult quality_metrics_compute_quality_metrics(tsr::json::Value input);
ProbeResult quality_metrics_calculate_phrase_arc_metrics(tsr::json::Value input);
ProbeResult quality_metrics_calculate_overall_score(tsr::json::Value input);

ProbeResult tier3_phrase_arc_scoring_evaluate_phrase_arc(tsr::json::Value input);

// [unused number, position, chord symbol, range, tonic, minor, options or null] -> pitches.
ProbeResult candidate_scoring_get_candidates_for_position(tsr::json::Value input);
// [c, v, p, voices, melody pitches, skeleton, profile, other voices or null,
//  phrase-arc context or null (read, not scored), dissonance context or null] -> number.
ProbeResult candidate_scoring_score_candidate(tsr::json::Value input);
ProbeResult candidate_scoring_score_forward_context(tsr::json::Value input);
ProbeResult candidate_scoring_score_backward_context(tsr::json::Value input);
ProbeResult candidate_scoring_select_best_candidate(tsr::json::Value input);
ProbeResult candidate_scoring_detect_inter_voice_parallel_perfects(tsr::json::Value input);
// [c, p, context] -> number; the input carries no note times, so the chord is
// looked up at the position.
ProbeResult candidate_heuristic_contributions_score_phrase_arc_contribution(tsr::json::Value input);
ProbeResult candidate_heuristic_contributions_score_dissonance_resolution_contribution(tsr::json::Value input);

ProbeResult blocked_gibbs_sampler_get_iteration_phase(tsr::json::Value input);
ProbeResult blocked_gibbs_sampler_get_block_size_for_iteration(tsr::json::Value input);
// [defects, phrase length, phase] -> positions.
ProbeResult blocked_gibbs_sampler_select_defect_positions(tsr::json::Value input);
// [voices, voice index, note index, melody pitches, skeleton, profile, range,
//  tonic, minor, scale pitch classes or null, phrase-arc context or null (read, not used)].
ProbeResult blocked_gibbs_sampler_gibbs_step(tsr::json::Value input);
ProbeResult bidirectional_refinement_has_converged(tsr::json::Value input);
// [voices, melody, skeleton, settings, profile, voice ranges (read; each voice
//  keeps its own range), tonic, minor, number or null (unused), scale pitch classes or null].
ProbeResult bidirectional_refinement_bidirectional_refinement(tsr::json::Value input);
ProbeResult bidirectional_refinement_evaluate_full_sequence(tsr::json::Value input);
ProbeResult generate_refinement_create_tier3_output(tsr::json::Value input);
// Runs with a clock that always reads 0.
ProbeResult generate_refinement_generate_refinement(tsr::json::Value input);
ProbeResult defect_scanner_scan_for_defects(tsr::json::Value input);
ProbeResult defect_scanner_build_scan_config(tsr::json::Value input);

// [output, input, tier1] -> the output after the preset's chord-tone snap.
ProbeResult oracle_post_generation_finalizer_apply_oracle_chord_tone_snap_if_needed(tsr::json::Value input);
// [scale pitch classes, tier1] -> the scale with the skeleton's chord tones added.
ProbeResult oracle_post_generation_finalizer_compute_oracle_augmented_scale(tsr::json::Value input);
// Any input, ignored -> the empty Tier3Output.
ProbeResult oracle_post_generation_finalizer_create_oracle_empty_output(tsr::json::Value input);
// [Tier2Output, melody pitches] -> Tier3Output.
ProbeResult oracle_post_generation_finalizer_create_oracle_tier2_to_tier3_passthrough(tsr::json::Value input);

}  // namespace harmony_core::api::tier3_probes
