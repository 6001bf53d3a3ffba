#pragma once
// Probes of the candidate voicings of the simultaneous generator: the chord
// tables, the whole-voicing, melodic-line and interval generators, bass
// variants, the melody filters and the doubling test, plus the dynamic voice
// ranges. Each reads the operation's arguments from the argument array, runs
// the operation once and writes its result. Argument sets under which a
// generator would have no range for a voice are refused with an error text.

#include "api/probes/convert.hpp"

namespace harmony_core::api::voicing_probes {

// [chord symbol, tonic, voice count, voice ranges, minor, position] -> voicings.
ProbeResult voicing_generator_generate_all_voicings(tsr::json::Value input);
// The six arguments above, then a DiverseVoicingConfig or null -> voicings.
ProbeResult voicing_generator_generate_diverse_voicings(tsr::json::Value input);
// [melody pitch, chord pitch classes, voice ranges, position, voice count,
// checkpoint, MelodicLineConfig or null, avoid leading tone or null] -> voicings.
ProbeResult voicing_generator_generate_melodic_line_voicings(tsr::json::Value input);
// [melody pitch, allowed pitch classes, intervals, voice ranges, position,
// voice count or null (1)] -> voicings.
ProbeResult voicing_generator_generate_melody_interval_voicings(tsr::json::Value input);
// [voicing, chord root, chord quality or null, bass range] -> voicings.
ProbeResult voicing_generator_generate_bass_variants(tsr::json::Value input);
// [voicings, chord root, chord quality or null, bass range, maximum or null (200)] -> voicings.
ProbeResult voicing_generator_expand_with_bass_variants(tsr::json::Value input);
// [voicings, melody pitch] -> the voicings that pass the filter.
ProbeResult voicing_generator_filter_octave_doublings(tsr::json::Value input);
ProbeResult voicing_generator_filter_melody_dissonance(tsr::json::Value input);
ProbeResult voicing_generator_filter_melody_perfect_fifths(tsr::json::Value input);
// [chord symbol, tonic, minor] -> pitch classes, root first.
ProbeResult voicing_generator_get_chord_pitch_classes(tsr::json::Value input);
// [chord symbol, tonic, minor] -> ChordMetadata.
ProbeResult voicing_generator_extract_chord_metadata(tsr::json::Value input);
// [voicing, chord pitch classes, strategy] -> true or false.
ProbeResult voicing_generator_matches_doubling_strategy(tsr::json::Value input);

// [melody range, profile, voice count, placement or null, voices above or null] -> voice ranges.
ProbeResult tier2_types_calculate_dynamic_voice_ranges(tsr::json::Value input);

}  // namespace harmony_core::api::voicing_probes
