// The closing stretch of the schedule: repairs for the alto-, tenor- and
// inner-melody layouts and the window repairs of the two-voice alto and the
// soprano-melody layouts, between the terminal sweeps in their fixed order.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Exact comparison, so a pitch class must equal the triad's value to the last bit.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Perfect means unison, octave or fifth here: 67 against 60 gives 7 and counts, while a fourth,
// with 5, does not.
bool perfect_with(double c, double r) {
  const double k = interval_class(c, r);
  return k == 0 || k == 7;
}

// The part moves from a to b in parallel perfects with the melody from p to i.
bool parallel_with_melody(const Ctx& c, std::size_t p, std::size_t i, double a, double b) {
  // The arguments go by time: both pitches of position p first, then both of position i, the
  // melody leading each pair.
  return moves_in_parallel_perfects(c.melody_pitch(p), a, c.melody_pitch(i), b);
}

// The map is taken by value, so the caller's map stays as it was and can serve as the base for the
// next trial.
PartMap with_role(PartMap map, Role r, double x) {
  map[r] = x;
  return map;
}

// Reads the notes afresh, so changes made earlier in the same run are included. An incomplete
// position gives nullopt, which callers treat like a neighbour that does not exist.
std::optional<PartMap> complete_map(Ctx& c, std::size_t i) {
  const Entries e = c.build_voice_notes_at_position(i);
  if (!c.complete(e)) return std::nullopt;
  return c.part_map_of(e, c.melody_pitch(i));
}

// The first entry above the melody in the soprano role.
const VoiceNoteEntry* soprano_above(const Entries& entries) {
  // Stricter than first_with_role: the entry must also lie on the upper side of the melody. The
  // pointer is valid only as long as the list is.
  for (const auto& x : entries)
    if (!x.below && x.role == 0) return &x;
  return nullptr;
}

// Ordered by gap-target distance from m, equal distances by score.
void order_by_gap_then_score(const Ctx& c, Candidates& list, double m, Role role) {
  sort_gap_target_candidates(list, m, role_gap_targets_for_satb(c.melody_role, role));
}

// Goes from left to right and rewrites only the later note of a faulty pair. The changed note is
// then the earlier note of the next pair, so a parallel it causes there is still met in this run.
void run_alto_melody_soprano_parallel_repair(Ctx& c) {
  // Moves the soprano part off parallel perfects with an alto melody.
  for (std::size_t i = 1; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    if (t.empty()) continue;
    const Entries ep = c.build_voice_notes_at_position(i - 1);
    const Entries ei = c.build_voice_notes_at_position(i);
    if (!c.complete(ep) || !c.complete(ei) || ei.empty()) continue;
    const VoiceNoteEntry* e = soprano_above(ei);
    const auto* f = first_with_role(ep, 0);
    if (!e || !f) continue;
    const double b = c.entry_pitch(*e);
    if (!parallel_with_melody(c, i - 1, i, c.entry_pitch(*f), b)) continue;
    const double m = c.melody_pitch(i);
    const PartMap map = c.part_map_of(ei, m);
    const auto range = c.get_bounded_range_for_info_at_position(*e, map, m);
    if (!range) continue;
    // The new note must clear the melody's previous, present and next pitch, or removing the
    // parallel could create an overlap. With a melody of 64, 67, 69 the soprano part has to be at
    // 70 or higher.
    double lower = std::max({range->floor, m + 1, c.melody_pitch(i - 1) + 1});
    if (i + 1 < c.n()) lower = std::max(lower, c.melody_pitch(i + 1) + 1);
    if (lower > range->ceiling) continue;
    ListArgs a = c.list_args_for(*e, m);
    // The widened set of classes gives the search more to choose from than the bare triad, as
    // perfect intervals with the melody are about to be thrown out.
    a.allowed_pitch_classes = c.expand_repair_pitch_classes(t);
    a.min_pitch = lower;
    a.max_pitch = range->ceiling;
    a.below_anchor = false;
    a.role = 0;
    Candidates kept;
    // A note that forms no perfect interval with the melody cannot complete a parallel perfect, so
    // the transition need not be counted again. Severe clashes and crossings are ruled out in the
    // same step.
    for (const auto& q : c.list_candidate_pitches(a))
      if (!perfect_with(q.pitch, m) && !is_severe_clash(q.pitch, m) && count_crossings(with_role(map, 0, q.pitch)) == 0)
        kept.push_back(q);
    order_by_gap_then_score(c, kept, m, 0);
    if (!kept.empty()) c.set_entry_pitch(*e, kept.front().pitch);
  }
}

// Tries to choose the previous and the present soprano note together and falls back on the present
// one alone. The loop leaves out the first and last position, since it needs a neighbour on both
// sides.
void run_alto_melody_soprano_overlap_repair(Ctx& c) {
  // Lifts the soprano part above the melody's next note, with its previous note when needed.
  for (std::size_t i = 1; i + 1 < c.n(); ++i) {
    const std::size_t p = i - 1;
    const std::size_t q = i + 1;
    const auto& tp = c.triad(p);
    const auto& ti = c.triad(i);
    if (tp.empty() || ti.empty()) continue;
    const Entries ep = c.build_voice_notes_at_position(p);
    const Entries ei = c.build_voice_notes_at_position(i);
    if (!c.complete(ep) || !c.complete(ei) || ep.empty() || ei.empty()) continue;
    const VoiceNoteEntry* e = soprano_above(ei);
    const auto* f = first_with_role(ep, 0);
    if (!e || !f) continue;
    const double b = c.entry_pitch(*e);
    const double mp = c.melody_pitch(p);
    const double mi = c.melody_pitch(i);
    const double mq = c.melody_pitch(q);
    // Only a melody whose next pitch reaches or passes the soprano's present pitch calls for a
    // repair; equal pitches count as an overlap.
    if (!(mq >= b)) continue;
    const PartMap map_p = c.part_map_of(ep, mp);
    const PartMap map_i = c.part_map_of(ei, mi);
    const auto range_i = c.get_bounded_range_for_info_at_position(*e, map_i, mi);
    if (!range_i) continue;
    const double lower_i = std::max({range_i->floor, mi + 1, mq + 1});
    if (lower_i > range_i->ceiling) continue;
    // A missing range here does not end the repair, as it does for the present note. It only rules
    // out the choice in pairs.
    const auto range_p = c.get_bounded_range_for_info_at_position(*f, map_p, mp);
    ListArgs ai = c.list_args_for(*e, mi);
    ai.allowed_pitch_classes = ti;
    ai.min_pitch = lower_i;
    ai.max_pitch = range_i->ceiling;
    ai.below_anchor = false;
    ai.role = 0;
    const Candidates present = c.list_candidate_pitches(ai);
    if (range_p) {
      const double a = c.entry_pitch(*f);
      ListArgs ap = c.list_args_for(*f, mp);
      ap.allowed_pitch_classes = tp;
      ap.min_pitch = std::max(range_p->floor, mp + 1);
      ap.max_pitch = range_p->ceiling;
      ap.role = 0;
      struct Pair {
        double x, y, cost;
      };
      std::vector<Pair> pairs;
      // Every pairing of a previous and a present pitch is tried. It must have no crossing in
      // either vertical, no parallel perfects between the two, and no severe clash with the melody
      // on either side.
      for (const auto& x : c.list_candidate_pitches(ap))
        for (const auto& y : present) {
          if (!(y.pitch > mq)) continue;
          const PartMap mx = with_role(map_p, 0, x.pitch);
          const PartMap my = with_role(map_i, 0, y.pitch);
          if (count_crossings(mx) || count_crossings(my) || count_parallel_perfect_transition(mx, my) != 0 ||
              is_severe_clash(y.pitch, mi) || is_severe_clash(x.pitch, mp))
            continue;
          // The cost adds both moves to both list scores: moves of 2 and 4 with scores of 3 and 1
          // give 10.
          pairs.push_back({x.pitch, y.pitch, std::fabs(x.pitch - a) + std::fabs(y.pitch - b) + x.score + y.score});
        }
      // The stable sort lets the pairing found first win among equal costs, so the result does not
      // vary between runs.
      std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& l, const Pair& r) { return l.cost < r.cost; });
      if (!pairs.empty()) {
        c.set_entry_pitch(*f, pairs.front().x);
        c.set_entry_pitch(*e, pairs.front().y);
        // A successful pair settles this position. Without the jump the fallback below would
        // overwrite the present note.
        continue;
      }
    }
    // Reached when the previous note has no range or no pairing passed. No transition is examined
    // here; perfect intervals with the melody are excluded altogether instead.
    Candidates kept;
    for (const auto& y : present)
      if (!perfect_with(y.pitch, mi) && !is_severe_clash(y.pitch, mi)) kept.push_back(y);
    order_by_gap_then_score(c, kept, mi, 0);
    if (!kept.empty()) c.set_entry_pitch(*e, kept.front().pitch);
  }
}

