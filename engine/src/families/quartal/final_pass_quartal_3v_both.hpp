#pragma once
// Final pass over the three voices by the sequence optimizer.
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

namespace harmony_core::engine::final_pass_quartal_3v_both {

// The pass's arguments, borrowed for one call.
struct Quartal3vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::size_t voiceCount = 0;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// One stack: the voice above the melody, then the two below it.
struct Stack {
  double upper = 0;
  double middle = 0;
  double lowest = 0;
  friend bool operator==(const Stack&, const Stack&) = default;
};

// Price of stack `s` over melody `m` against the present stack `cur` at time
// `t`; +inf unless the upper voice is above the melody and the other two
// stand under it in order.
double stack_node_cost(const Stack& s, double m, const Stack& cur, std::span<const double> chord_pcs,
                       std::optional<double> root_pc, std::optional<double> fifth_pc,
                       const std::optional<std::vector<double>>& scale, double t);
// Price of moving from stack `p` to stack `n`.
double stack_transition_cost(const Stack& p, const Stack& n);

// Final pass over the three voices by the sequence optimizer.
void apply_quartal_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              std::size_t voice_count, const Quartal3vBothFinalPassCleanupArgs& args);

// The optimizer's path is adopted when it saves at least 18; the local repair of the two lower
// voices at one position needs a saving of at least 10.
bool adopts_sequence(double improvement);
bool pair_repair_pays(double current, double best);

}  // namespace harmony_core::engine::final_pass_quartal_3v_both
