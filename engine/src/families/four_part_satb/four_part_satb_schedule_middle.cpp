// The middle stretch of the schedule: same-side window repairs, the part
// below a soprano melody, the melody gap cap, inner-melody overlaps,
// semitone clashes, soprano role-pair overlaps and the late transition sweep,
// between terminal sweeps.

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Compares doubles exactly, so it suits values that come from the same source, such as the triad's
// own pitch classes, and not computed ones that carry rounding.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Snapshots of different length count as not different: only a pitch change among the same number
// of entries reports true.
bool snapshots_differ(const std::vector<double>& a, const std::vector<double>& b) { return a.size() == b.size() && a != b; }

double issues(const std::optional<PartMap>& previous, const PartMap& current) {
  return count_parallel_perfect_transition(previous, current) + count_voice_overlap_transition(previous, current);
}

// The current voicing of position i as a combination, when it is complete and usable.
std::optional<WindowPitchCombination> current_combination(Ctx& c, std::size_t i) {
  const auto& t = c.triad(i);
  const Entries entries = c.build_voice_notes_at_position(i);
  if (t.empty() || !c.complete(entries)) return std::nullopt;
  return c.build_window_pitch_combination(t, c.assignments_of(entries), c.melody_pitch(i), 0, c.third_pitch_class(i));
}

