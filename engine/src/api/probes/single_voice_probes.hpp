#pragma once
// Probes of the single-voice counterpoint writer: its candidate generators,
// the chord-identity filter, the two scorers, the shared penalties, the
// consonance test, two small classifiers and the whole writer.

#include "api/probes/convert.hpp"

namespace harmony_core::api::single_voice_probes {

// [first movement, second movement] -> "oblique", "contrary", "parallel" or "similar".
ProbeResult single_voice_generator_classify_motion(tsr::json::Value input);
// [MotifArgs] -> penalty.
ProbeResult single_voice_generator_compute_motif_reuse_penalty(tsr::json::Value input);
// [candidate, position, other voices, line] -> count.
ProbeResult single_voice_generator_count_parallel_perfects(tsr::json::Value input);
// [candidates, context] -> the kept candidates.
ProbeResult single_voice_generator_filter_second_above_candidates_by_chord_identity(tsr::json::Value input);
// [upper bound, chord pitch classes, range, fallback pitch classes, excluded or null] -> pitches.
ProbeResult single_voice_generator_generate_chord_tone_candidates(tsr::json::Value input);
// [melody pitch, (unused list), range, allowed pitch classes, placement or null] -> pitches.
ProbeResult single_voice_generator_generate_consonant_candidates(tsr::json::Value input);
// [melody, skeleton, range, scale, config or null, meter or null ("4/4"), other voices or null,
//  candidate generator or null, scoring function or null, beam width or null (1)] -> the line.
ProbeResult single_voice_generator_generate_counterpoint_voice(tsr::json::Value input);
// [melody pitch, (unused list), range, allowed pitch classes, excluded or null, intervals or null] -> pitches.
ProbeResult single_voice_generator_generate_melody_interval_candidates(tsr::json::Value input);
// [interval, placement or null] -> flag.
ProbeResult single_voice_generator_is_consonant(tsr::json::Value input);
// [beat, beats per measure] -> flag.
ProbeResult single_voice_generator_is_strong_beat(tsr::json::Value input);
// [candidate, context, config or null (the chordal set)] -> score.
ProbeResult single_voice_generator_score_chordal_candidate(tsr::json::Value input);
// [candidate, context, config or null (the counterpoint set)] -> score.
ProbeResult single_voice_generator_score_counterpoint_candidate(tsr::json::Value input);

}  // namespace harmony_core::api::single_voice_probes
