#pragma once
// Probes of the tier-1 chord vocabulary: chord tones, harmonic functions,
// seventh-chord and scale-fit rules, substitutions and the built-in
// chord-transition prior. Chord symbols are the vocabulary's roman numerals;
// the tonic is a pitch class.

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

}  // namespace harmony_core::api::chord_vocabulary_probes