// Touches only positions whose parts on one side of the melody break strict ordering, and swaps in
// the cheapest whole voicing that restores it. The spent check sits at the head of the loop, so a
// position once started is always finished. A true result means a swap was applied, even if the
// follow-up passes then move the parts again.
bool run_same_side_window_walk(Ctx& c) {
  bool changed = false;
  for (std::size_t i = 0; i < c.n() && !work_count::request_spent(); ++i) {
    const auto& t = c.triad(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    if (t.empty() || !c.complete(entries)) continue;
    const double m = c.melody_pitch(i);
    const auto third = c.third_pitch_class(i);
    const auto c0 = c.build_window_pitch_combination(t, c.assignments_of(entries), m, 0, third);
    // Both neighbours are read afresh here, so prev already holds any repair this walk made at i -
    // 1. A neighbour that is incomplete or has no triad gives nullopt and adds no cost.
    const auto prev = i >= 1 ? current_combination(c, i - 1) : std::nullopt;
    const auto next = i + 1 < c.n() ? current_combination(c, i + 1) : std::nullopt;
    if (has_strict_same_side_ordering_for_pitches(entries, c0.assignments)) continue;
    // Points into list below, so list must stay alive and unmodified until the assignments are
    // applied.
    const WindowPitchCombination* best = nullptr;
    double best_cost = std::numeric_limits<double>::infinity();
    const auto list = c.build_window_pitch_combinations(t, entries, m, third);
    work_count::advance_passes(kSameSideVoicingWork * list.size());
    for (const auto& w : list) {
      if (same_window_pitch_combination_key(w, c0)) continue;
      if (!has_strict_same_side_ordering_for_pitches(entries, w.assignments)) continue;
      // Each count has its own ceiling taken from the current voicing, so restoring the order
      // can't be paid for with a new missing tone, clash, breach or perfect interval. Transition
      // issues are not gated here, only priced below.
      if (w.missing_chord_tones > c0.missing_chord_tones || w.melody_clashes > c0.melody_clashes ||
          w.spacing_breaches > c0.spacing_breaches || w.melody_perfect > c0.melody_perfect)
        continue;
      // One transition issue outweighs several faults inside the chord: a voicing with one issue
      // costs 5000 plus its base cost, while one with no issue but a missing tone and a spacing
      // breach costs 1000 + 250 = 1250 plus base, and wins if the bases are equal.
      double cost = 0;
      if (prev) cost += 5000 * issues(prev->part_pitches, w.part_pitches);
      if (next) cost += 5000 * issues(w.part_pitches, next->part_pitches);
      cost += 1000 * w.missing_chord_tones + 500 * w.melody_clashes + 250 * w.spacing_breaches +
              200 * w.melody_perfect + w.base_cost;
      // Strictly less, so on a tie the earlier candidate in the list stays.
      if (cost < best_cost) {
        best = &w;
        best_cost = cost;
      }
    }
    if (!best) continue;
    c.apply_assignments(entries, best->assignments);
    c.rerun(i), c.hard(i), c.order(i);
    // Transition passes take the index of the right-hand position: pair(i) covers i - 1 to i, and
    // pair(i + 1) below covers i to i + 1. Position i is rerun in both blocks because it belongs
    // to both transitions.
    if (i >= 1 && c.usable(i - 1))
      c.pair(i), c.rerun(i - 1), c.rerun(i), c.hard(i - 1), c.hard(i), c.overlap(i), c.order(i - 1), c.order(i);
    if (i + 1 < c.n() && c.usable(i + 1))
      c.pair(i + 1), c.rerun(i), c.rerun(i + 1), c.hard(i), c.hard(i + 1), c.overlap(i + 1), c.order(i),
          c.order(i + 1);
    changed = true;
  }
  return changed;
}

// Entries come back in voice order; the caller treats the front as the part next under the melody
// and each later one as lying beneath its predecessor.
Entries lower_list(Ctx& c, std::size_t i) {
  Entries out;
  for (const auto& e : c.build_voice_notes_at_position(i))
    if (e.below) out.push_back(e);
  sort_by_voice(out);
  return out;
}

// Looks ahead: the top part at p must lie strictly below the melody note at t, or the melody would
// drop onto or past it. The part at p is moved, never the melody, and the parts under it are then
// pushed down in turn.
bool run_soprano_below_part_transition_walk(Ctx& c) {
  if (c.n() < 2) return false;
  bool walk_changed = false;
  for (std::size_t t = 1; t < c.n(); ++t) {
    const std::size_t p = t - 1;
    const auto& tp = c.triad(p);
    if (tp.empty() || !c.usable(t)) continue;
    Entries lower = lower_list(c, p);
    if (lower.empty()) continue;
    // A reference into lower. The reassignment of lower further down invalidates it, so e must not
    // be used after that point.
    const auto& e = lower.front();
    const double present = c.entry_pitch(e);
    const double mt = c.melody_pitch(t);
    const double mp = c.melody_pitch(p);
    // Equality also needs a repair. If the melody falls from 72 to 67 and this part holds 67 or 69
    // at p, the new ceiling is 66.
    if (present < mt) continue;
    bool changed = false;
    auto q = c.choose_preferred_soprano_below_adjacent_pitch(e, lower, tp, mp, mt - 1);
    // Fallback when the preferred chooser finds nothing: takes the first listed triad tone between
    // the part's floor and mt - 1.
    if (!q) {
      ListArgs a = c.list_args_for(e, mp);
      a.allowed_pitch_classes = tp;
      a.min_pitch = c.part_floor(e.voice, e.below, mp);
      a.max_pitch = mt - 1;
      const auto list = c.list_candidate_pitches(a);
      if (!list.empty()) q = list.front().pitch;
    }
    if (q && *q < mt && *q != present) {
      c.set_entry_pitch(e, *q);
      changed = true;
    }
    if (lower.size() >= 2) {
      lower = lower_list(c, p);
      // Goes from top to bottom because U must be the pitch just written for the part above. With
      // U = 64 and L = 65 the lower part is sought at 63 or less; a part already strictly below
      // its upper neighbour is left alone.
      for (std::size_t k = 1; k < lower.size(); ++k) {
        const double U = c.entry_pitch(lower[k - 1]);
        const double L = c.entry_pitch(lower[k]);
        if (!(U <= L)) continue;
        const auto x = c.choose_preferred_below_voice_pitch_against_upper(
            lower[k], lower, tp, mp, U, U - 1, role_gap_targets_for_satb(c.melody_role, lower[k].role), std::nullopt);
        if (x && c.entry_pitch(lower[k - 1]) > *x && *x != c.entry_pitch(lower[k])) {
          c.set_entry_pitch(lower[k], *x);
          changed = true;
        }
      }
    }
    if (changed) {
      c.rerun(p), c.rerun(t), c.hard(p), c.hard(t), c.overlap(t), c.pair(t), c.order(p), c.order(t);
      walk_changed = true;
    }
  }
  return walk_changed;
}

// The cap pass returns nothing, so its effect is found by comparing snapshots taken around it. The
// comparison comes before the follow-up passes, which therefore don't influence the reported
// result.
bool run_melody_gap_cap_walk(Ctx& c) {
  bool changed = false;
  for (std::size_t i = 0; i < c.n(); ++i) {
    if (!c.usable(i)) continue;
    const auto before = c.snapshot(i);
    c.gapcap(i);
    if (!snapshots_differ(before, c.snapshot(i))) continue;
    c.rerun(i), c.hard(i), c.order(i);
    if (i >= 1 && c.usable(i - 1)) c.pair(i), c.overlap(i);
    changed = true;
  }
  return changed;
}

// Compares each part next to the melody with the melody note at the other end of the transition.
// The part above may not lie under that note, nor the part below over it; a unison passes. With a
// melody going from 60 to 65, a part above at 64 in p is re-chosen with 65 as its bound.
bool run_inner_melody_neighbour_overlap_walk(Ctx& c) {
  const Role a = c.role_above_melody;
  const Role b = c.role_below_melody;
  bool walk_changed = false;
  for (std::size_t t = 1; t < c.n(); ++t) {
    const std::size_t p = t - 1;
    const auto& tp = c.triad(p);
    const auto& tt = c.triad(t);
    if (tp.empty() || tt.empty()) continue;
    if (!c.complete(c.voice_notes_at_position(p)) || !c.complete(c.voice_notes_at_position(t))) continue;
    const double mp = c.melody_pitch(p);
    const double mt = c.melody_pitch(t);
    const auto checks = [&] {
      bool wrote = false;
      // Ignores an empty choice or an unchanged pitch, so wrote becomes true only when a stored
      // pitch really changes.
      const auto write = [&](const VoiceNoteEntry& e, std::optional<double> q) {
        if (q && *q != c.entry_pitch(e)) {
          c.set_entry_pitch(e, *q);
          wrote = true;
        }
      };
      {
        const Entries ep = c.build_voice_notes_at_position(p);
        if (const auto* e = first_with_role(ep, a); e && mt > c.entry_pitch(*e))
          write(*e, c.choose_preferred_adjacent_pitch(*e, ep, tp, mp, 12, mt, std::nullopt,
                                                      role_gap_targets_for_satb(c.melody_role, e->role), false));
      }
      {
        const Entries et = c.build_voice_notes_at_position(t);
        if (const auto* e = first_with_role(et, a); e && mp > c.entry_pitch(*e))
          write(*e, c.choose_preferred_adjacent_pitch(*e, et, tt, mt, 12, mp, std::nullopt,
                                                      role_gap_targets_for_satb(c.melody_role, e->role), false));
      }
      {
        // Entries are rebuilt in each block so that the choice sees what the earlier blocks wrote
        // at the same position.
        const Entries ep = c.build_voice_notes_at_position(p);
        if (const auto* e = first_with_role(ep, b); e && c.entry_pitch(*e) > mt)
          write(*e, c.choose_preferred_below_voice_pitch_against_upper(
                        *e, ep, tp, mp, mt + 1, mt, role_gap_targets_for_satb(c.melody_role, e->role), std::nullopt));
      }
      {
        const Entries et = c.build_voice_notes_at_position(t);
        if (const auto* e = first_with_role(et, b); e && c.entry_pitch(*e) > mp)
          write(*e, c.choose_preferred_below_voice_pitch_against_upper(
                        *e, et, tt, mt, mp + 1, mp, role_gap_targets_for_satb(c.melody_role, e->role), std::nullopt));
      }
      return wrote;
    };
    if (!checks()) continue;
    c.rerun(p), c.rerun(t), c.hard(p), c.hard(t), c.spacing(p), c.spacing(t), c.pair(t);
    // The passes above can move the parts back across the melody, so the four checks run again and
    // have the last word on this transition. Their result is not needed, as the first round
    // already wrote something.
    checks();
    walk_changed = true;
  }
  return walk_changed;
}

// Re-chooses single parts that stand a semitone from the melody in any octave. No follow-up passes
// run here; instead, each candidate is tested against the position's counts before it is accepted.
bool run_melody_semitone_clash_rechoice_walk(Ctx& c) {
  bool changed = false;
  for (std::size_t i = 0; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    if (t.empty() || !c.complete(entries)) continue;
    const double m = c.melody_pitch(i);
    const auto third = c.third_pitch_class(i);
    // The baseline stays fixed for the whole position while work changes. Several accepted moves
    // are thus each measured against the starting state, and small losses can't add up from one
    // part to the next.
    const PartMap m0 = c.part_map_of(entries, m);
    const double missing0 = count_missing_chord_tones(m0, t, m, third, c.three_voices_two_above,
                                                      c.soprano_all_below_or_tenor_three_voice_split);
    const int spacing0 = count_spacing_breaches(m0);
    const int perfect0 = melody_perfect_flag(m0, c.melody_role, m);
    std::optional<PartMap> mp;
    std::optional<PartMap> mn;
    if (i >= 1) {
      const Entries e = c.build_voice_notes_at_position(i - 1);
      if (c.complete(e)) mp = c.part_map_of(e, c.melody_pitch(i - 1));
    }
    if (i + 1 < c.n()) {
      const Entries e = c.build_voice_notes_at_position(i + 1);
      if (c.complete(e)) mn = c.part_map_of(e, c.melody_pitch(i + 1));
    }
    const double ov_prev = count_voice_overlap_transition(mp, m0);
    const double pp_prev = count_parallel_perfect_transition(mp, m0);
    const double ov_next = mn ? count_voice_overlap_transition(m0, *mn) : 0;
    const double pp_next = mn ? count_parallel_perfect_transition(m0, *mn) : 0;
    PartMap work = m0;
    for (const auto& e : entries) {
      const double p = c.entry_pitch(e);
      const Role r = e.role;
      const double k = interval_class(p, m);
      // Both 1 and 11 are tested so that the clash is found whichever note is the higher: against
      // a melody of 60, both 61 and 59 qualify.
      if (k != 1 && k != 11) continue;
      // Roles run from 0 at the top to 3 at the bottom, so r - 1 is the upper neighbour and the
      // guards keep the index inside the map. Reading from work picks up pitches already changed
      // in this loop.
      const std::optional<double> upper = r > 0 ? work[r - 1] : std::nullopt;
      const std::optional<double> lower = r < 3 ? work[r + 1] : std::nullopt;
      double lo = c.part_floor(e.voice, e.below, m);
      double hi = c.part_ceiling(e.voice, e.below);
      // Must come before the narrowing steps below, because it is the only one that raises hi;
      // placed later it could undo the limits set by the neighbours.
      if (c.melody_role == 0 && e.below && lower && r == c.role_below_melody) hi = std::max(hi, m - 1);
      // Keeps the part strictly above its lower neighbour, and for the two top roles within an
      // octave of it. With the lower at 55 and r = 1 the range is at most 56 to 67; an upper
      // neighbour at 66 then cuts it to 65.
      if (lower) {
        lo = std::max(lo, *lower + 1);
        if (r <= 1) hi = std::min(hi, *lower + 12);
      }
      if (upper) hi = std::min(hi, *upper - 1);
      if (lo > hi) continue;
      const auto coverage = c.coverage_pcs(entries, t, m, e.voice);
      ListArgs a = c.list_args_for(e, m);
      a.allowed_pitch_classes = t;
      // Sorts every triad tone into exactly one of the two lists, steering the choice towards
      // tones that coverage does not hold.
      for (const double x : t) (contains(coverage, x) ? a.avoided_pitch_classes : a.preferred_pitch_classes).push_back(x);
      if (e.below) hi = std::min(hi, m - 1);
      else lo = std::max(lo, m + 1);
      if (lo > hi) continue;
      a.min_pitch = lo;
      a.max_pitch = hi;
      Candidates kept;
      for (const auto& q : c.list_candidate_pitches(a)) {
        if (is_severe_clash(q.pitch, m)) continue;
        PartMap trial = work;
        trial[r] = q.pitch;
        if (count_crossings(trial) != 0) continue;
        if (count_spacing_breaches(trial) > spacing0 || melody_perfect_flag(trial, c.melody_role, m) > perfect0)
          continue;
        const double missing = count_missing_chord_tones(trial, t, m, third, c.three_voices_two_above, false);
        // Skipped for the two tenor layouts named here. Otherwise no additional tone may go
        // missing, except that an all-below soprano layout tolerates one: from missing0 = 0 it
        // accepts 1, where other layouts accept only 0.
        if (!c.tenor_two_above && !c.tenor_three_voice_split &&
            missing > missing0 + (c.soprano_all_below ? 1.0 : 0.0))
          continue;
        if (count_voice_overlap_transition(mp, trial) > ov_prev) continue;
        if (mn && count_voice_overlap_transition(trial, *mn) > ov_next) continue;
        if (count_parallel_perfect_transition(mp, trial) > pp_prev) continue;
        if (mn && count_parallel_perfect_transition(trial, *mn) > pp_next) continue;
        kept.push_back(q);
      }
      const auto targets = role_gap_targets_for_satb(c.melody_role, r);
      sort_by_gap_score_and_motion(kept, m, targets, p);
      if (kept.empty() || kept.front().pitch == p) continue;
      c.set_entry_pitch(e, kept.front().pitch);
      // Keeps work in step with the stored pitch; otherwise the next part would get its range and
      // crossing test from the old note.
      work[r] = kept.front().pitch;
      changed = true;
    }
  }
  return changed;
}

// Stops a lower part at t from rising above the pitch its upper neighbour held at t - 1. Same-side
// parts are sorted first at every position, so that the role pairs are compared in order.
void run_soprano_role_pair_overlap_repair(Ctx& c) {
  for (std::size_t i = 0; i < c.n(); ++i) c.sort_same_side_at_position(i);
  static constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {1, 2}, {2, 3}};
  for (std::size_t t = 1; t < c.n(); ++t) {
    const auto& tt = c.triad(t);
    if (tt.empty()) continue;
    const Entries ep = c.build_voice_notes_at_position(t - 1);
    const Entries et = c.build_voice_notes_at_position(t);
    if (!c.complete(ep) || !c.complete(et)) continue;
    bool marked = false;
    for (const auto& [u, l] : kPairs) {
      const auto* eu_prev = first_with_role(ep, u);
      const auto* eu = first_with_role(et, u);
      const auto* el = first_with_role(et, l);
      if (!eu_prev || !eu || !el || !el->below) continue;
      const double u_prev = c.entry_pitch(*eu_prev);
      if (!(c.entry_pitch(*el) > u_prev)) continue;
      // The new pitch must clear the upper part at both positions. With the upper going from 64 to
      // 67 and the lower now at 65, the limit is 64 and the search is capped at 63.
      const double limit = std::min(c.entry_pitch(*eu), u_prev);
      const auto q = c.choose_preferred_below_voice_pitch_against_upper(
          *el, et, tt, c.melody_pitch(t), limit, limit - 1, role_gap_targets_for_satb(c.melody_role, l), std::nullopt);
      if (q && c.entry_pitch(*eu_prev) > *q && c.entry_pitch(*eu) > *q) {
        c.set_entry_pitch(*el, *q);
        marked = true;
      }
    }
    // Sorted before the walk moves on, since this position is the left side of the next
    // transition.
    if (marked) c.sort_same_side_at_position(t);
  }
}

// Runs a fixed chain of passes on each usable transition and reports the net effect: if the passes
// cancel each other out, the transition counts as unchanged.
bool run_late_transition_hard_issue_walk(Ctx& c) {
  if (c.n() < 2) return false;
  bool changed = false;
  for (std::size_t t = 1; t < c.n(); ++t) {
    if (!c.usable(t - 1) || !c.usable(t)) continue;
    const auto a = c.snapshot(t - 1);
    const auto b = c.snapshot(t);
    c.thard(t), c.pair(t), c.overlap(t), c.melpp(t), c.currentpp(t), c.rerun(t - 1), c.rerun(t);
    // The reruns and spacing passes may move pitches after the first currentpp call, so it is
    // called once more at the end.
    c.spacing(t - 1), c.spacing(t), c.currentpp(t);
    if (snapshots_differ(a, c.snapshot(t - 1)) || snapshots_differ(b, c.snapshot(t))) changed = true;
  }
  return changed;
}

}  // namespace

// Order matters: walks that move parts are followed by clamps or sweeps that re-establish the
// limits those moves can disturb. The voice-count guards match what each walk needs, for example
// two voices before same-side ordering means anything.
void run_middle_stretch(Ctx& c) {
  const std::size_t v = c.voice_count();
  if (v >= 2) repeat_walks(3, [&] { return run_same_side_window_walk(c); });
  if (c.melody_role == 0 && v >= 1) repeat_walks(3, [&] { return run_soprano_below_part_transition_walk(c); });
  c.sweep(Ctx::Step::final_melody_clamp, &Ctx::run_absolute_final_melody_transition_clamp);
  c.sweep(Ctx::Step::soprano_below_clamp, &Ctx::run_terminal_soprano_below_transition_clamp);
  if (v >= 1) repeat_walks(3, [&] { return run_melody_gap_cap_walk(c); });
  // Repeated because the gap cap walk may have shifted parts since the first clamp.
  c.sweep(Ctx::Step::final_melody_clamp, &Ctx::run_absolute_final_melody_transition_clamp);
  if (v >= 1 && (c.melody_role == 1 || c.melody_role == 2) && c.n() >= 2)
    repeat_walks(3, [&] { return run_inner_melody_neighbour_overlap_walk(c); });
  c.sweep(Ctx::Step::soprano_below_clamp, &Ctx::run_terminal_soprano_below_transition_clamp);
  if (v >= 1) repeat_walks(2, [&] { return run_melody_semitone_clash_rechoice_walk(c); });
  if (c.melody_role == 0 && c.above_count == 0) run_soprano_role_pair_overlap_repair(c);
  c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
  c.sweep(Ctx::Step::overlap_sweep, &Ctx::run_terminal_adjacent_voice_overlap_sweep);
  if (v >= 2 && (c.alto_three_voice_split || c.tenor_two_voice_split || c.tenor_two_above || c.tenor_three_voice_split))
    repeat_walks(2, [&] { return run_late_transition_hard_issue_walk(c); });
  // The spacing and overlap sweeps run again because the late walk can change both ends of a
  // transition; they also run when that walk is skipped.
  c.sweep(Ctx::Step::upper_spacing_sweep, &Ctx::run_terminal_upper_adjacent_spacing_sweep);
  c.sweep(Ctx::Step::overlap_sweep, &Ctx::run_terminal_adjacent_voice_overlap_sweep);
  c.sweep(Ctx::Step::melody_competition_sweep, &Ctx::run_absolute_terminal_melody_competition_sweep);
  c.sweep(Ctx::Step::tenor_split_parallel_sweep, &Ctx::run_absolute_terminal_tenor_split_parallel_sweep);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
