#pragma once
// Keeps the voices below the melody in a continuous register.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_below_register_continuity {

// The pass's arguments, borrowed for one call.
struct BelowRegisterContinuityArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
};

// Re-chooses the octaves of the voices below the melody, position by
// position, to move as little as possible in a strict top-to-bottom order.
void run_output_adapter_below_register_continuity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       std::size_t voice_count,
                                                       const BelowRegisterContinuityArgs& args);

// One voice's entry of the search: its candidate pitches and the pitch it
// should stay near.
struct AssignmentEntry {
  std::vector<double> candidates;
  double reference = 0;
};

// The cheapest assignment.
struct Assignment {
  std::vector<double> pitches;
  double sum = 0;
};

// One candidate per entry, each strictly below the one before, with the
// smallest total distance from the references (then the smallest largest
// distance; then the first found); none when no ordered choice exists.
std::optional<Assignment> best_ordered_assignment(std::span<const AssignmentEntry> entries);

// The register ladder of a voice at `pitch` under melody `melody`: the
// pitches of its class, ascending, from max(floor, min(pitch, melody - 24))
// up to min(melody - 1, ceiling). A NaN on one side of that max or min, or a
// NaN ceiling, leaves the other side. The class climbs from its lowest
// octave, so no rung lies under 0; a rung that is not finite ends the
// ladder, and so does the `kMaxLadderRungs`-th, which only bounds that no
// request can carry keep the ladder from growing without end.
inline constexpr std::size_t kMaxLadderRungs = 1024;
std::vector<double> register_ladder(double pitch, double melody, double floor, double ceiling);

// The gap between the two lowest pitches; none for fewer than two.
std::optional<double> two_lowest_gap(std::span<const double> pitches);

}  // namespace harmony_core::engine::output_adapter_below_register_continuity
