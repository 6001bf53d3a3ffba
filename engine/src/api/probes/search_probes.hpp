#pragma once
// Probes of the search's building blocks: the relaxation levels and their
// constraints, the constraint checks of a voicing path, and the candidate
// graph with its voice-leading cost. Each reads the operation's arguments from
// the argument array, runs the operation once and writes its result.

#include "api/probes/convert.hpp"

namespace harmony_core::api::search_probes {

// [level] -> the names of the constraints relaxed at that level.
ProbeResult constraint_relaxation_get_relaxed_constraint_names(tsr::json::Value input);
// [level] -> RelaxedConstraints.
ProbeResult constraint_relaxation_get_constraints_for_level(tsr::json::Value input);
// [profile, RelaxedConstraints] -> the relaxed profile.
ProbeResult constraint_relaxation_apply_relaxed_constraints(tsr::json::Value input);
// [voice ranges, semitones] -> the widened ranges.
ProbeResult constraint_relaxation_expand_voice_ranges(tsr::json::Value input);
// [pitches, highest voice first, position] -> violations.
ProbeResult constraint_satisfaction_check_spacing(tsr::json::Value input);
ProbeResult constraint_satisfaction_detect_voice_crossing(tsr::json::Value input);
// [previous pitches, current pitches, position] -> violations.
ProbeResult constraint_satisfaction_detect_parallel_perfects(tsr::json::Value input);
// [previous pitches, current pitches, position] -> ConstraintCheckResult.
ProbeResult constraint_satisfaction_check_constraints(tsr::json::Value input);
// [voicings by position, options or null] -> VoiceLeadingGraph.
ProbeResult voice_leading_graph_build_voice_leading_graph(tsr::json::Value input);
// [first pitches, second pitches] -> cost.
ProbeResult voice_leading_graph_voice_leading_cost(tsr::json::Value input);

}  // namespace harmony_core::api::search_probes
