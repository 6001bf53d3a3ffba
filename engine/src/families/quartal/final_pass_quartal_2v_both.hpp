#pragma once
// Final pass over the pair by the sequence optimizer.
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

namespace harmony_core::engine::final_pass_quartal_2v_both {

// The pass's arguments, borrowed for one call.
struct Quartal2vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const double>> scalePitchClasses;
  std::size_t aboveVoiceIndex = 0;
  std::size_t belowVoiceIndex = 0;
  double bassVoiceIdx = 0;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// One candidate pair of the pass: the voice above and the voice below the
// melody, the melody pitch and whether the position has a clean pitch above
// the melody for the upper voice.
struct VoicePair {
  double upper = 0;
  double lower = 0;
  double melody_pitch = 0;
  bool clean_above_available = false;
};

// The chord facts of one position.
struct PairChordFacts {
  std::optional<double> root_pc;
  std::optional<double> fifth_pc;
  std::vector<double> chord_pcs;
};

// Order key of one voice's candidate x (lower first); `upper` picks the
// voice above the melody.
double pair_voice_candidate_key(double x, double melody, double current, bool upper, const PairChordFacts& chord);
// Price of a pair at a position against the present pair (cu, cl); +inf forbids it.
double pair_node_cost(const VoicePair& pair, double cu, double cl, const PairChordFacts& chord,
                      const std::optional<std::vector<double>>& scale);
// Price of moving from pair `from` to pair `to`.
double pair_transition_cost(const VoicePair& from, const VoicePair& to);
// Order key of a replacement x for an upper note u that clashes under the melody.
double upper_fix_key(double x, double melody, double u, std::optional<double> root_pc, std::optional<double> fifth_pc);

// Final pass over the pair by the sequence optimizer.
void apply_quartal_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              std::size_t voice_count, const Quartal2vBothFinalPassCleanupArgs& args);

// The optimizer's path replaces the pair when it saves at least 18.
bool adopts_sequence(double improvement);

}  // namespace harmony_core::engine::final_pass_quartal_2v_both