void run_alto_three_voice_parallel_passes(Ctx& c) {
  // Repairs parallel perfects between parts, twice when the first pass changed something.
  bool changed = false;
  // The loop does not stop at the first change, because currentpp does the repair itself and has
  // to reach every usable position.
  for (std::size_t i = 1; i < c.n(); ++i)
    if (c.usable(i) && c.currentpp(i)) changed = true;
  if (!changed) return;
  // A change at one position alters its transitions to both neighbours, including the one already
  // passed, hence the second pass. Its results are not needed.
  for (std::size_t i = 1; i < c.n(); ++i)
    if (c.usable(i)) c.currentpp(i);
}

void run_tenor_melody_bass_overlap_walks(Ctx& c) {
  // Pulls the part below a tenor melody under the melody's neighbouring pitches.
  const Role r = c.role_below_melody;
  repeat_walks(2, [&] {
    // The returned flag tells repeat_walks whether this walk changed a pitch. Without two
    // positions there is no pair to compare.
    if (c.n() < 2) return false;
    bool changed = false;
    for (std::size_t i = 1; i < c.n(); ++i) {
      const std::size_t p = i - 1;
      const auto& tp = c.triad(p);
      const auto& ti = c.triad(i);
      if (tp.empty() || ti.empty()) continue;
      const Entries ep = c.build_voice_notes_at_position(p);
      const Entries ei = c.build_voice_notes_at_position(i);
      if (!c.complete(ep) || !c.complete(ei)) continue;
      const double mp = c.melody_pitch(p);
      const double mi = c.melody_pitch(i);
      // First half of the pair: the earlier low note must stay under the melody's following pitch.
      // A low note of 57 before a melody note of 55 is looked for again at 54 or lower.
      if (const auto* f = first_with_role(ep, r); f && c.entry_pitch(*f) >= mi) {
        const auto x = c.choose_preferred_below_voice_pitch_against_upper(
            *f, ep, tp, mp, mi, mi - 1, role_gap_targets_for_satb(c.melody_role, f->role), std::nullopt);
        // The chooser may find nothing, and its answer is checked against the limit before it is
        // used, so a pitch that still overlaps is never written.
        if (x && *x < mi) {
          // The comparison has to come before the write, because entry_pitch reads the note itself
          // and would return the new pitch afterwards.
          if (*x != c.entry_pitch(*f)) changed = true;
          c.set_entry_pitch(*f, *x);
        }
      }
      // The mirror case: the later low note is held under the melody's earlier pitch. Both halves
      // can act on the same pair of positions.
      if (const auto* e = first_with_role(ei, r); e && c.entry_pitch(*e) >= mp) {
        const auto y = c.choose_preferred_below_voice_pitch_against_upper(
            *e, ei, ti, mi, mp, mp - 1, role_gap_targets_for_satb(c.melody_role, e->role), std::nullopt);
        if (y && *y < mp) {
          if (*y != c.entry_pitch(*e)) changed = true;
          c.set_entry_pitch(*e, *y);
        }
      }
    }
    return changed;
  });
}

