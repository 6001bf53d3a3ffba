#pragma once
// Compact two-above voicing with the outer voice a sixth above the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above {

// The pass's arguments, borrowed for one call.
struct SimpleHarmony6ths2vAboveArgs {
  std::optional<double> tonic;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;  // floor of both voices
  double maxPitch = 0;              // soft ceiling: pitches above it pay register penalties
};

// Compact two-above voicing with the outer voice a sixth above the melody.
void apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SimpleHarmony6ths2vAboveArgs& args);

// The pass's lookups and costs, open to its tests.

// The chord's pitch classes at position i starting at t: the position's own
// list when it has one, else the latest chord state begun by t.
std::vector<double> sixths_pair_above_chord_pcs_at(const SimpleHarmony6ths2vAboveArgs& args, std::size_t i, double t);

// The rescue of a position: none, the outer gap alone, or inner and outer gap.
struct SixthsAboveRescue {
  std::optional<double> innerGap;
  double outerGap = 0;
};

// What the candidate lists know of the pass.
struct SixthsAboveLimits {
  double floor = 0;
  double softCeiling = 0;
  std::optional<std::vector<double>> scale;  // reduced, without repeats; absent when empty
};

// One voice's (0 inner, 1 outer) candidates at one position, best first.
struct SixthsVoiceRequest {
  int voice = 0;
  std::span<const double> chordPcs;
  double current = 0;
  double melody = 0;
  std::optional<double> previous;
  std::optional<double> preferredGap;
};
double sixths_pair_above_voice_key(const SixthsAboveLimits& limits, const SixthsVoiceRequest& request, double x,
                                   bool secondary);
std::vector<double> sixths_pair_above_voice_candidates(const SixthsAboveLimits& limits,
                                                       const SixthsVoiceRequest& request);

// Cost of the pair (a inner, o outer) against the current pair (d, e).
double sixths_pair_above_pair_cost(const SixthsAboveLimits& limits, double a, double o, double d, double e, double m,
                                   std::span<const double> chord_pcs, const std::optional<SixthsAboveRescue>& rescue);

// The pair search's path replaces the voicing when it costs at least 36 less.
bool adopts_search(double present, double best);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above
