#pragma once
// Re-chooses the voice above and the voice below the melody per note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads2vBothCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceSideFlagFn voiceSideCallback;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// What the pass fixes once per call.
struct BothContext {
  std::size_t aboveVoice = 0;
  std::size_t belowVoice = 1;
  std::string placement = "both";
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double aboveCeiling = 0;
  double belowCeiling = 0;
  std::optional<std::vector<double>> scalePitchClasses;
};

// The chord of one position: classes (the second of three or more is the third), root, fifth.
struct BothChord {
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
};

double both_below_floor(const BothContext& ctx, double m);
double both_compact_cap(const BothContext& ctx, double m);

// Ranked candidates for one voice (above or below the melody) whose pitch is now x; never empty.
std::vector<double> both_voice_candidates(const BothContext& ctx, bool above, double x, double m,
                                          const BothChord& chord);
double both_voice_candidate_cost(bool above, double p, double x, double m, const BothChord& chord);

// Places under the melody for the above voice whose pitch is now x; may be empty.
std::vector<double> both_upper_alternatives(const BothContext& ctx, double x, double m, const BothChord& chord);
double both_upper_alternative_cost(double p, double x, double m, const BothChord& chord);

// Cost of (above, below) against the pair the voices hold now.
double both_pair_cost(const BothContext& ctx, std::pair<double, double> pair, std::pair<double, double> current,
                      double m, const BothChord& chord);

// Harsh and mild contacts of a pair before its cost: harsh total, harsh above voice, harsh between the
// voices, mild total, mild between the voices, crossing, 220 per crossing plus the cost.
using HarshnessKey = std::array<double, 7>;
HarshnessKey harshness_key(std::pair<double, double> pair, double m, double cost);
bool harshness_key_is_better(const HarshnessKey& x, const HarshnessKey& y);

// One optimised position.
struct BothPairState {
  BothChord chord;
  std::vector<std::pair<double, double>> pairs;  // (above, below), best first
  double melody = 0;
  std::pair<double, double> current;
};

double both_pair_node_cost(const BothContext& ctx, std::span<const BothPairState> states, std::size_t k, double c);
double both_pair_transition_cost(std::span<const BothPairState> states, std::size_t j, std::size_t k, double c1,
                                 double c2);

// Whether the sequence step writes the optimizer's path: an improvement of at least 14.
bool sequence_path_accepts(double improvement);

// Whether the local repair writes its result: chosen by the high-melody stage,
// or saving at least 10.
bool local_pair_accepts(double current_cost, double best_cost, bool chosen_by_high_stage);

// Re-chooses the voice above and the voice below the melody per note.
void run_output_adapter_basic_triads_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const BasicTriads2vBothCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup
