#pragma once
// Probes of the output adapter's shared services: the final-pass sequence
// optimizer, chord metadata and the chord lookup, the range context and the
// projection of tier-3 voices into output voices.

#include "api/probes/convert.hpp"

namespace harmony_core::api::adapter_probes {

// [{candidates, current, anchor}] -> {bestPath, bestPathScore, currentPathScore, improvement}.
ProbeResult final_pass_sequence_optimizer_optimize_final_pass_sequence(tsr::json::Value input);
// Up to ten positional arguments -> OracleOutputHashed.
ProbeResult output_adapter_adapt_oracle_output(tsr::json::Value input);
// [chord states, tonic] -> [roots, qualities], one entry per beat.
ProbeResult output_adapter_chord_metadata_extract_chord_metadata(tsr::json::Value input);
// [chord states, times, tonic] -> [roots, qualities], one entry per time.
ProbeResult output_adapter_chord_metadata_extract_chord_metadata_at_times(tsr::json::Value input);
// [chord states, times, tonic] -> one pitch-class list per time.
ProbeResult output_adapter_chord_metadata_extract_chord_pitch_classes_at_times(tsr::json::Value input);
// [chord states, time, index, tonic] -> ChordInfoAtTimeOrIndex.
ProbeResult output_adapter_chord_metadata_resolve_chord_info_at_time_or_index(tsr::json::Value input);
// [RangeContextProbeInput] -> RangeContextProbeResult.
ProbeResult output_adapter_range_policy_build_output_adapter_range_context(tsr::json::Value input);
// [voice, voice index, beats per bar] -> OutputHarmonyVoice.
ProbeResult output_adapter_projection_convert_tier3_voice_to_harmony_voice(tsr::json::Value input);
// [voices, beats per bar] -> list of OutputHarmonyVoice.
ProbeResult output_adapter_projection_project_tier3_voices_to_harmony_voices(tsr::json::Value input);
// [RegisterOrderProbeInput] -> list of OutputHarmonyVoice.
ProbeResult output_adapter_voice_order_normalization_normalize_chord_voice_register_order(tsr::json::Value input);

}  // namespace harmony_core::api::adapter_probes
