#pragma once
// Re-chooses the upper pair and then the bass by two sequence optimisations.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vBothFinalPassCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchUpper = 0;
  double harmonyMinPitchBassStrictTriads = 0;
};

// Voice 0 above the melody, voice 1 below it, voice 2 the bass.
using Stack = std::array<double, 3>;

// The floors, ceilings and scale that every step reads.
struct BothContext {
  std::vector<double> scale;  // distinct classes; empty: no scale test
  double harmonyMinPitchUpper = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  output_adapter_pass_values::VoiceCeilingFlagFn ceiling;  // (voice, above) -> ceiling

  // The floor of voice 0, 1 or 2 at melody pitch m.
  double floor(std::size_t voice, double m) const;
  // Voice 0's ceiling at m, lifted as the register policy's guard asks.
  double above_ceiling(double m) const;
  bool in_scale(double p) const;
};

// Close lower pairs: low in the bass register, or in the middle one.
bool low_close(double u, double b);
bool mid_close(double u, double b);

// The cost of candidate stack c against reference r; lower is better.
// Counts one evaluation in work counter 3.
double both_stack_cost(const Stack& c, const Stack& r, double m, std::span<const double> pcs,
                       std::optional<double> root, const BothContext& ctx);

// The price of one voice moving mv semitones with weight w.
double both_move_cost(double mv, double w);

// The candidate pitches of voice k for the sequence stages, nearest first.
std::vector<double> both_step_candidates(std::size_t k, double x, double m, const BothContext& ctx);

// The closing repairs on their own (the full pass runs them last): a voice-1
// note at or under the bass sounding at its start swaps with it, the new
// pitches written without a range check.
void repair_lower_pair_crossings(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                 const BasicTriads3vBothFinalPassCleanupArgs& args);
// Voice 0 one semitone over a melody at 94 or above moves to the cheapest
// admissible pitch above; with `onto_chord_tone`, voice 0 on a non-chord tone
// over a melody at 88 or above moves onto a chord tone.
void lift_high_voice_zero(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                          const BasicTriads3vBothFinalPassCleanupArgs& args, bool onto_chord_tone);

// Whether a faulty stack takes the best stack: cheaper by at least 18.
bool stack_revoicing_accepts(double current_cost, double best_cost);

// Whether the pair stage writes the optimizer's path: an improvement of at least 18.
bool pair_stage_accepts(double improvement);

// Whether the bass stage writes the optimizer's path: an improvement of at least 12.
bool bass_stage_accepts(double improvement);

// Re-chooses the upper pair and then the bass by two sequence optimisations.
void run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBothFinalPassCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup
