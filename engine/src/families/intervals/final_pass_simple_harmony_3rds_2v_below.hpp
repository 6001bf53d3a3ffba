#pragma once
// Re-chooses the two voices under the melody.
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

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_below {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony3rds2vBelowArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the two voices under the melody.
void apply_simple_harmony_3rds_2v_below_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SimpleHarmony3rds2vBelowArgs& args);

// The pass's cost model, open to its tests.

using Pair = std::pair<double, double>;  // (upper, lower)

// The chord facts of one position.
struct BelowChordFacts {
  std::vector<double> chordPcs;
  std::optional<double> rootPc;
  std::optional<double> fifthPc;
  double start = 0;
};

// Cost of one melodic step of size d.
double leap_cost(double d);
// Upper voice a third under the melody, lower voice 3 to 5 under it and 7 to
// 9 under the melody.
bool is_compact_stack(double melody, double upper, double lower);
// Cost of moving from one pair to the next; never below 0 (the pass's
// searches skip moves that could not beat their best offer).
double pair_motion_cost(const Pair& from, const Pair& to);
// Node score of the pair; infinite unless both voices stand under the
// melody in order.
double score_pair_candidate(const Pair& pair, const Pair& reference, double melody, const BelowChordFacts& chord,
                            const std::optional<std::vector<double>>& scale);
// A pair between the settled previous pair and the next present pair.
double score_neighbour_pair(const Pair& pair, const Pair& present, const std::optional<Pair>& previous,
                            const std::optional<Pair>& next, std::span<const double> chord_pcs);

// The inputs of one voice's candidates.
struct BelowCandidateRequest {
  int side = 0;  // 0 upper, 1 lower
  double own = 0;
  double other = 0;
  double melody = 0;
  std::optional<double> previous;
};

// The voice's floor and ceiling under the melody pitch.
std::pair<double, double> voice_bounds(int side, double melody, double min_upper, double min_bass,
                                       const output_adapter_range_policy::OutputAdapterRangeContext& context);
// Sort key of one candidate pitch.
double voice_candidate_cost(const BelowCandidateRequest& request, const BelowChordFacts& chord, double c);
// 1 to 20 candidate pitches, best first.
std::vector<double> build_voice_candidates(const BelowCandidateRequest& request, const BelowChordFacts& chord,
                                           double min_upper, double min_bass,
                                           const output_adapter_range_policy::OutputAdapterRangeContext& context,
                                           const std::optional<std::vector<double>>& scale);

// The optimiser's path is adopted when it gains at least 12.
bool adopts_sequence(double improvement);

// The compact run's cost of the pair (upper, lower) under melody m, against
// the present pair and the pairs the voices hold at the neighbouring
// positions (absent at either end).
double compact_stack_cost(const Pair& pair, const Pair& present, double m, std::span<const double> chord_pcs,
                          const std::optional<Pair>& previous, const std::optional<Pair>& next);

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_below