// Looks at the last position alone. The first listed pitch that clashes severely with neither the
// melody nor the alto is taken, and the note stays when there is none.
void run_tenor_melody_final_soprano_clash_repair(Ctx& c) {
  // Frees the soprano part's last note from a clash with the melody or the alto.
  if (c.n() == 0) return;
  const std::size_t l = c.n() - 1;
  const auto& t = c.triad(l);
  const Entries entries = c.build_voice_notes_at_position(l);
  if (t.empty() || !c.complete(entries)) return;
  const double m = c.melody_pitch(l);
  const PartMap map = c.part_map_of(entries, m);
  const auto* s = first_with_role(entries, 0);
  // The alto's pitch is both a limit and one of the two clash partners, so without it there is
  // nothing to measure against.
  if (!s || !map[1]) return;
  const double alto = *map[1];
  const double sp = c.entry_pitch(*s);
  if (!is_severe_clash(sp, m) && !is_severe_clash(sp, alto)) return;
  const auto range = c.get_bounded_range_for_info_at_position(*s, map, m);
  if (!range) return;
  ListArgs a = c.list_args_for(*s, m);
  a.allowed_pitch_classes = t;
  // The search begins one above the alto, so the repair cannot cross the two parts: over an alto
  // at 67 it starts at 68 or higher.
  a.min_pitch = std::max(alto + 1, range->floor);
  a.max_pitch = range->ceiling;
  a.role = 0;
  for (const auto& q : c.list_candidate_pitches(a))
    if (!is_severe_clash(q.pitch, m) && !is_severe_clash(q.pitch, alto)) {
      c.set_entry_pitch(*s, q.pitch);
      return;
    }
}

// A clash alone is not enough: melody_blocks must also hold for the class the low part sounds. The
// first candidate that leaves none of five counts worse is taken.
void run_tenor_melody_bass_clash_repair(Ctx& c) {
  // Moves the bass part off a clash with the melody that the melody blocks.
  const Role r = c.role_below_melody;
  for (std::size_t i = 0; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    if (t.empty() || !c.complete(entries)) continue;
    const auto* b = first_with_role(entries, r);
    if (!b) continue;
    const double bp = c.entry_pitch(*b);
    const double m = c.melody_pitch(i);
    if (!is_severe_clash(bp, m)) continue;
    const auto third = c.third_pitch_class(i);
    if (!melody_blocks(t, m, pc(bp), third)) continue;
    const PartMap map = c.part_map_of(entries, m);
    const auto range = c.get_bounded_range_for_info_at_position(*b, map, m);
    if (!range) continue;
    // The neighbours are read again at each position, since the previous one may have been changed
    // a turn earlier in this very loop.
    const auto prev = i > 0 ? complete_map(c, i - 1) : std::nullopt;
    const auto next = i + 1 < c.n() ? complete_map(c, i + 1) : std::nullopt;
    // Five separate counts: overlaps with the previous and next vertical, parallel perfects with
    // both, and missing chord tones. At the last position the two counts towards the next vertical
    // are 0 for every trial, so they decide nothing.
    const auto counts = [&](const PartMap& x) {
      return std::array<double, 5>{
          count_voice_overlap_transition(prev, x), next ? count_voice_overlap_transition(x, *next) : 0,
          count_parallel_perfect_transition(prev, x), next ? count_parallel_perfect_transition(x, *next) : 0,
          count_missing_chord_tones(x, t, m, third, c.three_voices_two_above,
                                    c.soprano_all_below_or_tenor_three_voice_split)};
    };
    const auto reference = counts(map);
    const auto covered = c.coverage_pcs(entries, t, m, b->voice);
    ListArgs a = c.list_args_for(*b, m);
    a.allowed_pitch_classes = t;
    std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = build_coverage_preference_pitch_classes(
        t, covered, m, third, c.three_voices_two_above, c.soprano_all_below_or_tenor_three_voice_split);
    a.min_pitch = range->floor;
    // The ceiling is kept under the melody, whatever the range allows, as this part belongs below
    // it.
    a.max_pitch = std::min(m - 1, range->ceiling);
    a.role = r;
    for (const auto& q : c.list_candidate_pitches(a)) {
      if (is_severe_clash(q.pitch, m)) continue;
      const PartMap trial = with_role(map, r, q.pitch);
      if (count_crossings(trial)) continue;
      const auto k = counts(trial);
      bool ok = true;
      // Every count must hold by itself, so a gain in one cannot pay for a loss in another.
      // Against a reference of 1, 0, 0, 0, 1 a trial with 0, 0, 1, 0, 0 is refused for its new
      // parallel, although its sum is lower.
      for (std::size_t j = 0; j < k.size(); ++j) ok = ok && k[j] <= reference[j];
      if (!ok) continue;
      if (q.pitch != bp) c.set_entry_pitch(*b, q.pitch);
      break;
    }
  }
}

