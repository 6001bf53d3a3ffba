/*
 * Answers named probe calls on voice generation, the tier-3 route pipelines, the tier-2 input
 * builder and the route policy, with JSON in and JSON out. A probe moves its JSON value into de,
 * which yields a tuple of typed arguments, hands them to an engine function and writes the outcome
 * with ser or, for seeded runs, with seeded_result. Seeded probes build a fresh generator per call
 * and read the draw count after the engine has run, so no random state passes between calls. Some
 * probes reorder their arguments between the JSON array and the engine call.
 */
#include "api/probes/route_probes.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "routes/oracle_route_policy.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "routes/route_pipelines.hpp"
#include "voicing/generate_voices.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace harmony_core::api::route_probes {

// The seed sits beside the tier-2 input, not inside it, because it only sets up the generator and
// never reaches the engine as a value.
struct GenerateVoicesRequest {
  engine::tier2_types::Tier2Input input;
  double seed = 0;
};

// Shared by both seeded route probes. The tier-1 plan is taken as given and not worked out from
// input here, so the caller has to supply a plan that belongs to that input.
struct PipelineRequest {
  engine::input_adapter::OracleInput input;
  engine::tier1_orchestrator::Tier1Result tier1;
  std::optional<engine::route_pipelines::OracleGeneratorConfig> config;
  double seed = 0;
};

// Holds both the subject and the settings of the annotation: output is changed in place and then
// becomes the answer, while the other fields are only read.
struct AnnotateRequest {
  engine::tier3_types::Tier3Output output;
  engine::tier1_orchestrator::Tier1Result tier1;
  std::string route;
  double configuredMaxIterations = 0;
  bool skipRefinement = false;
};

}  // namespace harmony_core::api::route_probes

// A specialization must be declared before the first use that would instantiate the template, so
// the record definitions stand between the request structs and the probes that decode them.
template <>
struct tsr::json::RecordDef<harmony_core::api::route_probes::GenerateVoicesRequest> {
  using T = harmony_core::api::route_probes::GenerateVoicesRequest;
  static constexpr std::string_view name = "struct GenerateVoicesRequest";
  static constexpr auto fields = std::make_tuple(field("input", &T::input), field("seed", &T::seed));
};

