#pragma once
// The fixed planning context of the probes that run a tier-1 planner or the
// realization-aware chord pool on their own, without a planning run behind
// them.
//
// - `make_planner_deps` builds the skeleton planner's scoring set from a
//   candidate list and a tonic: every position offers the same candidates,
//   chords are scored by the melodic implication of their position's notes
//   and the built-in chord prior, and (melody-aligned only) three simple
//   metrical terms join in; `with_deps` runs one planner call under it and
//   writes the call's result.
// - `lookup_evaluation` serves the chord pool's evaluations from a table
//   read from the probe's arguments.
//
// Each context lives for one probe call.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/probes/convert.hpp"
#include "planning/chord_prior.hpp"
#include "planning/skeleton_planner.hpp"
#include "planning/tier1_chord_pool_policy.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::api::dependency_context {

// The probe context detects no tendency tones.
struct NoTendency {
  friend bool operator==(const NoTendency&, const NoTendency&) = default;
};

using ProbePlannerDeps = engine::skeleton_planner::PlannerDeps<NoTendency>;
using ProbeContext = engine::skeleton_planner::FillPositionContext<NoTendency>;
using engine::tier1_chord_pool_policy::Tier1ChordPoolPolicyEvaluation;

// The prior state of a chord symbol: the degree of its root (its first chord
// tone in the key of `tonic`, brought into 0 to 11) and its quality, "dim"
// for a symbol holding "°", "min" for one without an upper-case letter, else
// "maj".
engine::chord_prior::PriorChord prior_of(std::string_view symbol, double tonic);

// The scoring set: no tendencies; the candidate list at every position; the
// local score 25 times the melodic implication of the position's notes (in a
// bar of 4) plus the chord's prior strength; the prior transition score (0
// without a previous chord). With `melody_aligned` the leading-tone guard,
// resolution and hold terms are set; the metrical-onset term never is.
ProbePlannerDeps make_planner_deps(std::vector<std::string> candidates, bool melody_aligned, double tonic);

// Runs `call(deps)` with the scoring set above and writes its result.
template <class Call>
ProbeResult with_deps(std::vector<std::string> candidates, bool melody_aligned, double tonic, Call&& call) {
  ProbePlannerDeps deps = make_planner_deps(std::move(candidates), melody_aligned, tonic);
  return ser(std::forward<Call>(call)(deps));
}

// The planner operations take proposals only from an enabled source; the
// probe context offers none.
inline const engine::skeleton_planner::ProposalSource& no_proposals() {
  static const engine::skeleton_planner::ProposalSource none{};
  return none;
}

// Chord symbol to its stored evaluation, keys compared byte for byte.
struct EvaluationTable {
  std::map<std::string, Tier1ChordPoolPolicyEvaluation, std::less<>> entries;
  friend bool operator==(const EvaluationTable&, const EvaluationTable&) = default;
};

// The evaluation stored under exactly this symbol; score -999 and no risks
// for a symbol the table does not hold.
Tier1ChordPoolPolicyEvaluation lookup_evaluation(const EvaluationTable& table, std::string_view symbol);

}  // namespace harmony_core::api::dependency_context

// A JSON object of evaluation records. Members are read in document order and
// the first that cannot be read gives the error text; a repeated key keeps its
// last value.
template <>
struct tsr::json::Codec<harmony_core::api::dependency_context::EvaluationTable> {
  using Table = harmony_core::api::dependency_context::EvaluationTable;
  using Evaluation = harmony_core::api::dependency_context::Tier1ChordPoolPolicyEvaluation;
  static Result<Table> read(const Value& v) {
    if (!v.is_object()) return type_error(v, "a map");
    Table table;
    for (const auto& [key, member] : v.as_object()) {
      auto evaluation = Codec<Evaluation>::read(member);
      if (!evaluation.ok()) return std::move(evaluation).take_error();
      table.entries.insert_or_assign(key, std::move(evaluation).value());
    }
    return table;
  }
  static Value write(const Table& table) {
    ValueMap map;
    for (const auto& [key, evaluation] : table.entries) map.emplace(key, Codec<Evaluation>::write(evaluation));
    return Value::from_map(map);
  }
};
