// The terminal sweeps that the schedule calls at fixed points. Each decides
// from the layout whether it applies and changes pitches in place.

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

// Each of these Ctx members consists of a single TSR_PENDING invocation that carries the member's
// own name as text; no pitch is read or set in the bodies themselves. The opening stretch passes
// the first two to Ctx::sweep as member pointers, together with a Step value, so a change to their
// names or to their signature, with no arguments and no result, has to be matched there.
void Ctx::run_final_indexed_outer_role_cleanup() { TSR_PENDING("run_final_indexed_outer_role_cleanup"); }

void Ctx::run_absolute_final_melody_transition_clamp() { TSR_PENDING("run_absolute_final_melody_transition_clamp"); }

void Ctx::run_terminal_soprano_below_transition_clamp() {
  TSR_PENDING("run_terminal_soprano_below_transition_clamp");
}

void Ctx::run_terminal_upper_adjacent_spacing_sweep() { TSR_PENDING("run_terminal_upper_adjacent_spacing_sweep"); }

void Ctx::run_terminal_adjacent_voice_overlap_sweep() { TSR_PENDING("run_terminal_adjacent_voice_overlap_sweep"); }

void Ctx::run_absolute_terminal_melody_competition_sweep() {
  TSR_PENDING("run_absolute_terminal_melody_competition_sweep");
}

void Ctx::run_absolute_terminal_tenor_split_parallel_sweep() {
  TSR_PENDING("run_absolute_terminal_tenor_split_parallel_sweep");
}

void Ctx::run_absolute_terminal_tenor_bass_parallel_clamp() {
  TSR_PENDING("run_absolute_terminal_tenor_bass_parallel_clamp");
}

void Ctx::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp() {
  TSR_PENDING("run_terminal_soprano_all_below_three_voice_melody_overlap_clamp");
}

void Ctx::run_terminal_inner_role_upper_melody_overlap_clamp() {
  TSR_PENDING("run_terminal_inner_role_upper_melody_overlap_clamp");
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