template <>
struct tsr::json::RecordDef<harmony_core::api::route_probes::PipelineRequest> {
  using T = harmony_core::api::route_probes::PipelineRequest;
  static constexpr std::string_view name = "struct PipelineRequest";
  // The strings are the JSON keys callers send, so renaming one changes the probe's input format
  // even if the C++ member keeps its name.
  static constexpr auto fields = std::make_tuple(field("input", &T::input), field("tier1", &T::tier1),
                                                 field("config", &T::config), field("seed", &T::seed));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::api::route_probes::AnnotateRequest> {
  using T = harmony_core::api::route_probes::AnnotateRequest;
  static constexpr std::string_view name = "struct AnnotateRequest";
  // Each key is paired with its member by hand; a new member of AnnotateRequest is not read from
  // JSON until it is added here.
  static constexpr auto fields =
      std::make_tuple(field("output", &T::output), field("tier1", &T::tier1), field("route", &T::route),
                      field("configuredMaxIterations", &T::configuredMaxIterations),
                      field("skipRefinement", &T::skipRefinement));
  static constexpr auto array_form = ArrayForm::Exact;
};

namespace harmony_core::api::route_probes {

namespace {

namespace policy = engine::oracle_route_policy;
using engine::input_adapter::OracleInput;
using engine::stochastic_sampling::CountingDraw;
using engine::stochastic_sampling::SamplingRng;

// Builds the common answer shape of the seeded probes. The draw count lets a caller notice a
// change in how much randomness was used even when the result itself is equal.
template <class T>
tsr::json::Value seeded_result(const T& result, std::uint64_t draws) {
  tsr::json::Value out = tsr::json::Value::object();
  out.push_member("result", tsr::json::Codec<T>::write(result));
  // JSON numbers are doubles here, so the count is exact up to 2^53.
  out.push_member("draws", static_cast<double>(draws));
  return out;
}

// Selects the engine entry point in run_seeded, so that seeding, defaults and clock stay identical
// for both routes.
enum class Runner { Simultaneous, Resolved };

// Runs one route from a fresh generator. Everything that could vary between runs is pinned: the
// seed comes from the request and the clock is constant, so equal requests can be compared with
// each other.
ProbeResult run_seeded(tsr::json::Value input, Runner runner) {
  TSR_TRY(args, de<PipelineRequest>(std::move(input)));
  const PipelineRequest& request = std::get<0>(args);
  auto rng = SamplingRng::seeded(jsmath::seed_to_uint32(request.seed));
  CountingDraw draw(rng);
  // A null config becomes a default-built one, and the engine receives a plain value in either
  // case.
  const auto config = request.config.value_or(engine::route_pipelines::OracleGeneratorConfig{});
  // The clock stands still, so a duration taken as the difference of two readings is 0 and wall
  // time cannot leak into the output.
  const auto clock = [] { return 0.0; };
  auto result =
      runner == Runner::Simultaneous
          ? engine::route_pipelines::run_simultaneous_tier3_pipeline(request.input, request.tier1, std::nullopt,
                                                                     config, draw, clock)
          : engine::route_pipelines::run_resolved_pipeline(request.input, request.tier1, std::nullopt, config, draw,
                                                           clock);
  // A failed route ends here with its own error, and the draws made up to then are not reported.
  if (!result.ok()) return std::move(result).take_error();
  return seeded_result(result.value(), draw.count());
}

// A whole number for an index argument: truncated, 0 for negatives and NaN,
// the largest value beyond the range.
std::size_t whole(double v) {
  // Written as a negated comparison because NaN fails every ordering test: NaN > 0 is false, so
  // NaN returns 0 just as -3 does.
  if (!(v > 0)) return 0;
  // The literal rounds to 2^64 as a double. Casting a value that large to a 64-bit integer is
  // undefined, so it is caught first; the next smaller double, 2^64 - 2048, still fits. Below the
  // limit 2.9 gives 2 and 0.5 gives 0.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(std::trunc(v));
}

}  // namespace

ProbeResult generate_voices_generate_voices(tsr::json::Value input) {
  TSR_TRY(args, de<GenerateVoicesRequest>(std::move(input)));
  const GenerateVoicesRequest& request = std::get<0>(args);
  auto rng = SamplingRng::seeded(jsmath::seed_to_uint32(request.seed));
  CountingDraw draw(rng);
  // The counter is passed in place of the bare generator, so draw.count() on the next line covers
  // this run alone.
  const auto out = engine::generate_voices::generate_voices(request.input, draw, [] { return 0.0; });
  return seeded_result(out, draw.count());
}

ProbeResult generate_voices_enforce_range_separation(tsr::json::Value input) {
  // The extra parentheses keep the commas of the template argument list from being read as
  // separate macro arguments.
  TSR_TRY(args, (de<std::vector<engine::tier2_types::VoiceRange>, double>(std::move(input))));
  return ser(engine::generate_voices::enforce_range_separation(std::get<0>(args), std::get<1>(args)));
}

ProbeResult route_pipelines_run_simultaneous_tier3_pipeline(tsr::json::Value input) {
  return run_seeded(std::move(input), Runner::Simultaneous);
}

ProbeResult route_pipelines_run_resolved_pipeline(tsr::json::Value input) {
  return run_seeded(std::move(input), Runner::Resolved);
}

ProbeResult route_pipelines_apply_four_part_satb_role_aware_voice_ranges(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::input_adapter::OracleInput, engine::tier1_types::MelodyRangeAnalysis,
                    std::vector<engine::tier2_types::VoiceRange>>(std::move(input))));
  // Bound without const so that ranges can be moved into the call; request and range are only
  // read.
  auto& [request, range, ranges] = args;
  return ser(engine::route_pipelines::apply_four_part_satb_role_aware_voice_ranges(request, range, std::move(ranges)));
}

ProbeResult route_pipelines_should_preserve_exact_interval_family_pitch_during_scale_lock(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::input_adapter::OracleInput, double, double, double, double>(std::move(input))));
  const auto& [request, voices, voice, position, pitch] = args;
  // The voice count, voice index and position pass through whole, while the pitch stays a double
  // and keeps any fraction.
  return ser(engine::route_pipelines::should_preserve_exact_interval_family_pitch_during_scale_lock(
      request, whole(voices), whole(voice), whole(position), pitch));
}

