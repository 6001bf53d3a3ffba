#pragma once
// The stages of the above sequence cleanup, one function each, on the voices
// of one run.

#include <cstddef>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_parts.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

// The voices of one run with their roles.
struct AboveRun {
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  const AboveContext& ctx;
  std::size_t n = 0;

  double pitch(Role r, std::size_t i) const { return voices[ctx.of(r)].notes[i].pitch; }
  void set(Role r, std::size_t i, double x) { voices[ctx.of(r)].notes[i].pitch = x; }
  Pitches stack(std::size_t i) const { return {pitch(Role::Lower, i), pitch(Role::Upper, i), pitch(Role::Below, i)}; }
  double start(std::size_t i) const { return voices[ctx.of(Role::Lower)].notes[i].start; }
  double melody(std::size_t i) const { return melody_pitch_at(ctx.melody, i, start(i)); }
  bool strong(std::size_t i) const;
};

void choose_stack_sequence(AboveRun& run);       // stage 1
void repair_lower_chord_tones(AboveRun& run);    // stage 2
void repair_upper_melody_clash(AboveRun& run);   // stage 3
void smooth_above_leaps(AboveRun& run);          // stage 4
void repair_repeated_upper(AboveRun& run);       // stage 5
// Stage 6. Every write restarts the scan from the first note; after
// `max_restarts` restarts (the pass allows 4·n) the stage ends. Returns the
// restarts made.
std::size_t break_high_upper_runs(AboveRun& run, std::size_t max_restarts);
void cover_strong_high_positions(AboveRun& run);  // stage 7
void move_repeated_below(AboveRun& run);          // stage 8
void release_doubled_root_below(AboveRun& run);   // stage 9
void repair_harsh_below(AboveRun& run);           // stage 10
void repair_upper_vertical(AboveRun& run);        // stage 11
void repair_lower_vertical(AboveRun& run);        // stage 12
void complete_low_register(AboveRun& run);        // stage 13

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
