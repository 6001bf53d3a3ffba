#pragma once
// Transition cleanup of the softly redistributed three-voice shape.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveTransitionCleanupArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMaxAboveHeadroom = 0;
  double cap = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Whether the three-voice pass with two voices above the melody applies to
// this placement and above-voice count.
bool two_above_one_below(std::optional<std::string_view> placement, std::optional<double> above_voice_count);

// The leap curve of a move of d semitones.
double voice_leap_cost(double d);

// What a slot's candidate filter reads.
struct SlotBounds {
  double floor = 0;
  double ceiling = 0;
  bool below = false;      // slot 2
  bool may_cross = false;  // an upper slot may go under the melody
};

// Keeps x when inside the bounds, on the slot's side of melody m and in the
// scale (a present but empty scale keeps nothing).
bool slot_candidate_allowed(double x, double m, const SlotBounds& b, const std::optional<std::vector<double>>& scale);

// Order key of candidate x of `slot` (present pitch v, previous pitch prev).
double transition_candidate_key(double x, std::size_t slot, double m, double v, std::optional<double> prev,
                                bool may_cross, std::span<const double> targets, std::span<const double> chord_pcs);

// How many entries of the chord's list are among the stack's pitch classes.
std::size_t covered_chord_pitch_class_count(std::span<const double> stack_pcs, std::span<const double> chord_pcs);

// What the stack cost reads of one position: the chord, the melody and the
// start, the stack as it stands, whether voices 0 and 1 may go under the
// melody, and their ceilings.
struct StackPosition {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> pcs;
  double melody = 0;
  double time = 0;
  std::array<double, 3> current{};
  bool cross0 = false;
  bool cross1 = false;
  double c0 = 0;  // ceilings of voices 0 and 1
  double c1 = 0;
};

// The cost of stack s (voices 0, 1, 2) at a position; infinite when refused.
double stack_node_cost(const std::array<double, 3>& s, const StackPosition& at,
                       const std::optional<std::vector<double>>& scale);

// The cost of moving from stack a under melody mj to stack b under mi.
double stack_transition_cost(const std::array<double, 3>& a, double mj, const std::array<double, 3>& b, double mi);

// Transition cleanup of the softly redistributed three-voice shape.
void run_output_adapter_quartal_3v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveTransitionCleanupArgs& args);

// The optimizer's path is adopted when it saves at least 28.
bool adopts_sequence(double improvement);

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup
