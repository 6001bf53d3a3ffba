#pragma once
// Re-chooses the stacks of the two-above-one-below shape by the sequence optimizer.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family {

// The pass's arguments, borrowed for one call.
using BasicTriads3vAboveRedistributedFinalizationArgs = output_adapter_basic_triads_3v_above_shared::AboveStackPassArgs;

// A stack: voice 0, voice 1 (the two above the melody) and the bass.
using Stack = std::array<double, 3>;
// Per voice, whether it may stand at or below the melody (the bass never).
using Flags = std::array<bool, 3>;

// What the stack cost and the candidate builder read besides the position.
struct CostContext {
  std::vector<double> scale;  // distinct classes; empty: no scale test
  bool melodyCoverage = false;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double bassVoiceIdx = 0;
  double aboveCeiling = 0;
  double bassCeiling = 0;  // voice 2 as a voice below the melody
};

// Whether candidate c brings in a harsh or low close pair, or spreads the
// upper pair past an octave, that reference r does not have.
bool refuse(const Stack& c, const Stack& r, double m);
// The price of one voice's leap of l semitones (the bass pays more for octaves).
double leap_price(double l, bool bass);
// The cost of moving from stack p over melody mp to stack s over melody m.
double trans(const Stack& p, const Stack& s, double mp, double m);
// The cost of stack s against reference r at melody m; lower is better.
double redistributed_cost(const Stack& s, const Stack& r, std::span<const double> chord, const Flags& flags, double m,
                          const CostContext& ctx);
// Up to ten candidate pitches of one voice (role 0, 1 or 2), best first;
// `ref` (the neighbour's pitch) widens the pool and the key when present.
std::vector<double> redistributed_candidates(int role, std::span<const double> chord, double cur, double m,
                                             std::optional<double> ref, bool w, const CostContext& ctx);
// Whether x lies in the role's range, on its side of the melody and in the scale.
bool admissible(int role, double x, double m, bool w, const CostContext& ctx);
// Keeps the bass candidates at most 15 under the melody, when there are any.
void keep_near_bass(std::vector<double>& list, double m);
// Pairs of melody and voices moving in parallel unisons, octaves or fifths from p to s.
int parallel_perfects(const Stack& p, const Stack& s, double mp, double ms);

// Whether the sequence stage writes the optimizer's path: an improvement of at least 28.
bool sequence_path_accepts(double improvement);

// Whether the upward-crossing repair takes its best stack: a score lower by at least 16.
bool crossing_repair_accepts(double current_score, double best_score);

// Whether the leap repair's best stack gains enough: fewer octave leaps, a largest
// leap 2 smaller, or a score lower by at least 14.
bool leap_repair_gains(int leaps, int leaps_before, double largest, double largest_before, double score,
                       double score_before);

// Re-chooses the stacks of the two-above-one-below shape by the sequence optimizer.
void run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveRedistributedFinalizationArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family
