/*
 * Runs the voicing search and its building blocks from JSON: constraint relaxation and checks, the
 * voice-leading graph, the emission and transition scores, and seeded Viterbi runs. The first two
 * namespaces hold typed functions that turn a request with a seed into a result with its draw
 * count, and the probes in search_probes wrap them with decoding and encoding. Each seeded run
 * makes its own generator, so runs do not affect one another. The score probes take long argument
 * lists whose order differs from the engine's, so their bindings and calls must be changed
 * together.
 */
#include "api/probes/search_probes.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "request/style_profiles.hpp"
#include "voicing/constraint_relaxation.hpp"
#include "voicing/constraint_satisfaction.hpp"
#include "voicing/diverse_viterbi.hpp"
#include "voicing/stochastic_sampling.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/viterbi_dp.hpp"
#include "voicing/voice_leading_graph.hpp"

namespace harmony_core::api::viterbi_probe {

using engine::stochastic_sampling::CountingDraw;
using engine::stochastic_sampling::SamplingRng;

// Repeats a search from its seed. The request is taken by value and its parts are passed straight
// on; the generator lives only for this call.
SeededViterbiResponse run_viterbi_seeded(RunViterbiRequest request) {
  auto rng = SamplingRng::seeded(jsmath::seed_to_uint32(request.seed));
  CountingDraw draw(rng);
  SeededViterbiResponse out;
  out.result = engine::viterbi_dp::run_viterbi(request.graph, request.melody, request.tensionCurve, request.profile,
                                               request.melodicLineContext, draw);
  // Has to follow the search, since the counter is still untouched before it.
  out.draws = static_cast<double>(draw.count());
  return out;
}

// Differs from run_viterbi_seeded in the limit on relaxation and in the scale and interval lists,
// which the fallback search also receives.
SeededViterbiResponse viterbi_with_fallback_seeded(ViterbiWithFallbackRequest request) {
  auto rng = SamplingRng::seeded(jsmath::seed_to_uint32(request.seed));
  CountingDraw draw(rng);
  SeededViterbiResponse out;
  // A null maxRelaxation becomes 5, while an explicit 0 is kept as 0 and not mistaken for a
  // missing value.
  out.result = engine::constraint_relaxation::viterbi_with_fallback(
      request.graph, request.melody, request.tensionCurve, request.maxRelaxation.value_or(5), request.profile,
      request.scalePitchClasses, request.preferredIntervals, request.melodicLineContext, draw);
  out.draws = static_cast<double>(draw.count());
  return out;
}

}  // namespace harmony_core::api::viterbi_probe

namespace harmony_core::api::orchestrator_probe {

// Returns a Result, unlike the two functions above, because it turns some requests down before any
// search or generator is set up.
tsr::Result<viterbi_probe::SeededViterbiResponse> diverse_viterbi_seeded(DiverseViterbiRequest request) {
  // Only a configuration that switches diversity off has a search behind it.
  if (!request.diverseConfig || request.diverseConfig->enabled.value_or(true)) {
    // Reached when there is no diverseConfig, when enabled is absent, since that counts as true,
    // and when enabled is true. The missing config is tested first, so the || never looks inside
    // an empty optional.
    return tsr::error(
        "diverseViterbi.diverseViterbiWithFallback: the n-best diversity selection is not available; "
        "give diverseConfig with enabled false");
  }
  auto rng = engine::stochastic_sampling::SamplingRng::seeded(jsmath::seed_to_uint32(request.seed));
  engine::stochastic_sampling::CountingDraw draw(rng);
  viterbi_probe::SeededViterbiResponse out;
  // From here on diverseConfig is present with enabled false. The remaining arguments match those
  // of viterbi_with_fallback_seeded, including the default limit of 5.
  out.result = engine::diverse_viterbi::diverse_viterbi_with_fallback(
      request.graph, request.melody, request.tensionCurve, request.maxRelaxation.value_or(5), request.profile,
      request.scalePitchClasses, request.preferredIntervals, request.melodicLineContext, draw, request.diverseConfig);
  out.draws = static_cast<double>(draw.count());
  return out;
}

}  // namespace harmony_core::api::orchestrator_probe