// The earlier note of the pair is changed, not the later one, so the step into that note has to be
// protected as well. Both neighbouring transitions are therefore counted before and after.
void run_inner_melody_upper_parallel_walks(Ctx& c) {
  // Re-chooses the previous note of the part above an inner melody moving in parallel perfects with it.
  const Role u = c.role_above_melody;
  repeat_walks(3, [&] {
    if (c.n() < 2) return false;
    bool changed = false;
    for (std::size_t i = 1; i < c.n(); ++i) {
      const std::size_t p = i - 1;
      const auto& tp = c.triad(p);
      if (tp.empty()) continue;
      const Entries ep = c.build_voice_notes_at_position(p);
      const Entries ei = c.build_voice_notes_at_position(i);
      if (!c.complete(ep) || !c.complete(ei)) continue;
      const auto* f = first_with_role(ep, u);
      const auto* e = first_with_role(ei, u);
      if (!f || !e) continue;
      const double a = c.entry_pitch(*f);
      if (!parallel_with_melody(c, p, i, a, c.entry_pitch(*e))) continue;
      const double mp = c.melody_pitch(p);
      const PartMap map_p = c.part_map_of(ep, mp);
      const PartMap map_i = c.part_map_of(ei, c.melody_pitch(i));
      // The vertical before p exists only from i = 2 on. The test also keeps p - 1 from wrapping
      // round, as the index is unsigned.
      const auto map_q = i >= 2 ? complete_map(c, p - 1) : std::nullopt;
      const auto range = c.get_bounded_range_for_info_at_position(*f, map_p, mp);
      if (!range) continue;
      // The earlier note may not lie under the melody's coming pitch, or the melody would overlap
      // it; meeting it exactly is allowed.
      const double lower = std::max(c.melody_pitch(i), range->floor);
      if (lower > range->ceiling) continue;
      const auto third = c.third_pitch_class(p);
      // These five values describe the state before the change and are the yardstick for every
      // candidate below.
      const double overlaps = count_voice_overlap_transition(map_p, map_i);
      const double parallels = count_parallel_perfect_transition(map_p, map_i);
      const double overlaps_before = count_voice_overlap_transition(map_q, map_p);
      const double parallels_before = count_parallel_perfect_transition(map_q, map_p);
      const double missing = count_missing_chord_tones(map_p, tp, mp, third, c.three_voices_two_above, false);
      ListArgs args = c.list_args_for(*f, mp);
      args.allowed_pitch_classes = c.expand_repair_pitch_classes(tp);
      args.min_pitch = lower;
      args.max_pitch = range->ceiling;
      args.role = u;
      for (const auto& q : c.list_candidate_pitches(args)) {
        if (perfect_with(q.pitch, mp)) continue;
        const PartMap trial = with_role(map_p, u, q.pitch);
        // A candidate has to lower the parallels into position i strictly, while the other
        // transition counts may not rise. Coverage has some slack: with no tone missing before,
        // one may go missing, but not two.
        if (count_crossings(trial) || count_voice_overlap_transition(trial, map_i) > overlaps ||
            !(count_parallel_perfect_transition(trial, map_i) < parallels) ||
            count_voice_overlap_transition(map_q, trial) > overlaps_before ||
            count_parallel_perfect_transition(map_q, trial) > parallels_before ||
            count_missing_chord_tones(trial, tp, mp, third, c.three_voices_two_above, false) > missing + 1)
          continue;
        // The flag rises only for a real change, so that a walk which settles on the same pitch
        // does not ask for another one.
        if (q.pitch != a) {
          c.set_entry_pitch(*f, q.pitch);
          changed = true;
        }
        // The first candidate that passes ends the search, so the order of the list decides among
        // acceptable pitches.
        break;
      }
    }
    return changed;
  });
}

