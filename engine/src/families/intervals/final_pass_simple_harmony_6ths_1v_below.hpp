#pragma once
// Re-chooses the voice a sixth below the melody per note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_1v_below {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6thsBelowArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the voice a sixth below the melody per note.
void apply_simple_harmony_6ths_1v_below_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SimpleHarmony6thsBelowArgs& args);

// The pass's shared values, builders and costs, open to its tests.

// The values fixed when the pass starts.
struct SixthsBelowValues {
  double floor = 28;                         // F
  double ceiling = 0;                        // V, the voice's ceiling below the melody
  std::optional<std::vector<double>> scale;  // S; absent when empty
};
SixthsBelowValues sixths_below_values(const SimpleHarmony6thsBelowArgs& args);

// lo(m) and up(m): the band a note under melody pitch m keeps to.
double sixths_below_low(const SixthsBelowValues& v, double m);
double sixths_below_high(const SixthsBelowValues& v, double m);

// The triad of the latest readable chord state begun by t.
std::optional<std::vector<double>> sixths_below_chord_triad_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double t);

// The sixth-distance pitches under m that fit, nearest to h first.
std::vector<double> sixths_below_offset_candidates(const SixthsBelowValues& v, double h, double m);
// The same with h first when it fits; never empty.
std::vector<double> sixths_below_position_candidates(const SixthsBelowValues& v, double h, double m);
// The sixth-distance pitches that continue p in parallel with the melody.
std::vector<double> sixths_below_parallel_successors(const SixthsBelowValues& v, double p, double pm, double m);

using Triad = std::optional<std::vector<double>>;
double sixths_below_candidate_cost(const SixthsBelowValues& v, double x, double h, double m, const Triad& triad,
                                   bool fallback);
double sixths_below_local_candidate_cost(const SixthsBelowValues& v, double x, double h, double m,
                                         const Triad& triad);
double sixths_below_fallback_sort_key(double x, double h, double m, const Triad& triad);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_1v_below
