#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "adapter/pitch_arithmetic.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_stacks.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {
namespace {

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// The facts of note i that every stage reads.
struct NoteContext {
  double start = 0;
  double melody = 0;
  ChordFacts chord;
};

// The melody pitch of harmony note i: melody note i, or past the melody's
// end the melody note starting nearest to `start` (the earlier on a tie).
double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double start) {
  if (i < melody.size()) return melody[i].pitch;
  std::size_t best = 0;
  for (std::size_t k = 1; k < melody.size(); ++k)
    if (std::fabs(melody[k].start - start) < std::fabs(melody[best].start - start)) best = k;
  return melody[best].pitch;
}

NoteContext note_context(const Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, std::size_t i) {
  NoteContext c;
  c.start = voices[0].notes[i].start;
  c.melody = melody_pitch_at(args.melodyNotes, i, c.start);
  c.chord = chord_info_at(args, i, c.start);
  return c;
}

std::size_t shortest(const Voices& voices) {
  return std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
}

// Stage 1: at every note the highest pitch goes to voice 0, the lowest to voice 2.
void register_order(Voices& voices, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    Stack s = stack_at(voices, i);
    std::sort(s.begin(), s.end(), std::greater<>());
    write_stack(voices, i, s);
  }
}

// Whether the stack at a note has one of the faults the per-note repair mends.
bool needs_note_repair(const RangeCtx& ctx, const Stack& s, const NoteContext& c) {
  const double m = c.melody;
  const auto& chord = c.chord.pcs;
  double d[3];
  double r[3];
  for (std::size_t k = 0; k < 3; ++k) {
    d[k] = std::fabs(s[k] - m);
    r[k] = std::fmod(d[k], 12.0);
  }
  const double p0 = pitch_class(s[0]);
  const double p1 = pitch_class(s[1]);
  const double p2 = pitch_class(s[2]);
  if (m - s[0] < 3) return true;
  for (const double x : r)
    if (x == 1 || x == 11) return true;
  if (contains(chord, p0) && contains(chord, p1) && p0 != p1 && d[2] >= 12 && p2 == pitch_class(m)) return true;
  if (has_redundant_middle_melody_shadow(s, chord, c.chord.root, m)) return true;
  if ((d[0] <= 8 && r[0] == 6) || (d[1] <= 8 && r[1] == 6)) return true;
  if (d[0] <= 5 && (r[0] == 10 || r[0] == 2)) return true;
  const double upper = std::max(s[0], s[1]);
  if (upper <= 60 && s[0] - s[1] <= 4) return true;
  if (std::max(s[1], s[2]) <= 58 && s[1] - s[2] <= 3) return true;
  if (upper <= 60 && s[0] - s[1] <= 12 && p0 == p1) return true;
  if (ctx.scalePitchClasses) {
    const auto& scale = *ctx.scalePitchClasses;
    if (!contains(scale, p0) || !contains(scale, p1) || !contains(scale, p2)) return true;
  }
  for (const double pc : chord)
    if (pc != p0 && pc != p1 && pc != p2) return true;
  return false;
}

// Stage 2: a faulty stack is replaced by the cheapest searched stack that
// saves at least 25.
void per_note_repair(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                     std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, i);
    if (c.chord.pcs.empty()) continue;
    const Stack current = stack_at(voices, i);
    if (!needs_note_repair(ctx, current, c)) continue;
    std::array<std::vector<double>, 3> pools;
    for (std::size_t r = 0; r < 3; ++r)
      pools[r] = build_candidate_pool(ctx, static_cast<int>(r), c.chord.pcs, c.chord.root, current[r], c.melody);
    const StackSearchContext search{&ctx, current, c.melody, c.chord.pcs, c.chord.root, c.start};
    double best_cost = 0;
    const Stack best = search_best_stack(pools, search, best_cost);
    const double old_cost = score_stack(ctx, current, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    const double new_cost = score_stack(ctx, best, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    if (best != current && saves_enough_to_write(old_cost, new_cost)) write_stack(voices, i, best);
  }
}

bool applies(const Voices& voices, std::size_t voice_count, const SmoothPop3vBelowFinalizationArgs& args) {
  return args.preset == "smooth-pop-chords" && args.placement == "below" && voice_count == 3 && voices.size() == 3 &&
         !args.melodyNotes.empty() && !args.chordStates.empty();
}

}  // namespace

bool saves_enough_to_write(double old_cost, double new_cost) { return old_cost - new_cost >= 25; }

void run_output_adapter_smooth_pop_3v_below_finalization_passes(Voices& voices, std::size_t voice_count,
                                                                const SmoothPop3vBelowFinalizationArgs& args) {
  // Re-chooses the three stacks under the melody: register order, then a per-note repair of faulty stacks.
  if (!applies(voices, voice_count, args)) return;
  const RangeCtx ctx = make_range_ctx(args);
  const std::size_t n = shortest(voices);
  register_order(voices, n);
  per_note_repair(voices, args, ctx, n);
}

void run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(Voices&, std::size_t,
                                                                           const SmoothPop3vBelowFinalizationArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_3v_below_transition_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
