#pragma once
// Probes of the tier-1 chord vocabulary: chord tones, harmonic functions,
// seventh-chord and scale-fit rules, substitutions, the built-in
// chord-transition prior, melodic implication and beat weights, the
// realization-risk screens and the realization-aware chord pool. Chord
// symbols are the vocabulary's roman numerals; the tonic is a pitch class.
//
// The risk screens order pitch classes built from the melody and the tonic,
// which a number that is not finite cannot take part in; those probes refuse
// such numbers with the finite-only text instead of running the screen.

#include "api/probes/convert.hpp"

namespace harmony_core::api::chord_vocabulary_probes {

// [symbol, tonic] -> chord tones (pitch classes, chord order).
ProbeResult chord_function_library_get_chord_tones(tsr::json::Value input);
// [minor, tonic or null, scale or null, allow chromatic] -> chord symbols.
ProbeResult chord_function_library_get_available_chords(tsr::json::Value input);
// [symbol] -> "tonic", "predominant" or "dominant".
ProbeResult chord_function_library_get_harmonic_function(tsr::json::Value input);
// [symbol] -> the seventh-chord form of a triad, else the symbol.
ProbeResult chord_function_library_get_seventh_chord(tsr::json::Value input);
// [degree label] -> vocabulary symbol.
ProbeResult chord_function_library_chord_degree_to_extended(tsr::json::Value input);
// [symbol] -> whether the symbol names a seventh chord.
ProbeResult chord_function_library_is_seventh_chord(tsr::json::Value input);
// [pitch] -> pitch class in [0, 12).
ProbeResult chord_function_library_normalize_pitch_class(tsr::json::Value input);
// [symbol, tonic, scale] -> whether every chord tone is in the scale.
ProbeResult chord_function_library_is_chord_compatible_with_scale(tsr::json::Value input);
// [symbol, minor, tonic, scale, allow chromatic] -> the symbol or its diatonic replacement.
ProbeResult chord_function_library_resolve_scale_compatible_chord(tsr::json::Value input);
// [symbol, use sevenths, tonic or null, scale or null, allow chromatic] -> symbol.
ProbeResult chord_function_library_apply_chord_complexity(tsr::json::Value input);
// [pitch, chord tones] -> "root", "third", "fifth", "seventh" or "nonChord".
ProbeResult chord_function_library_get_chord_tone_role(tsr::json::Value input);

// [symbol, minor, intensity] -> substitute chord symbols.
ProbeResult chord_substitutions_get_substitutions(tsr::json::Value input);
// [symbol, tonic, minor] -> pitch classes of the substitute.
ProbeResult chord_substitutions_get_substitution_pitch_classes(tsr::json::Value input);

// [prior chord] -> log-probability of the chord.
ProbeResult chord_prior_chord_strength_score(tsr::json::Value input);
// [from, to] -> log-probability of the change.
ProbeResult chord_prior_chord_transition_score(tsr::json::Value input);

// [melody, symbol, tonic, beats per bar] -> weighted share of the notes on chord tones.
ProbeResult melodic_chord_implication_melodic_implication_score(tsr::json::Value input);
// [beat, beats per bar] -> 1, 0.7, 0.5 or 0.35.
ProbeResult melodic_chord_implication_strong_beat_weight(tsr::json::Value input);
// [beat, beats per bar] -> 1, 0.5, 0.25 or 0.1.
ProbeResult melodic_harmonic_alignment_beat_strength(tsr::json::Value input);

// [beat] -> whether the beat is beat 1 or 3 of a 4/4 bar.
ProbeResult realization_risk_screen_is_likely_strong_beat(tsr::json::Value input);
// [melody, symbol, tonic, scale, minor] -> risk (0 or negative).
ProbeResult realization_risk_screen_score_counterpoint_2v_above_realizability_risk(tsr::json::Value input);
// [melody, symbol, tonic] -> risk (0 or negative).
ProbeResult realization_risk_screen_score_alternate_root_implication_risk(tsr::json::Value input);

// [candidates, melody, tonic, minor, scale, allow chromatic, evaluations,
//  intensity] -> chord symbols, the candidates first.
ProbeResult tier1_chord_pool_policy_get_realization_aware_chord_candidates(tsr::json::Value input);

}  // namespace harmony_core::api::chord_vocabulary_probes
