#pragma once
// Cleans up the pair above the melody by a per-note candidate search.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal2vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::size_t> bassVoiceIdx;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// One scored pair at one position.
struct PairCandidate {
  double lower = 0;  // voice 0
  double upper = 0;  // voice 1
  double cost = 0;
  double melody_pitch = 0;
};

// Order key of candidate x of voice `voice` (present pitch v) over melody m;
// `may_cross` lets the voice go under the melody.
double above_pair_candidate_key(double x, double m, double v, bool may_cross, std::size_t voice,
                                std::span<const double> chord_pcs);
// Node cost of the pair (x, y) against the present pair (q0, q1); +inf forbids it.
double score_above_pair(const Quartal2vAboveCleanupArgs& args, std::span<const double> chord_pcs, bool a0, bool a1,
                        double x, double y, double q0, double q1, double m);
// Price of moving from pair `from` to pair `to`.
double above_pair_transition_cost(const PairCandidate& from, const PairCandidate& to);
// The chord pitch classes in force at `time`, read from the chord states.
std::vector<double> chord_pitch_classes_at_time(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                                double tonic, double time);
// The chord states by time, indexed once for a pass's lookups, and the same
// lookup through the index of `states`.
using ChordTimes = latest_begun::LatestBegunIndex<output_adapter_chord_metadata::MetaChordState>;
ChordTimes chord_times(std::span<const output_adapter_chord_metadata::MetaChordState> states);
std::vector<double> chord_pitch_classes_at_time(const ChordTimes& index,
                                                std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                                double tonic, double time);

// Cleans up the pair above the melody by a per-note candidate search.
void run_output_adapter_quartal_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const Quartal2vAboveCleanupArgs& args);

// The new pair sequence replaces the present one when it costs at least 20 less.
bool adopts_sequence(double present, double best);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup
