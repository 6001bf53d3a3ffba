#pragma once
// Re-chooses the two voices above the melody by the sequence optimizer.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_above {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony3rds2vAboveArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;  // raised ceiling base: the ceiling is at least this + 12
};

// Re-chooses the two voices above the melody by the sequence optimizer.
void apply_simple_harmony_3rds_2v_above_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SimpleHarmony3rds2vAboveArgs& args);

// The pass's cost model, open to its tests.

using Pair = std::pair<double, double>;  // (lower, upper)

// What the costs know of one melody position.
struct ThirdsAboveFacts {
  double melody = 0;
  double presentLower = 0;
  double presentUpper = 0;
  std::vector<double> chordPcs;
  std::optional<double> rootPc;
  std::optional<double> fifthPc;
  double start = 0;
  bool nearCeiling = false;
  std::optional<std::vector<double>> scale;  // reduced, without repeats; absent when empty
  double floor = 0;
  double ceiling = 0;
};

// Cost of one melodic step of size d.
double leap_cost(double d);

// Cost of moving the pair (a, b) to (c, d) while the melody moves e -> f.
double pair_motion_cost(double a, double b, double c, double d, double e, double f);

// Node score of the pair; infinite when forbidden.
double score_pair_candidate(double lower, double upper, const ThirdsAboveFacts& facts);

// Sort key of one candidate pitch of voice 0 (lower) or 1 (upper).
double voice_candidate_cost(double p, std::size_t voice, const ThirdsAboveFacts& facts,
                            std::optional<double> previous);

// At most 32 candidate pitches of the voice, best first; never empty.
std::vector<double> build_voice_candidates(std::size_t voice, const ThirdsAboveFacts& facts,
                                           std::optional<double> previous);

// Whether the pair is a close third stack just above the melody.
bool is_compact_third_stack(double lower, double upper, double melody);

// The optimiser's first run is adopted when it gains at least 24.
bool adopts_sequence(double improvement);

// The compact run's cost of the pair (lower, upper) above melody m, against
// the present pair and the pairs the voices hold at the neighbouring
// positions (absent at either end).
double compact_stack_cost(const Pair& p, const Pair& present, double m, std::span<const double> chord_pcs,
                          const std::optional<Pair>& previous, const std::optional<Pair>& next);

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_above
