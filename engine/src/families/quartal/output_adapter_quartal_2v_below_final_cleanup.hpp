#pragma once
// Final cleanup of the two quartal voices below the melody. The pass tests by
// itself whether it applies and leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup {

struct Quartal2vBelowFinalCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<double> maxPitch;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// One priced pair of the pass: voice 0 (upper) and voice 1 (lower) under the melody.
struct BelowPair {
  double upper = 0;
  double lower = 0;
  double cost = 0;
  double melody_pitch = 0;
};

// The chord facts of one position.
struct BelowChordFacts {
  std::vector<double> pcs;
  std::optional<double> root_pc;
  std::optional<double> fifth_pc;
};

// Order key of candidate x of voice 0 or 1 whose present pitch is p0.
double below_candidate_key(std::size_t voice, double x, double p0, double m, const BelowChordFacts& chord);
// Price of the pair (a, b) against the reference pair (ra, rb) at time t.
double below_pair_cost(double a, double b, double ra, double rb, double m, const BelowChordFacts& chord,
                       const std::optional<std::vector<double>>& scale, double t);
// Price of moving from pair `p` to pair `q`.
double below_pair_transition_cost(const BelowPair& p, const BelowPair& q);

// Re-voices the two voices under the melody along the cheapest path, repairs
// positions still at fault and puts the higher pitch into voice 0.
void apply_output_adapter_quartal_2v_below_final_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         std::size_t voice_count,
                                                         const Quartal2vBelowFinalCleanupArgs& args);

// The new pair sequence replaces the present one when it costs at least 48 less.
bool adopts_sequence(double present, double best);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup
