#pragma once
// Probes of the tier-2 scorers: melody expectation, motivic memory, voice
// independence, continuity, dissonance tracking, the phrase-arc modifiers and
// the psychoacoustic measures. Each reads the operation's arguments from the
// argument array, runs it once and writes its result.

#include "api/probes/convert.hpp"

namespace harmony_core::api::scoring_probes {

// [melody pitch, tonic, minor key] -> TendencyTone or null.
ProbeResult melody_expectation_get_tendency_tone(tsr::json::Value input);
// [current pitch, next pitch] -> StepwiseMotion or null.
ProbeResult melody_expectation_get_stepwise_motion(tsr::json::Value input);
ProbeResult melody_expectation_score_stepwise_support(tsr::json::Value input);
ProbeResult melody_expectation_score_melody_lookahead(tsr::json::Value input);

ProbeResult motivic_memory_extract_interval_pattern(tsr::json::Value input);
ProbeResult motivic_memory_pattern_similarity(tsr::json::Value input);
// [melody, pattern length or null (4), similarity threshold or null (0.75)] -> matches.
ProbeResult motivic_memory_find_pattern_repetitions(tsr::json::Value input);
// [candidate voicing, earlier voicing, weight] -> number.
ProbeResult motivic_memory_score_motivic_consistency(tsr::json::Value input);

ProbeResult voice_independence_classify_motion_from_deltas(tsr::json::Value input);
// [first previous, first current, second previous, second current] -> motion word.
ProbeResult voice_independence_classify_motion(tsr::json::Value input);
ProbeResult voice_independence_voice_entropy(tsr::json::Value input);
// [previous voicing, current voicing, melody movement] -> number.
ProbeResult voice_independence_voice_independence_score(tsr::json::Value input);

// [step, configuration, weight or null (1)] -> number.
ProbeResult continuity_scoring_score_continuity_delta(tsr::json::Value input);
ProbeResult continuity_scoring_score_continuity_vector(tsr::json::Value input);

// [DissonanceContext] -> DissonanceType or null.
ProbeResult dissonance_tracking_identify_dissonance(tsr::json::Value input);
ProbeResult dissonance_tracking_check_resolution(tsr::json::Value input);
// [harmony pitches, melody pitches, strong-beat flags] -> number.
ProbeResult dissonance_tracking_score_dissonance_resolution(tsr::json::Value input);

ProbeResult phrase_arc_scoring_classify_phrase_role(tsr::json::Value input);
// [role word] -> the role's modifiers.
ProbeResult phrase_arc_scoring_get_phrase_arc_modifiers(tsr::json::Value input);
ProbeResult phrase_arc_scoring_get_interpolated_modifiers(tsr::json::Value input);
// [phrase position, scale or null (0.7)] -> modifiers.
ProbeResult phrase_arc_scoring_get_scaled_modifiers(tsr::json::Value input);
// [phrase position, scale or null (0.7), creativity or null (0)] -> modifiers.
ProbeResult phrase_arc_scoring_get_creativity_adjusted_modifiers(tsr::json::Value input);

ProbeResult psychoacoustic_scoring_midi_to_frequency(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_get_critical_bandwidth(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_get_roughness_penalty(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_get_min_spacing_for_register(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_psychoacoustic_penalty(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_voicing_psychoacoustic_score(tsr::json::Value input);
ProbeResult psychoacoustic_scoring_voicing_harmonicity_score(tsr::json::Value input);

}  // namespace harmony_core::api::scoring_probes
