#pragma once
// Re-chooses one voice above and one below from sixth-based pairs.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6ths2vBothArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses one voice above and one below from sixth-based pairs.
void apply_simple_harmony_6ths_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const SimpleHarmony6ths2vBothArgs& args);

// The pass's lookups and costs, open to its tests.

// The cost of one step of d semitones in one voice.
double sixths_pair_both_leap_cost(double d);

using Pair = std::pair<double, double>;  // (upper, lower)

// The cost of a pair between its neighbours in the last two stages.
double sixths_pair_both_base_cost(const Pair& p, const Pair& current, const std::optional<Pair>& previous,
                                  const std::optional<Pair>& next, double m, std::span<const double> chord_pcs);
// A fifth on one side and a sixth on the other, both chord tones, their
// distance clean.
bool sixths_pair_both_fifth_support(const Pair& p, std::span<const double> chord_pcs, double m);
// The positions that are neither double sixths nor fifth-supported, and the
// summed span around the melody.
std::pair<int, double> sixths_pair_both_sequence_score(const std::vector<Pair>& pairs,
                                                       const std::vector<double>& melodies,
                                                       const std::vector<std::vector<double>>& chords);

// What one position's costs read.
struct SixthsBothPosition {
  double melody = 0;
  double start = 0;
  double currentUpper = 0;
  double currentLower = 0;
  std::vector<double> chordPcs;
  std::optional<double> root;
  std::optional<double> fifth;
  bool upperRoomBlocked = false;
};

// The cost of the pair (u above, l below) at the position; infinite when
// forbidden.
double sixths_pair_both_pair_cost(const SimpleHarmony6ths2vBothArgs& args, const SixthsBothPosition& p, double u,
                                  double l);

// The pair path replaces the current pairs when it costs at least 18 less.
bool adopts_path(double present, double best);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both