// The window repairs of the two-voice alto and the soprano-two-below layouts:
// where a part is off the triad, the first ranked voicing in which every part
// is a chord tone and that `accept` admits.
template <class Accept>
void run_chord_tone_window_repair(Ctx& c, Accept accept) {
  for (std::size_t i = 0; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    if (t.empty() || !c.complete(entries) || entries.empty()) continue;
    bool off = false;
    for (const auto& e : entries) off = off || !contains(t, pc(c.entry_pitch(e)));
    if (!off) continue;
    const double m = c.melody_pitch(i);
    const auto third = c.third_pitch_class(i);
    // The present voicing is put into the same form as the candidates, which lets accept compare
    // the two count by count.
    const auto k = c.build_window_pitch_combination(t, c.assignments_of(entries), m, 0, third);
    // i - 1 would wrap round at position 0 because the index is unsigned, hence the explicit test.
    const auto prev = i > 0 ? c.optional_window_part_pitches(i - 1) : std::nullopt;
    const auto next = c.optional_window_part_pitches(i + 1);
    for (const auto& w : c.build_window_pitch_combinations(t, entries, m, third)) {
      if (!accept(w, k, prev, next)) continue;
      bool all_tones = true;
      for (const auto& e : entries) {
        // A part without an assignment makes the voicing fail, since a partial voicing would leave
        // that part's old pitch standing among new ones.
        const auto it = std::find_if(w.assignments.begin(), w.assignments.end(),
                                     [&](const auto& a) { return a.first == e.voice; });
        all_tones = all_tones && it != w.assignments.end() && contains(t, pc(it->second));
      }
      if (!all_tones) continue;
      c.apply_assignments(entries, w.assignments);
      break;
    }
  }
}

// Each neighbour is judged by itself, so fewer overlaps with the previous vertical do not excuse
// more with the next. A missing neighbour sets no condition. With parallels false, only overlaps
// are compared.
bool no_worse_motion(const std::optional<PartMap>& prev, const std::optional<PartMap>& next, const PartMap& k,
                     const PartMap& w, bool parallels) {
  if (prev && count_voice_overlap_transition(prev, w) > count_voice_overlap_transition(prev, k)) return false;
  if (next && count_voice_overlap_transition(w, *next) > count_voice_overlap_transition(k, *next)) return false;
  if (!parallels) return true;
  if (prev && count_parallel_perfect_transition(prev, w) > count_parallel_perfect_transition(prev, k)) return false;
  if (next && count_parallel_perfect_transition(w, *next) > count_parallel_perfect_transition(k, *next)) return false;
  return true;
}

void run_alto_two_voice_chord_tone_window_repair(Ctx& c) {
  run_chord_tone_window_repair(c, [](const WindowPitchCombination& w, const WindowPitchCombination& k,
                                     const std::optional<PartMap>& prev, const std::optional<PartMap>& next) {
    // Clashes, spacing, perfect intervals with the melody and motion, parallels included, may not
    // get worse. Missing chord tones are not compared, so a voicing may pass although it covers
    // fewer of them.
    return w.melody_clashes <= k.melody_clashes && w.spacing_breaches <= k.spacing_breaches &&
           w.melody_perfect <= k.melody_perfect && no_worse_motion(prev, next, k.part_pitches, w.part_pitches, true);
  });
}

void run_soprano_two_below_chord_tone_window_repair(Ctx& c) {
  run_chord_tone_window_repair(c, [](const WindowPitchCombination& w, const WindowPitchCombination& k,
                                     const std::optional<PartMap>& prev, const std::optional<PartMap>& next) {
    // Here coverage is protected along with melody clashes and overlaps. Spacing, perfect
    // intervals with the melody and parallel perfects are left out of the comparison.
    return w.missing_chord_tones <= k.missing_chord_tones && w.melody_clashes <= k.melody_clashes &&
           no_worse_motion(prev, next, k.part_pitches, w.part_pitches, false);
  });
}

// Builds a short ranked list of pitches for each part, combines the lists, and applies the first
// combination that has fewer missing tones and is no worse in any other count. Positions that
// already cover the chord are skipped.
void run_soprano_all_below_coverage_window_repair(Ctx& c) {
  // Sounds a missing chord tone with short candidate lists of its own, without new faults.
  for (std::size_t i = 0; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    if (t.empty() || !c.complete(entries)) continue;
    const double m = c.melody_pitch(i);
    const auto third = c.third_pitch_class(i);
    const auto k = c.build_window_pitch_combination(t, c.assignments_of(entries), m, 0, third);
    if (k.missing_chord_tones == 0) continue;
    const auto prev = i > 0 ? complete_map(c, i - 1) : std::nullopt;
    const auto next = i + 1 < c.n() ? complete_map(c, i + 1) : std::nullopt;
    Entries sorted = entries;
    // The lists are filled in this sorted order and passed on together with it, so the two must
    // stay in step.
    sort_by_voice(sorted);
    PartCandidates lists;
    for (const auto& e : sorted) {
      const double x = c.entry_pitch(e);
      const auto [previous, following] = c.get_adjacent_voice_pitches(e.voice, e.note);
      const double floor = c.part_floor(e.voice, e.below, m);
      const double ceiling = c.part_ceiling(e.voice, e.below);
      // The part's present octave is the centre, and each class is tried two octaves either way.
      // For a pitch of 64 the octave is 5, and class 7 yields 43, 55, 67, 79 and 91.
      const double o = std::floor(x / 12);
      std::vector<double> raw;
      for (const double cls : t)
        for (int j = -2; j <= 2; ++j) {
          const double p = (o + j) * 12 + cls;
          if (!contains(raw, p)) raw.push_back(p);
        }
      const auto targets = role_gap_targets_for_satb(c.melody_role, e.role);
      Candidates kept;
      for (const double p : raw) {
        // Besides the part's own limits, a pitch has to lie more than 2 below the melody: under a
        // melody of 72, whole pitches go up to 69 at most.
        if (p < floor || p > ceiling || !(p < m - 2) || is_severe_clash(p, m)) continue;
        const double pm = previous ? 0.4 * std::fabs(p - *previous) : 0.0;
        const double nm = following ? 0.4 * std::fabs(p - *following) : 0.0;
        // Distance from the wanted gap dominates with a weight of 20, followed by the move itself
        // and 0.4 of each leap to the neighbouring notes. A gap distance of 1, a move of 3 and
        // leaps of 5 and 10 give 20 + 3 + 2 + 4 = 29. A missing neighbour adds nothing.
        kept.push_back({p, 20 * gap_target_distance(p, m, targets) + ((std::fabs(p - x) + pm) + nm)});
      }
      std::stable_sort(kept.begin(), kept.end(), [](const PitchCandidate& a, const PitchCandidate& b) {
        if (a.score != b.score) return a.score < b.score;
        return a.pitch < b.pitch;
      });
      // The cut keeps the number of combinations in check: ten pitches for each of three parts
      // make 1000 at most.
      if (kept.size() > 10) kept.resize(10);
      lists.emplace_back(e.voice, std::move(kept));
    }
    Combinations out;
    Assignments current;
    c.tsatvctcs_recurse(0, sorted, lists, 0, m, third, current, t, out);
    sort_window_combinations(out);
    for (const auto& w : out) {
      // Only a strict gain in coverage justifies a change, and it may not be bought with more
      // clashes, breaches or perfect intervals.
      if (w.melody_clashes > k.melody_clashes || w.spacing_breaches > k.spacing_breaches ||
          w.melody_perfect > k.melody_perfect || !(w.missing_chord_tones < k.missing_chord_tones))
        continue;
      bool ok = true;
      for (const auto& e : entries) {
        const auto it = std::find_if(w.assignments.begin(), w.assignments.end(),
                                     [&](const auto& a) { return a.first == e.voice; });
        // The finished voicing is checked part by part: each needs an assignment, more than 2 away
        // from the melody and on a chord tone.
        ok = ok && it != w.assignments.end() && std::fabs(it->second - m) > 2 && contains(t, pc(it->second));
      }
      if (!ok || !no_worse_motion(prev, next, k.part_pitches, w.part_pitches, true)) continue;
      c.apply_assignments(entries, w.assignments);
      break;
    }
  }
}

}  // namespace

