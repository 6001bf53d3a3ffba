#include "api/probes/search_probes.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "engine/constraint_relaxation.hpp"
#include "engine/constraint_satisfaction.hpp"
#include "engine/style_profiles.hpp"
#include "engine/tier2_types.hpp"
#include "engine/voice_leading_graph.hpp"

namespace harmony_core::api::search_probes {

namespace relax = engine::constraint_relaxation;
namespace check = engine::constraint_satisfaction;
namespace graph = engine::voice_leading_graph;
using engine::tier2_types::VoiceRange;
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
  TSR_TRY(args, (de<engine::style_profiles::VoiceLeadingProfile, relax::RelaxedConstraints>(std::move(input))));
  const auto& [profile, relaxed] = args;
  return ser(relax::apply_relaxed_constraints(profile, relaxed));
}

ProbeResult constraint_relaxation_expand_voice_ranges(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<VoiceRange>, double>(std::move(input))));
  const auto& [ranges, semitones] = args;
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
  return ser(check::detect_parallel_perfects(previous, current, position));
}

ProbeResult constraint_satisfaction_check_constraints(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers, double>(std::move(input))));
  const auto& [previous, current, position] = args;
  return ser(check::check_constraints(previous, current, position));
}

ProbeResult voice_leading_graph_build_voice_leading_graph(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<std::vector<VoicingNode>>, std::optional<graph::VoiceLeadingGraphOptions>>(
                    std::move(input))));
  const auto& [layers, options] = args;
  return ser(graph::build_voice_leading_graph(layers, options));
}

ProbeResult voice_leading_graph_voice_leading_cost(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, Numbers>(std::move(input))));
  const auto& [from, to] = args;
  return ser(graph::voice_leading_cost(from, to));
}

}  // namespace harmony_core::api::search_probes
