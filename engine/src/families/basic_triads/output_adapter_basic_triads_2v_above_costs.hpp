#pragma once
// The costs with which the basic-triads cleanup of two voices above the
// melody chooses between candidate pairs (lower a, upper b): the stack cost
// of one pair, the optimizer's node and transition callbacks, the cost of a
// lone upper-voice replacement and two small tests. Lower is better; +inf
// forbids a choice.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_costs {

// The limits the pass sets once per call.
struct PairLimits {
  double upperFloor = 0;
  double ceiling = 0;
  double widenedCeiling = 0;  // ceiling + 12
  std::optional<std::vector<double>> scalePitchClasses;
};

// One pair at one position.
struct StackQuery {
  double a = 0;  // lower voice (voice 0)
  double b = 0;  // upper voice (voice 1)
  double currentLower = 0;
  double currentUpper = 0;
  double melody = 0;
  std::optional<std::pair<double, double>> previous;  // both voices at the previous position
  std::span<const double> chordPcs;                   // root first; the second counts as the third
  std::optional<double> root;
  std::optional<double> fifth;
  bool high = false;  // the high-melody mode of the position
};

// One optimised position.
struct SeqState {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> chordPcs;
  std::vector<std::pair<double, double>> pairs;  // candidate (lower, upper) pairs
  double currentLower = 0;
  double currentUpper = 0;
  double melody = 0;
};

double pair_stack_cost(const PairLimits& limits, const StackQuery& q);

// Node callback of the sequence optimizer: x indexes a candidate pair of
// state p, NaN stands for the state's current pair.
double pair_node_cost(const PairLimits& limits, std::span<const SeqState> states, std::size_t p, double x);

// Transition callback of the sequence optimizer, read like the node callback.
double pair_transition_cost(std::span<const SeqState> states, std::size_t p, std::size_t q, double x, double y);

// The position a lone upper-voice replacement is judged at.
struct UpperCandidateSetup {
  double lower = 0;   // A
  double melody = 0;  // M
  double ceiling = 0;
  std::optional<std::vector<double>> scalePitchClasses;
  double current = 0;  // R
  std::optional<double> previous;
  std::optional<double> next;
  std::span<const double> chordPcs;
};

double upper_voice_candidate_cost(const UpperCandidateSetup& setup, double x);

// Harsh and mild contacts of a pair with the melody and each other, in the
// order: harsh total, mild total, voices at or below the melody, pair harsh,
// pair mild, harsh with the melody, upper at or below, upper strictly below.
std::array<double, 8> pair_harshness_counts(double a, double b, double melody);

// Whether the melody blocks chord tone k (a semitone from it, or the third a
// tritone from it); never when the melody is a chord tone.
bool is_blocked_chord_tone(std::span<const double> chord_pcs, double melody, double k);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_costs
