/*
 * Exposes engine planning operations, the reproducible arithmetic and small request rules as
 * functions from JSON to JSON. The planning probes share engine_operation, which reads one
 * request, runs the operation and passes on its error or writes its response. The arithmetic
 * probes and the velocity probe send their result through finite_number, so a NaN or infinity
 * becomes an error instead of output. The phrase position and strong beat rules are worked out in
 * this code itself rather than by a call into the engine.
 */
#include "api/probes/engine_probes.hpp"

#include <span>
#include <string_view>
#include <utility>

#include <cmath>
#include <optional>
#include <string>

#include "analysis/converters.hpp"
#include "harmony_core/api.hpp"
#include "harmony_core/jsmath.hpp"
#include "repair/humanization.hpp"
#include "planning/activity_semantics.hpp"
#include "request/diagnostic_trace.hpp"
#include "request/resolve_advanced_shaping_intent.hpp"
#include "request/spread_semantics.hpp"

namespace harmony_core::api::engine_probes {

namespace {

// A number result that must be finite to be written.
ProbeResult finite_number(std::string_view label, double value) {
  // The check takes a span, so the single value is viewed as an array of one. JSON has no notation
  // for NaN or infinity, which is why the check comes before the write.
  TSR_TRY_STATUS(assert_all_finite(label, std::span<const double>(&value, 1)));
  return ser(value);
}

// A probe of a one-argument function of the arithmetic.
template <double (*F)(double)>
ProbeResult unary(std::string_view label, tsr::json::Value input) {
  // F is a template argument, so each arithmetic probe gets its own instance with the function
  // fixed at compile time and only the label and input passed at run time.
  TSR_TRY(args, de<double>(std::move(input)));
  return finite_number(label, F(std::get<0>(args)));
}

// Runs an engine operation on its one request record and writes its response.
template <class Request, class Response>
ProbeResult engine_operation(tsr::json::Value input, tsr::Result<Response> (*operation)(const Request&)) {
  // Request and Response are deduced from the operation's signature, so a new planning probe needs
  // only the function's address. Reading and running fail separately, and either error ends the
  // probe.
  TSR_TRY(args, de<Request>(std::move(input)));
  TSR_TRY(response, operation(std::get<0>(args)));
  return ser(response);
}

}  // namespace

ProbeResult api_plan_pipeline(tsr::json::Value input) { return engine_operation(std::move(input), &plan_pipeline); }

ProbeResult api_plan_generate(tsr::json::Value input) { return engine_operation(std::move(input), &plan_generate); }

ProbeResult api_plan_sonority_report(tsr::json::Value input) {
  return engine_operation(std::move(input), &plan_sonority_report);
}

ProbeResult api_plan_tier1_skeleton(tsr::json::Value input) {
  return engine_operation(std::move(input), &plan_tier1_skeleton);
}

ProbeResult jsmath_pow(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto [base, exponent] = args;
  return finite_number("jsmath.pow output", jsmath::js_pow(base, exponent));
}

ProbeResult jsmath_sin(tsr::json::Value input) {
  return unary<&jsmath::js_sin>("jsmath.sin output", std::move(input));
}

ProbeResult jsmath_cos(tsr::json::Value input) {
  return unary<&jsmath::js_cos>("jsmath.cos output", std::move(input));
}

ProbeResult jsmath_log2(tsr::json::Value input) {
  return unary<&jsmath::js_log2>("jsmath.log2 output", std::move(input));
}

using engine::resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent;
using engine::resolve_advanced_shaping_intent::shared_of;

ProbeResult converters_pitch_class_to_note_name(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  const auto name = engine::converters::pitch_class_to_note_name(std::get<0>(args));
  // An empty result from the converter is written as null rather than as an error.
  return name ? tsr::json::Value(*name) : tsr::json::Value();
}

ProbeResult diagnostic_trace_is_diagnostic_enabled(tsr::json::Value input) {
  // The input is neither read nor checked, so any value is accepted; the cast only marks the
  // parameter as deliberately unused.
  static_cast<void>(input);
  return tsr::json::Value(engine::diagnostic_trace::is_diagnostic_enabled());
}

ProbeResult humanization_calculate_phrase_position(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double>(std::move(input))));
  const auto [position, start, end] = args;
  const double span = end - start;
  // A phrase of zero or negative length counts as its middle, 0.5, which also avoids dividing by
  // zero. Otherwise position 6 in a phrase from 4 to 12 gives 2 / 8 = 0.25. The result is not
  // clamped: position 14 in that phrase gives 1.25.
  return ser(span <= 0 ? 0.5 : (position - start) / span);
}

ProbeResult humanization_humanize_velocity(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, bool, double, tsr::json::Value>(std::move(input))));
  auto& [velocity, time, strong_beat, phrase_position, settings_value] = args;
  // The fifth argument is itself a list and was kept as raw JSON by the first read, so it is
  // decoded in a second step with its own error. The bindings above are not const because the
  // value is moved out here.
  TSR_TRY(settings, (de<double, bool, bool>(std::move(settings_value))));
  const auto [variation, accent, phrase_arc] = settings;
  return finite_number("humanization.humanizeVelocity output",
                       engine::humanization::humanize_velocity(strong_beat, {variation, accent, phrase_arc}, velocity,
                                                               time, phrase_position));
}

ProbeResult humanization_is_strong_beat_position(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto [beat, beats_per_bar] = args;
  const double r = std::fmod(beat, beats_per_bar);
  // The first beat of a bar is strong, and so is the one at offset 2 if the bar has at least 4
  // beats. Beat 6 in a bar of 4 leaves 2 and is strong, while beat 5 in a bar of 3 leaves 2 and is
  // not. The comparison is exact, so 2.5 is weak.
  return tsr::json::Value(r == 0 || (beats_per_bar >= 4 && r == 2));
}

ProbeResult spread_semantics_resolve_shared_spread_ui_level(tsr::json::Value input) {
  TSR_TRY(args, de<std::optional<ResolvedAdvancedShapingIntent>>(std::move(input)));
  // A null intent is read as an empty optional and still goes through shared_of, so the engine's
  // rule decides the level for that case too.
  return tsr::json::Value(engine::spread_semantics::resolve_shared_spread_ui_level(shared_of(std::get<0>(args))));
}

ProbeResult activity_semantics_resolve_activity_tier1_override(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, std::optional<ResolvedAdvancedShapingIntent>>(std::move(input))));
  const auto& [preset, intent] = args;
  return ser(engine::activity_semantics::resolve_activity_tier1_override(preset, shared_of(intent)));
}

}  // namespace harmony_core::api::engine_probes
