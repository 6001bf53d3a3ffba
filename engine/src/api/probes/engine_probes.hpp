#pragma once
// Probes of the engine's public operations, its reproducible arithmetic and
// small request-model rules.

#include "api/probes/convert.hpp"

namespace harmony_core::api::engine_probes {

// [request] -> the response of the engine operation, or its error text.
ProbeResult api_plan_pipeline(tsr::json::Value input);
ProbeResult api_plan_generate(tsr::json::Value input);
ProbeResult api_plan_sonority_report(tsr::json::Value input);
ProbeResult api_plan_tier1_skeleton(tsr::json::Value input);

// [base, exponent] -> js_pow, finite-checked.
ProbeResult jsmath_pow(tsr::json::Value input);
// [x] -> js_sin, finite-checked.
ProbeResult jsmath_sin(tsr::json::Value input);
// [x] -> js_cos, finite-checked.
ProbeResult jsmath_cos(tsr::json::Value input);
// [x] -> js_log2, finite-checked.
ProbeResult jsmath_log2(tsr::json::Value input);

// [number] -> sharp-spelled note name, or null.
ProbeResult converters_pitch_class_to_note_name(tsr::json::Value input);
// (ignored) -> whether the counterpoint diagnostic log is switched on.
ProbeResult diagnostic_trace_is_diagnostic_enabled(tsr::json::Value input);
// [position, phrase start, phrase end] -> position within the phrase.
ProbeResult humanization_calculate_phrase_position(tsr::json::Value input);
// [velocity, time, strong beat, phrase position, [variation, accent, phrase arc]]
// -> the shaped velocity, finite-checked.
ProbeResult humanization_humanize_velocity(tsr::json::Value input);
// [beat, beats per bar] -> whether the beat is strong.
ProbeResult humanization_is_strong_beat_position(tsr::json::Value input);
// [intent or null] -> shared spread level.
ProbeResult spread_semantics_resolve_shared_spread_ui_level(tsr::json::Value input);
// [preset, intent or null] -> tier-1 override, or null.
ProbeResult activity_semantics_resolve_activity_tier1_override(tsr::json::Value input);

}  // namespace harmony_core::api::engine_probes
