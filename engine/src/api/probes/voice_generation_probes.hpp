#pragma once
// Probes of the bass-line scores and optimizer, the inversion-diversity
// selection and the per-voice generator with its candidate builders.

#include "api/probes/convert.hpp"

namespace harmony_core::api::voice_generation_probes {

// [bass, root] -> root-clarity score.
ProbeResult bass_line_scoring_score_bass_root_clarity(tsr::json::Value input);
// [previous bass, bass, root] -> interval plus root-clarity reward.
ProbeResult bass_line_scoring_score_bass_transition(tsr::json::Value input);
// [BassMotionContext] -> interval reward.
ProbeResult bass_line_scoring_score_bass_motion(tsr::json::Value input);
// [candidate, previous bass, root, (unused), melody direction, config or null] -> score.
ProbeResult bass_optimization_score_bass_candidate(tsr::json::Value input);
// [voicing, constraint or null, previous voicing or null] -> alternatives.
ProbeResult bass_optimization_generate_bass_alternatives(tsr::json::Value input);
// [voicings, melody pitches, config or null, constraints or null] -> BassOptimizationResult.
ProbeResult bass_optimization_optimize_bass_line(tsr::json::Value input);
// [voicings] -> the three inversion buckets.
ProbeResult inversion_diversity_categorize_by_inversion(tsr::json::Value input);
// [voicings] -> pitch-class entropy.
ProbeResult inversion_diversity_compute_pitch_class_diversity(tsr::json::Value input);
// [voicings, config or null] -> the selected voicings.
ProbeResult inversion_diversity_select_diverse_voicings(tsr::json::Value input);

// [skeleton, phrases, melody] -> MelodicLineContext.
ProbeResult per_voice_viterbi_build_melodic_line_context(tsr::json::Value input);
// [tonic, pedal octave, chord, position] -> pedal candidates.
ProbeResult per_voice_viterbi_generate_pedal_candidates(tsr::json::Value input);
// 13 positions -> diatonic-interval candidates.
ProbeResult per_voice_viterbi_generate_diatonic_interval_candidates(tsr::json::Value input);
// 9 positions -> single-pitch candidates.
ProbeResult per_voice_viterbi_generate_single_pitch_candidates(tsr::json::Value input);
// [{"input", "seed"}] -> {"result": PerVoiceViterbiOutput, "draws"}.
ProbeResult per_voice_viterbi_generate_per_voice_viterbi(tsr::json::Value input);

}  // namespace harmony_core::api::voice_generation_probes