namespace harmony_core::api::search_probes {

namespace relax = engine::constraint_relaxation;
namespace check = engine::constraint_satisfaction;
namespace graph = engine::voice_leading_graph;
namespace vdp = engine::viterbi_dp;
using engine::tier2_types::VoiceRange;
using engine::style_profiles::MelodicLineConfig;
using engine::style_profiles::VoiceLeadingProfile;
using engine::tier2_types::VoicingNode;
using Numbers = std::vector<double>;

ProbeResult constraint_relaxation_get_relaxed_constraint_names(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(relax::get_relaxed_constraint_names(std::get<0>(args)));
}

ProbeResult constraint_relaxation_get_constraints_for_level(tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return ser(relax::get_constraints_for_level(std::get<0>(args)));
}

ProbeResult constraint_relaxation_apply_relaxed_constraints(tsr::json::Value input) {
  // Without the outer parentheses the macro would see the comma between the two types as the end
  // of its argument.
  TSR_TRY(args, (de<engine::style_profiles::VoiceLeadingProfile, relax::RelaxedConstraints>(std::move(input))));
  const auto& [profile, relaxed] = args;
  // Takes the relaxed constraints themselves and not a level number, so combinations that belong
  // to no level can be tried as well.
  return ser(relax::apply_relaxed_constraints(profile, relaxed));
}

ProbeResult constraint_relaxation_expand_voice_ranges(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<VoiceRange>, double>(std::move(input))));
  const auto& [ranges, semitones] = args;
  // The amount is passed on as a double, with no rounding or sign check at this point.
  return ser(relax::expand_voice_ranges(ranges, semitones));
}

ProbeResult constraint_satisfaction_check_spacing(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, double>(std::move(input))));
  const auto& [pitches, position] = args;
  return ser(check::check_spacing(pitches, position));
}

ProbeResult constraint_satisfaction_detect_voice_crossing(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, double>(std::move(input))));
  const auto& [pitches, position] = args;
  return ser(check::detect_voice_crossing(pitches, position));
}

ProbeResult constraint_satisfaction_detect_parallel_perfects(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers, double>(std::move(input))));
  const auto& [previous, current, position] = args;
  // Both pitch lists have the same type, so the order previous, then current, is held only by
  // position.
  return ser(check::detect_parallel_perfects(previous, current, position));
}

ProbeResult constraint_satisfaction_check_constraints(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers, double>(std::move(input))));
  const auto& [previous, current, position] = args;
  // Takes the same three arguments as the parallel-perfects probe, so one input can be sent to
  // both and the answers compared.
  return ser(check::check_constraints(previous, current, position));
}

ProbeResult voice_leading_graph_build_voice_leading_graph(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<std::vector<VoicingNode>>, std::optional<graph::VoiceLeadingGraphOptions>>(
                    std::move(input))));
  const auto& [layers, options] = args;
  // Null options are passed on as an empty optional; this probe chooses no defaults of its own.
  return ser(graph::build_voice_leading_graph(layers, options));
}

ProbeResult voice_leading_graph_voice_leading_cost(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [from, to] = args;
  return ser(graph::voice_leading_cost(from, to));
}

ProbeResult viterbi_dp_run_viterbi(tsr::json::Value input) {
  TSR_TRY(args, de<viterbi_probe::RunViterbiRequest>(std::move(input)));
  // The decoded request is moved, because the seeded function takes it by value and a graph can be
  // large to copy.
  return ser(viterbi_probe::run_viterbi_seeded(std::move(std::get<0>(args))));
}

ProbeResult viterbi_dp_viterbi_with_fallback(tsr::json::Value input) {
  TSR_TRY(args, de<viterbi_probe::ViterbiWithFallbackRequest>(std::move(input)));
  return ser(viterbi_probe::viterbi_with_fallback_seeded(std::move(std::get<0>(args))));
}

