#pragma once
// What the pair-above transition may choose from at one note: the pair's
// ceiling, the note's relaxed flag, each voice's ranked candidate pitches and
// the filter that joins them into candidate pairs.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

// The call's fixed values: the scale (absent: every pitch class passes), the
// pair's floor, the base ceiling and the adaptive ceiling's reference.
struct TransitionFrame {
  std::optional<std::vector<double>> scale;
  double harmonyMinPitchUpper = 40;
  double baseCeiling = 84;
  double adaptiveReference = 96;
};

enum class PairRole { Lower, Upper };

using PitchPair = std::pair<double, double>;

// One note of the pair as the pass sees it.
struct SequenceState {
  std::optional<double> root, third, fifth;
  std::vector<double> pcs;
  std::vector<PitchPair> candidates;
  std::size_t index = 0;
  double melody = 0;
  double time = 0;
  PitchPair current{0, 0};
  bool relaxed = false;
};

// The distinct pitch classes of a non-empty scale in first-seen order, or none.
std::optional<std::vector<double>> transition_scale_set(const std::optional<std::span<const double>>& scale);

// x above the melody m clashes with it (semitone class; tritone within 8;
// whole tone within 6).
bool melody_harsh(double x, double m);

// The cost of a move of `v` semitones (v >= 0): steep past a ninth and again
// past an octave.
double transition_leap_cost(double v);

double transition_pair_ceiling(const TransitionFrame& f, double m, double lower, double upper);

// pc(x) is a scale tone (always, without a scale).
bool transition_in_scale(const TransitionFrame& f, double x);

// The grid m + 1, m + 2, ... up to `top` of scale tones that do not clash with m.
std::vector<double> transition_clean_grid(const TransitionFrame& f, double m, double top);

// Distinct chord tones among pc(x), pc(y) and pc(m).
std::size_t transition_covered_chord_tones(std::span<const double> pcs, double x, double y, double m);

// Whether no clean pair fits above the melody under `ceiling`.
bool transition_relaxed(const TransitionFrame& f, double m, double lower, double upper, double ceiling,
                        std::span<const double> chord_pcs);

// The inputs of one voice's candidate list.
struct VoiceCandidateInput {
  PairRole role = PairRole::Lower;
  double current = 0;
  double partner = 0;
  double melody = 0;
  std::optional<double> previous;
  bool relaxed = false;
  double ceiling = 0;
  std::span<const double> chord_pcs;
};

double transition_candidate_cost(const TransitionFrame& f, const VoiceCandidateInput& in, double x);

// 1 to 18 pitches, best first.
std::vector<double> transition_voice_candidates(const TransitionFrame& f, const VoiceCandidateInput& in);

// Pairs (lower, upper) of the two lists that the note admits, in generation
// order, without repeats.
std::vector<PitchPair> transition_pair_filter(std::span<const double> lower, std::span<const double> upper, double m,
                                              bool relaxed, std::span<const double> chord_pcs);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