// The order matters, as every step works on the notes the one before left behind. Layout repairs
// stand between general sweeps, and several sweeps appear more than once to tidy up after them. A
// Step value must stay paired with the member function it is passed with.
void run_closing_stretch(Ctx& c) {
  const std::size_t n = c.n();
  if ((c.alto_three_voice_split || c.alto_two_voice_split) && n >= 2) run_alto_melody_soprano_parallel_repair(c);
  if (c.alto_three_voice_split && n >= 3) run_alto_melody_soprano_overlap_repair(c);
  c.sweep(Ctx::Step::tenor_bass_parallel_clamp, &Ctx::run_absolute_terminal_tenor_bass_parallel_clamp);
  if ((c.tenor_three_voice_split || c.tenor_two_voice_split) && c.role_below_melody != kNoRole)
    run_tenor_melody_bass_overlap_walks(c);
  if (c.tenor_three_voice_split || c.tenor_two_above) run_tenor_melody_final_soprano_clash_repair(c);
  if (c.tenor_three_voice_split && c.role_below_melody != kNoRole) run_tenor_melody_bass_clash_repair(c);
  // The same clamp as before the tenor repairs, run again because those may have moved the lowest
  // part.
  c.sweep(Ctx::Step::tenor_bass_parallel_clamp, &Ctx::run_absolute_terminal_tenor_bass_parallel_clamp);
  c.sweep(Ctx::Step::tenor_split_parallel_sweep, &Ctx::run_absolute_terminal_tenor_split_parallel_sweep);
  c.sweep(Ctx::Step::overlap_sweep, &Ctx::run_terminal_adjacent_voice_overlap_sweep);
  c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
  if (c.alto_two_voice_split) run_alto_two_voice_chord_tone_window_repair(c);
  if (c.soprano_two_below) run_soprano_two_below_chord_tone_window_repair(c);
  if (c.soprano_all_below) run_soprano_all_below_coverage_window_repair(c);
  c.sweep(Ctx::Step::soprano_all_below_overlap_clamp, &Ctx::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp);
  c.sweep(Ctx::Step::melody_competition_sweep, &Ctx::run_absolute_terminal_melody_competition_sweep);
  c.sweep(Ctx::Step::inner_role_overlap_clamp, &Ctx::run_terminal_inner_role_upper_melody_overlap_clamp);
  // The walks apply only when the melody is in role 1 or 2 and has a part above it. The clamp runs
  // on both sides of them because they rewrite notes of that upper part.
  if ((c.melody_role == 1 || c.melody_role == 2) && c.role_above_melody != kNoRole)
    run_inner_melody_upper_parallel_walks(c);
  c.sweep(Ctx::Step::inner_role_overlap_clamp, &Ctx::run_terminal_inner_role_upper_melody_overlap_clamp);
  if (c.alto_three_voice_split && n >= 2) run_alto_three_voice_parallel_passes(c);
  // The passes just before can shift notes again, so overlaps and upper spacing are swept once
  // more, in that order.
  c.sweep(Ctx::Step::overlap_sweep, &Ctx::run_terminal_adjacent_voice_overlap_sweep);
  c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
  if (c.soprano_two_below) {
    c.sweep(Ctx::Step::soprano_below_clamp, &Ctx::run_terminal_soprano_below_transition_clamp);
    // Spacing is swept on both sides of the overlap sweep, as moving a note away from an overlap
    // can widen a gap between parts.
    c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
    c.sweep(Ctx::Step::overlap_sweep, &Ctx::run_terminal_adjacent_voice_overlap_sweep);
    c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
  }
  c.sweep(Ctx::Step::soprano_all_below_overlap_clamp, &Ctx::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