ProbeResult diverse_viterbi_diverse_viterbi_with_fallback(tsr::json::Value input) {
  TSR_TRY(args, de<orchestrator_probe::DiverseViterbiRequest>(std::move(input)));
  // A refused configuration leaves here as an error, so only a finished search reaches ser.
  TSR_TRY(response, orchestrator_probe::diverse_viterbi_seeded(std::move(std::get<0>(args))));
  return ser(response);
}

ProbeResult viterbi_dp_calculate_emission_score(tsr::json::Value input) {
  // This list, the binding below it and the call form one unit of fourteen values. Many are
  // doubles or optional doubles, so shifting one entry can still compile while feeding a number to
  // the wrong parameter.
  TSR_TRY(args, (de<VoicingNode, double, double, VoiceLeadingProfile, std::optional<MelodicLineConfig>,
                    std::optional<bool>, std::optional<bool>, std::optional<bool>, std::optional<vdp::LookaheadContext>,
                    std::optional<double>, std::optional<double>, std::optional<double>,
                    std::optional<engine::tier2_types::NeuralVoicingPrediction>, std::optional<double>>(
                    std::move(input))));
  // Names follow the array order. The call regroups them: melody_pitch is second here and seventh
  // there, and weight moves from fourteenth to twelfth.
  const auto& [node, melody_pitch, tension, profile, line_config, checkpoint, phrase_end, strong_beat, lookahead,
               phrase_position, position_index, position_count, prediction, weight] = args;
  // An absent weight adds no neural term, as a weight of 0 does.
  return ser(vdp::calculate_emission_score(node, profile, line_config, checkpoint.value_or(false),
                                           phrase_end.value_or(false), strong_beat.value_or(false), melody_pitch,
                                           tension, phrase_position, position_index, position_count,
                                           weight.value_or(0), lookahead, prediction));
}

ProbeResult viterbi_dp_calculate_transition_score(tsr::json::Value input) {
  using Dissonances = std::vector<std::optional<vdp::DissonanceType>>;
  // A null dissonance list differs from null entries: null becomes an empty list, while [null,
  // null] stays a list of two entries that hold no dissonance.
  TSR_TRY(args, (de<VoicingNode, VoicingNode, double, VoiceLeadingProfile, std::optional<Numbers>,
                    std::optional<double>, std::optional<double>, std::optional<MelodicLineConfig>,
                    std::optional<bool>, std::optional<bool>, std::optional<double>, std::optional<Dissonances>,
                    std::optional<double>, std::optional<Numbers>, std::optional<Numbers>, std::optional<Numbers>>(
                    std::move(input))));
  // Sixteen values in array order. The melody movement is third here and fifth in the call, and
  // others_previous and others_current share a type, so only their order keeps them apart.
  const auto& [previous, current, melody_motion, profile, intervals, previous_melody, current_melody, line_config,
               checkpoint, phrase_end, phrase_position, dissonances, position_index, leap_counts, others_previous,
               others_current] = args;
  // Absent lists are the empty lists of a first transition.
  const Numbers none;
  const Dissonances no_dissonances;
  // The fallback lists are temporaries made by value_or; they last until the whole return
  // expression is finished, and so outlive the scoring call.
  return ser(vdp::calculate_transition_score(
      previous, current, profile, intervals.value_or(none), melody_motion, previous_melody, current_melody,
      phrase_position, position_index, line_config, checkpoint.value_or(false), phrase_end.value_or(false),
      dissonances.value_or(no_dissonances), leap_counts.value_or(none), others_previous.value_or(none),
      others_current.value_or(none)));
}

ProbeResult viterbi_dp_score_tension_alignment(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double, double, double, std::optional<Numbers>>(std::move(input))));
  const auto& [interval, tension, position, period, allowed] = args;
  // The allowed intervals come last in the array, where they may be null, but first in the call;
  // the four numbers keep their order.
  return ser(vdp::score_tension_alignment(allowed, interval, tension, position, period));
}

}  // namespace harmony_core::api::search_probes
