#pragma once
// Re-chooses the three-note stacks of the soft-redistributed above shape.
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
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vAboveSoftRedistributedStackCleanupArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
};

using Stack = std::array<double, 3>;

// One run's fixed values.
struct StackCleanupFrame {
  std::optional<std::vector<double>> scale;  // absent: no scale test
  double floorBass = 28;
  double floorUpper = 40;
  double bassVoiceIdx = -1;
  double ceilingAbove = 84;
  double ceilingBelow = 84;  // voice 2's, lowered to a bass ceiling
};

// The chord at `t`: the latest state with a readable symbol starting by
// t + 0.01, as root, third and fifth; empty without one.
std::vector<double> above_stack_triad(std::span<const output_adapter_pass_values::ChordStateRecord> states, double t,
                                      double tonic);
// The chord states by time, indexed once for the pass's lookups, and the same
// lookup through the index.
using StackChordTimes = latest_begun::LatestBegunIndex<output_adapter_pass_values::ChordStateRecord>;
StackChordTimes above_stack_chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states);
std::vector<double> above_stack_triad(const StackChordTimes& states, double t, double tonic);

// At most 12 pitches for role 0, 1 (above) or 2 (below), best first.
std::vector<double> above_stack_role_candidates(const StackCleanupFrame& f, std::size_t role,
                                                std::span<const double> triad, bool below, double reference,
                                                double melody);

double above_stack_cost(const StackCleanupFrame& f, const Stack& stack, const Stack& start,
                        std::span<const double> triad, double melody);

// A new stack is written only when it saves at least 30.
inline bool above_stack_saving_enough(double saving) { return saving >= 30; }

// Re-voices every stack of two voices above and one below the melody that
// holds an out-of-scale tone or a harsh close interval, when the new stack
// saves at least 30.
void apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributedStackCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup
