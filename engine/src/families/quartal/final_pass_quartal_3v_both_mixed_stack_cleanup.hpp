#pragma once
// Re-chooses mixed quartal stacks around the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vBothFinalMixedStackCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// One stack: voice 0 above the melody, voices 1 and 2 below it.
struct Triple {
  double a = 0;
  double b = 0;
  double c = 0;
  friend bool operator==(const Triple&, const Triple&) = default;
};

// The chord facts and floors a stack is priced with.
struct MixedStackContext {
  double melody = 0;
  std::vector<double> chord_pcs;
  std::optional<double> root_pc;
  std::optional<double> fifth_pc;
  std::optional<std::vector<double>> scale;
  double floors[3] = {0, 0, 0};
};

// Price of stack `t` against the reference `r`; +inf unless a > m > b > c.
double mixed_stack_cost(const Triple& t, const Triple& r, const MixedStackContext& cx);
// Price of moving from `p` (melody `mp`) to `t` (melody `m`).
double mixed_stack_transition_cost(const Triple& p, const Triple& t, double mp, double m);

// Re-chooses mixed quartal stacks around the melody.
void apply_quartal_3v_both_final_mixed_stack_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     std::size_t voice_count,
                                                     const Quartal3vBothFinalMixedStackCleanupArgs& args);

// The optimizer's path is adopted when it saves at least 28; a change at one position needs a
// saving of 20 under a melody at 52 or lower and 24 otherwise.
bool adopts_sequence(double improvement);
bool single_change_pays(double current, double best, double melody);

}  // namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup
