#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"

#include <algorithm>

#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_stages.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

// Re-chooses the stacks of two voices above and one below the melody along
// the line, then repairs chord tones, clashes, leaps, repeats, high runs and
// the last vertical faults note by note.
void run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSequenceCleanupArgs& args) {
  const bool above = args.placement && *args.placement == "above";
  const bool both_two =
      args.placement && *args.placement == "both" && args.aboveVoiceCount && *args.aboveVoiceCount == 2;
  if (args.melodyNotes.empty() || !args.preset || *args.preset != "smooth-pop-chords" || voice_count != 3 ||
      voices.size() < 3 || !(above || both_two) || !work_count::within_budget(0))
    return;
  std::vector<std::size_t> up, down;
  for (std::size_t v = 0; v < 3; ++v) {
    if (output_adapter_range_policy::get_voice_dir(args.rangeContext, v) == output_adapter_range_policy::VoiceDir::Above) {
      if (up.size() < 2) up.push_back(v);
    } else if (down.empty()) {
      down.push_back(v);
    }
  }
  if (up.size() != 2 || down.size() != 1) return;
  AboveContext ctx;
  ctx.voice = {std::min(up[0], up[1]), std::max(up[0], up[1]), down[0]};
  ctx.take_scale(args.scalePitchClasses);
  ctx.floorBass = args.harmonyMinPitchBass;
  ctx.floorUpper = args.harmonyMinPitchUpper;
  ctx.headroom = args.harmonyMaxAboveHeadroom;
  ctx.range = args.rangeContext;
  ctx.melody = args.melodyNotes;
  ctx.chords.assign(args.chordStates.begin(), args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(ctx.chords);
  ctx.chordLookup = &lookup;
  ctx.tonic = args.tonic.value_or(0);
  AboveRun run{voices, ctx, std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()})};
  if (run.n == 0) return;
  // A request whose work budget is spent is refused at the end of its chain:
  // nothing after the line's search reaches a reply then.
  choose_stack_sequence(run);
  if (!work_count::within_budget(0)) return;
  repair_lower_chord_tones(run);
  repair_upper_melody_clash(run);
  if (run.n != 1) {
    smooth_above_leaps(run);
    repair_repeated_upper(run);
  }
  break_high_upper_runs(run, 4 * run.n);  // bounds a run that keeps re-triggering
  cover_strong_high_positions(run);
  if (run.n != 1) move_repeated_below(run);
  release_doubled_root_below(run);
  repair_harsh_below(run);
  repair_upper_vertical(run);
  repair_lower_vertical(run);
  complete_low_register(run);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
