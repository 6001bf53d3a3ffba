#pragma once
// Probes of the post-generation repairs, the repair-format bridge and the
// drop voicings: each reads the operation's arguments from the argument
// array, runs the operation once and writes its result. The public forms of
// the repairs fix the maximum pitch at 96.

#include "api/probes/convert.hpp"

namespace harmony_core::api::repair_probes {

// [voices, SpacingRepairConfig or null] -> voices.
ProbeResult post_generation_repair_repair_spacing_violations(tsr::json::Value input);
// [melody, voices, chord settings, placement, above-voice count or null] -> voices.
ProbeResult post_generation_repair_repair_unisons(tsr::json::Value input);
ProbeResult post_generation_repair_repair_melody_tritones(tsr::json::Value input);
ProbeResult post_generation_repair_snap_to_chord_tones(tsr::json::Value input);
// [melody, voices, placement, allowed pitch classes or null] -> voices; the
// repair itself takes no placement.
ProbeResult post_generation_repair_repair_harsh_dissonances(tsr::json::Value input);
// [melody, voices, allowed pitch classes or null, placement or null ("below")] -> voices.
ProbeResult post_generation_repair_repair_parallel_motion(tsr::json::Value input);
// [melody, voices, placement, above-voice count or null, allowed pitch classes or null] -> voices.
ProbeResult post_generation_repair_repair_voice_crossings(tsr::json::Value input);
// [voices, allowed pitch classes or null, melody or null, interval classes or null] -> voices.
ProbeResult post_generation_repair_repair_unrecovered_leaps(tsr::json::Value input);
// [melody, voices, chord settings] -> voices.
ProbeResult post_generation_repair_repair_chord_completeness(tsr::json::Value input);
// [melody, voices, allowed pitch classes, placement or null ("below"), interval classes or null] -> voices.
ProbeResult post_generation_repair_repair_parallel_perfects(tsr::json::Value input);
// [melody, voices, chord settings, placement, above-voice count or null, options or null] -> voices.
ProbeResult post_generation_repair_repair_exposed_major_seconds(tsr::json::Value input);
// [melody, voices, placement, PostProcessConfigArg or null ("close"), allowed pitch classes or null] -> voices.
ProbeResult post_generation_repair_post_process_voices(tsr::json::Value input);
// [melody, voices, placement] -> VoiceCrossingDiagnostic.
ProbeResult post_generation_repair_diagnose_voice_crossings(tsr::json::Value input);

// [HarmonyVoice] -> RepairHarmonyVoice.
ProbeResult repair_format_bridge_convert_to_repair_format(tsr::json::Value input);
// [RepairHarmonyVoice, HarmonyVoice] -> HarmonyVoice.
ProbeResult repair_format_bridge_convert_from_repair_format(tsr::json::Value input);
// [voices, melody pitches, allowed pitch classes, profile or null, options or null] -> voices.
ProbeResult repair_format_bridge_apply_final_repair(tsr::json::Value input);

// [voices, voicing name] -> voices.
ProbeResult drop_voicings_apply_drop_voicing_to_voices(tsr::json::Value input);
// [pitches, voicing name] -> pitches.
ProbeResult drop_voicings_apply_drop_voicing(tsr::json::Value input);

}  // namespace harmony_core::api::repair_probes
