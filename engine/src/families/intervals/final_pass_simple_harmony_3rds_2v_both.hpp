#pragma once
// Re-chooses one third above and one voice below per note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_both {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony3rds2vBothArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;  // ceiling base: the raised ceiling is this + 12
};

// Re-chooses one third above and one voice below per note.
void apply_simple_harmony_3rds_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const SimpleHarmony3rds2vBothArgs& args);

// The pass's cost model, open to its tests.

using Pair = std::pair<double, double>;  // (upper, lower)

// The constants of one call.
struct ThirdsBothContext {
  std::optional<std::vector<double>> scale;  // reduced, without repeats; absent when empty
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The attainable parallel candidates of both voices at one position.
struct PairParallelContext {
  std::vector<double> upper;
  std::vector<double> lower;
  double previousMelody = 0;
};

// What the pair score knows of one position.
struct PairFacts {
  std::optional<Pair> previous;
  std::span<const double> chordPcs;
  std::optional<double> rootPc;
  std::optional<double> fifthPc;
  Pair present;
  double melody = 0;
  double softCeiling = 0;
  double cap = 0;
  double start = 0;
  bool melodyAtCap = false;
  const PairParallelContext* parallel = nullptr;
};

// The step cost of the pass's continuity curve.
double continuity_cost(double d);
// The pass's parallel-motion cost of a harmony step against a melody step.
double parallel_motion_cost(double h0, double h1, double m0, double m1);

// Node score of the pair (u, l); infinite when forbidden.
double score_pair_candidate(const ThirdsBothContext& ctx, const PairFacts& facts, const Pair& candidate);

// The first run's transition cost from r to p.
double pair_motion_cost(const Pair& r, const Pair& p);
// The window run's transition cost: leaps of an octave or more cost far more.
double window_motion_cost(const Pair& r, const Pair& p);

// The preferred gaps (3 or 4) of one side at one melody note; never empty.
std::vector<double> side_preferred_gaps(std::optional<std::span<const double>> scale, std::span<const double> chord_pcs,
                                        bool above, double melody);

// The inputs of one voice's candidates.
struct SideCandidateRequest {
  int side = 0;  // 0 upper, 1 lower
  double present = 0;
  double other = 0;
  double melody = 0;
  std::span<const double> chordPcs;
  std::optional<double> rootPc;
  std::optional<double> fifthPc;
  std::optional<double> previous;
  double cap = 0;
  bool belowMode = false;  // the upper voice may stand under the melody
  bool thirdsOnly = false;
};

// (sort key, base cost) of one candidate pitch.
std::pair<double, double> side_candidate_cost(const SideCandidateRequest& request, double x);
// At most 28 pitches, best first; never empty.
std::vector<double> build_side_candidates(const ThirdsBothContext& ctx, const SideCandidateRequest& request);

// The lower voice's floor under the melody pitch m.
double lower_floor(const ThirdsBothContext& ctx, double m);
// The ceiling in force for the upper voice at a position.
double upper_cap(const ThirdsBothContext& ctx, double melody, double upper, double ceiling_base);

// A pair between fixed neighbours (either may be absent).
double score_window_pair(const Pair& reference, std::span<const double> chord_pcs,
                         const std::optional<std::vector<double>>& scale, const std::optional<Pair>& before,
                         const std::optional<Pair>& after, const Pair& candidate);

// One lower pitch x among the attainable parallel candidates.
double score_third_below_candidate(double melody, double upper, double previous_lower, double previous_melody,
                                   double present_lower, std::span<const double> chord_pcs,
                                   std::optional<double> next_lower, std::optional<double> next_melody, double x);

// The optimiser's pair path is adopted when it gains at least 14.
bool adopts_sequence(double improvement);

// The compact-thirds repair's cost of the present pair (upper, lower) under
// melody m: its window cost plus the terms for gaps wider than 4 and for gaps
// that are not a third.
double compact_repair_present_cost(double window_cost, const Pair& present, double m);
// The lexicographic fallback's fit of a pair under melody m to the preferred
// gaps above (gaps_a) and below (gaps_b), its span and the scale set; the gap
// lists are never empty.
double lexicographic_fit_cost(const Pair& p, double m, std::span<const double> gaps_a, std::span<const double> gaps_b,
                              const std::optional<std::vector<double>>& scale);

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_both