ProbeResult oracle_tier2_input_builder_build_oracle_tier2_input(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::input_adapter::OracleInput, engine::tier1_orchestrator::Tier1Result,
                    std::optional<std::vector<engine::tier2_types::NeuralVoicingPrediction>>>(std::move(input))));
  const auto& [request, tier1, predictions] = args;
  std::optional<std::vector<tsr::json::Value>> values;
  // Null and an empty list stay distinct: null leaves values unset, while [] gives a list that is
  // set but has no entries. Predictions are decoded to typed records and written back to JSON
  // because the builder takes JSON values.
  if (predictions) {
    values.emplace();
    for (const auto& p : *predictions) values->push_back(tsr::json::write_record(p));
  }
  return ser(engine::oracle_tier2_input_builder::build_oracle_tier2_input(request, tier1, values));
}

ProbeResult route_pipelines_get_configured_tier3_iterations(tsr::json::Value input) {
  TSR_TRY(args, (de<OracleInput, engine::route_pipelines::OracleGeneratorConfig>(std::move(input))));
  const auto& [request, config] = args;
  // Just one field of the config matters here; the others are decoded and then ignored.
  return ser(policy::get_configured_tier3_iterations(request, config.maxRefinementIterations));
}

ProbeResult oracle_route_policy_annotate_oracle_runtime_telemetry(tsr::json::Value input) {
  TSR_TRY(args, de<AnnotateRequest>(std::move(input)));
  // Needs a mutable reference, since the annotation is written into request.output, which is then
  // serialised.
  AnnotateRequest& request = std::get<0>(args);
  policy::annotate_oracle_runtime_telemetry(request.output, request.tier1, request.route,
                                            request.configuredMaxIterations, request.skipRefinement);
  return ser(request.output);
}

ProbeResult oracle_route_policy_apply_oracle_soft_redistribution(tsr::json::Value input) {
  TSR_TRY(args, de<OracleInput>(std::move(input)));
  return ser(policy::apply_oracle_soft_redistribution(std::get<0>(args)));
}

ProbeResult oracle_route_policy_resolve_oracle_pipeline_route(tsr::json::Value input) {
  TSR_TRY(args, de<OracleInput>(std::move(input)));
  return ser(std::string(policy::resolve_oracle_pipeline_route(std::get<0>(args))));
}

ProbeResult oracle_route_policy_resolve_oracle_tier1_config(tsr::json::Value input) {
  TSR_TRY(args, (de<OracleInput, std::optional<engine::tier1_orchestrator::Tier1Config>>(std::move(input))));
  const auto& [request, base] = args;
  return ser(policy::resolve_oracle_tier1_config(request, base));
}

ProbeResult oracle_route_policy_resolve_oracle_tier3_execution_mode(tsr::json::Value input) {
  TSR_TRY(args, (de<std::string, double, bool>(std::move(input))));
  const auto& [route, iterations, skip] = args;
  // The array gives iterations before skip, but the engine takes skip first. A bool and a double
  // convert into each other silently, so a swap here would still compile.
  return ser(std::string(policy::resolve_oracle_tier3_execution_mode(route, skip, iterations)));
}

ProbeResult oracle_route_policy_resolve_oracle_tier3_execution_role(tsr::json::Value input) {
  TSR_TRY(args, de<std::string>(std::move(input)));
  return ser(std::string(policy::resolve_oracle_tier3_execution_role(std::get<0>(args))));
}

ProbeResult oracle_route_policy_should_apply_sub_bass_roughness_cap(tsr::json::Value input) {
  TSR_TRY(args, (de<std::optional<std::string>, double, std::optional<std::string>, std::vector<types::Note>>(
                    std::move(input))));
  const auto& [preset, voices, placement, notes] = args;
  // Placement moves ahead of the voice count here. Preset and placement have the same type, so the
  // compiler would not catch them being exchanged.
  return ser(policy::should_apply_sub_bass_roughness_cap(preset, placement, voices, notes));
}

ProbeResult oracle_route_policy_should_enable_oracle_scoped_planner_by_default(tsr::json::Value input) {
  TSR_TRY(args, de<OracleInput>(std::move(input)));
  return ser(policy::should_enable_oracle_scoped_planner_by_default(std::get<0>(args)));
}

}  // namespace harmony_core::api::route_probes
