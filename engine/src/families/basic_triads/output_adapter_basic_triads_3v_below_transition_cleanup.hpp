#pragma once
// Re-chooses the stacks below the melody by the sequence optimizer.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vBelowTransitionCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
  // Whether a position whose stack, stack before, melody, chord, beat and
  // bounds another position had takes that position's ranked stacks rather
  // than searching again (off only to check the two agree).
  bool keepSearches = true;
};

// Three pitches under the melody, voice 0 (the highest) first.
using Stack = std::array<double, 3>;

// The price of one voice moving d semitones.
inline double transition_motion(double d) {
  if (d < 10) return 0.85 * d;
  if (d < 12) return 0.85 * d + 220 + 24 * (d - 9);
  return 0.85 * d + 1300 + 85 * (d - 11);
}

// Sort key of candidate x for voice k with current pitch p and previous pitch q.
double transition_candidate_rank(double x, std::size_t k, double p, double m, std::optional<double> q,
                                 const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex& chord);

// Cost of stack c against the position's stack p at melody m and time t;
// infinite unless c descends strictly under the melody. A stack sure to cost
// more than `skip_above` may be given +inf instead of its cost.
double transition_stack_cost(const Stack& c, const Stack& p, double m, double t,
                             const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex& chord,
                             std::span<const double> scale,
                             double skip_above = std::numeric_limits<double>::infinity());

// A floor for the top pair {c0, c1}: when it less 48 is above `skip_above`,
// transition_stack_cost gives every stack {c0, c1, x} against p +inf under
// that bound (or a cost that is not a number). NaN when a term is NaN.
double transition_upper_pair_floor(double c0, double c1, const Stack& p, double m,
                                   const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex& chord,
                                   std::span<const double> scale);

// The `keep` cheapest stacks {x0, x1, x2} with xk from lists[k], each with
// its transition_stack_cost against `current`, cheapest first and in list
// order among equal costs; only stacks of finite cost take part. `scored` is
// room the caller may keep from one call to the next.
std::vector<std::pair<Stack, double>> cheapest_transition_stacks(
    const std::array<std::vector<double>, 3>& lists, const Stack& current, double m, double t,
    const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex& chord, std::span<const double> scale,
    std::size_t keep, std::vector<std::pair<Stack, double>>& scored);

// One position as its search sees it: its stack, the stack before it (none
// at the first position), the melody pitch, the time, the chord and each
// voice's bounds.
struct TransitionPosition {
  Stack current{};
  std::optional<Stack> previous;
  double m = 0;
  double t = 0;
  output_adapter_chord_metadata::ChordInfoAtTimeOrIndex chord;
  Stack floors{};
  Stack ceilings{};
};

// A position's ranked stacks, cheapest first, with the cost each was ranked by.
struct RankedStacks {
  std::vector<Stack> candidates;
  std::vector<double> costs;
};

// Everything rank_transition_stacks reads of a position, as numbers in
// `inputs`: positions with the same numbers (bit for bit) rank alike.
void transition_search_inputs(const TransitionPosition& at, std::span<const double> scale,
                              std::vector<double>& inputs);

// The position's 26 cheapest stacks from the candidate pitches of each voice
// around its own, the previous and the melody's pitches. `scored` is room the
// caller may keep from one call to the next.
RankedStacks rank_transition_stacks(const TransitionPosition& at, std::span<const double> scale,
                                    std::vector<std::pair<Stack, double>>& scored);

// Whether the optimizer's line is written: an improvement of at least 10.
bool transition_path_accepts(double improvement);

// Re-chooses the stacks below the melody by the sequence optimizer.
void run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBelowTransitionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup
