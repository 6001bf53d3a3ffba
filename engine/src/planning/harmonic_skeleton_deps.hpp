#pragma once
// The engine's scoring set for the chord planners: `DepsEnv` holds the key,
// scale, meter, melody and switches of one planning run, proposes the
// candidate chords of each position, and `with_planner_deps` binds it to the
// eight planner operations.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton_scores.hpp"
#include "planning/skeleton_planner.hpp"

namespace harmony_core::engine::harmonic_skeleton {

using EnginePlannerDeps = skeleton_planner::PlannerDeps<TendencyPattern>;

// The scoring environment of one generator run. It borrows the melody from
// its caller and is not changed after construction.
struct DepsEnv {
  DepsEnv(bool is_minor, std::vector<double> scale, bool allow_chromatic, bool penalize_alternate_root, double tonic,
          double neural_blend_weight, double beats_per_bar, bool use_realization_aware,
          std::string realization_intensity, std::span<const Note> melody, std::vector<double> phrase_final_beats,
          bool metrical_onset_on, bool applied_dominants_on);

  // The candidate chords of a position; their order breaks the planners' ties.
  std::vector<std::string> get_candidates(const PositionContext& context) const;

  bool is_minor;
  std::vector<double> scale;  // as the request gives it, tonic first
  bool allow_chromatic;
  bool penalize_alternate_root;
  double tonic;
  double neural_blend_weight;
  double beats_per_bar;
  bool use_realization_aware;
  std::string realization_intensity;
  std::span<const Note> melody;  // the whole melody; empty in segment mode
  phrase_lookup::BeatSet phrase_final_beats;
  bool metrical_onset_on;     // whether the metrical-onset term scores at all
  bool applied_dominants_on;  // whether applied dominants join the candidates
  std::vector<std::string> available_chords;  // the key's chords for the scale
  MelodyBarIndex melody_bars;                 // the melody's notes by bar
  RareChordTable rare_chords;                 // the rarity of the key's chords (major keys)
};

// The score of the step from `previous` (none at the start) to `chord` in the
// environment's key, computed afresh; the planner operations' transition
// score gives the same, kept per pair.
double transition_score(const DepsEnv& env, std::optional<std::string_view> previous, std::string_view chord);

// The eight planner operations bound to the environment, which must outlive them.
EnginePlannerDeps make_planner_deps(const DepsEnv& env);

// Runs a planner or the greedy chooser with the environment's scoring set.
template <class Call>
decltype(auto) with_planner_deps(const DepsEnv& env, Call&& call) {
  EnginePlannerDeps deps = make_planner_deps(env);
  return std::forward<Call>(call)(deps);
}

}  // namespace harmony_core::engine::harmonic_skeleton
