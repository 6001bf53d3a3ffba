// The closing overlap and upper-spacing sweeps: role-adjacent parts that
// overlap across a transition are re-chosen one note at a time (a soprano
// over two parts may re-voice the whole position), and every position gets
// its spacing and same-side order repairs once more.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

using Transition = TransitionFacts;

// The first candidate of a list over [low, high] with no preferred or avoided classes.
std::optional<double> first_candidate(const Ctx& c, const VoiceNoteEntry& e, std::span<const double> triad,
                                      double anchor, double low, double high, Role role) {
  // The front of the list is taken as it stands, so the choice rests wholly on the order
  // window_candidates gives.
  const Candidates list = c.window_candidates(e, triad, anchor, low, high, role);
  if (list.empty()) return std::nullopt;
  return list.front().pitch;
}

// Writes a new pitch that differs from the present one; false otherwise.
bool write_new(Ctx& c, const VoiceNoteEntry& e, const std::optional<double>& pitch) {
  // The unchanged case must give false: callers turn true into the sweep's changed flag, and
  // rewriting the same pitch would cost another pass for nothing.
  if (!pitch || *pitch == c.entry_pitch(e)) return false;
  c.set_entry_pitch(e, *pitch);
  return true;
}

// Matches by voice, not by list order. An entry whose voice has no assignment keeps its pitch.
void write_combination(Ctx& c, const Entries& entries, const Assignments& assignments) {
  for (const auto& e : entries)
    for (const auto& [v, p] : assignments)
      if (v == e.voice) {
        c.set_entry_pitch(e, p);
        break;
      }
}

// Works in two stages: the ready-made window combinations first, where the first acceptable one
// wins, then a budgeted search over wider candidate lists, where the cheapest wins. Both must
// lower the overlap count against the previous position. False means nothing was written:
// incomplete entries, no overlap to mend, or no result.
bool revoice_position(Ctx& c, const Transition& t) {
  const Entries entries = c.build_voice_notes_at_position(t.i);
  if (!c.complete(entries)) return false;
  const auto third = c.third_pitch_class(t.i);
  // The present voicing is only a yardstick for the counts. Its cost of 0 is never compared with a
  // candidate's.
  const auto present = c.build_window_pitch_combination(t.t1, c.assignments_of(entries), t.m1, 0, third);
  const double ov = count_voice_overlap_transition(t.p0, t.p1);
  if (ov == 0) return false;
  // No count may get worse than at present, except that one more melody perfect is accepted in
  // exchange for fewer overlaps.
  for (const auto& w : c.build_window_pitch_combinations(t.t1, entries, t.m1, third))
    if (w.missing_chord_tones <= present.missing_chord_tones && count_voice_overlap_transition(t.p0, w.part_pitches) < ov &&
        w.melody_clashes <= present.melody_clashes && w.spacing_breaches <= present.spacing_breaches &&
        w.melody_perfect <= present.melody_perfect + 1) {
      write_combination(c, entries, w.assignments);
      return true;
    }
  PartCandidates lists;
  for (const auto& e : entries) lists.emplace_back(e.voice, c.terminal_revoicing_candidates(e, t.t1, t.m1));
  // The recursion compares each entry with the one before it, so it needs them in voice order; the
  // original order is kept for writing.
  Entries sorted = entries;
  sort_by_voice(sorted);
  Assignments current;
  std::optional<WindowPitchCombination> best;
  std::uint64_t assignments = 0;
  c.tavos_recurse(0, sorted, lists, 0, t.m1, third, ov, current, t.t1, t.p0, present, best, assignments);
  if (!best) return false;
  write_combination(c, entries, best->assignments);
  return true;
}

// The lower part rises above the upper part's previous pitch. Returns true
// when the pair is done, false to go on with case B.
bool lower_above_previous_upper(Ctx& c, const Transition& t, Role up, Role lo, bool& changed) {
  // Example: the upper part was at 67 and the lower part now sings 69, so 69 > 67 and the pair
  // overlaps.
  if (!t.p0[up] || !t.p1[up] || !t.p1[lo] || !(*t.p1[lo] > *t.p0[up])) return false;
  const auto* lc = first_with_role(t.e1, lo);
  const auto* upp = first_with_role(t.e0, up);
  if (!lc) return false;
  const Guards guards = c.build_parallel_transition_guards_for_current_lower(lc->role, t.e0, t.e1);
  const auto targets = role_gap_targets_for_satb(c.melody_role, lc->role);
  const double u0 = *t.p0[up];
  const double u1 = *t.p1[up];
  // With the melody on top, only lower parts may give way. The single-note change is tried first,
  // as it disturbs least, then the whole position, then both positions of the transition.
  if (up == c.melody_role) {
    const auto r = c.choose_preferred_below_voice_pitch_against_upper(*lc, t.e1, t.t1, t.m1, u1, u0, targets, guards);
    // The new pitch may equal the melody's previous pitch, since touching is no overlap, but must
    // stay strictly under its present one.
    if (r && *r <= u0 && *r < u1 && write_new(c, *lc, r)) return changed = true;
    if (c.soprano_two_below && revoice_position(c, t)) return changed = true;
    if (c.apply_best_transition_pair_at_position(t.i, t.t0, t.m0, t.t1, t.m1)) return changed = true;
    return false;
  }
  if (!upp) return false;
  // The lower note has to clear both pitches of the upper part. With u0 = 64 and u1 = 67 the cap
  // is 64 and the limit passed on is 63.
  const double cap = std::min(u1, u0);
  const auto r = c.choose_preferred_below_voice_pitch_against_upper(*lc, t.e1, t.t1, t.m1, cap, cap - 1, targets, guards);
  if (r && *r < u0 && *r < u1 && write_new(c, *lc, r)) return changed = true;
  const auto range = c.get_bounded_range_for_info_at_position(*upp, t.p0, t.m0);
  if (!range) return false;
  // Second choice: lift the upper part's previous note over the lower part's present one. With the
  // lower part at 62, a previous melody of 72 and a range of 55 to 70, the window is 63 to 70.
  const double floor = std::max(*t.p1[lo] + 1, range->floor);
  const double ceiling = std::min(t.m0 - 1, range->ceiling);
  if (ceiling < floor) return false;
  for (const auto& q : c.window_candidates(*upp, t.t0, t.m0, floor, ceiling, upp->role))
    if (q.pitch > *t.p1[lo]) {
      if (write_new(c, *upp, q.pitch)) return changed = true;
      return false;
    }
  return false;
}

// The upper part falls below the lower part's previous pitch.
void upper_below_previous_lower(Ctx& c, const Transition& t, Role up, Role lo, bool& changed) {
  // Mirror case, tried only when the first one reports false. It first lowers the lower part's
  // previous note to the upper part's present pitch or below; failing that, it raises the upper
  // part's present note to at least the lower part's previous pitch. Equal pitches are accepted,
  // as the overlap count is strict.
  if (!t.p1[up] || !t.p0[lo] || !t.p1[lo] || !(*t.p0[lo] > *t.p1[up])) return;
  const auto* uc = first_with_role(t.e1, up);
  const auto* lp = first_with_role(t.e0, lo);
  if (!uc || !lp) return;
  if (const auto range = c.get_bounded_range_for_info_at_position(*lp, t.p0, t.m0)) {
    const double top = std::min(*t.p1[up], range->ceiling);
    if (!(top < range->floor)) {
      const auto q = first_candidate(c, *lp, t.t0, t.m0, range->floor, top, lo);
      if (q && *q <= top && write_new(c, *lp, q)) {
        changed = true;
        return;
      }
    }
  }
  const auto range = c.get_bounded_range_for_info_at_position(*uc, t.p1, t.m1);
  if (!range) return;
  // Example: a lower part previously at 62 and a range of 57 to 76 leave the window 62 to 76.
  const double floor = std::max(range->floor, *t.p0[lo]);
  if (floor > range->ceiling) return;
  const auto q = first_candidate(c, *uc, t.t1, t.m1, floor, range->ceiling, up);
  if (q && *q >= floor && write_new(c, *uc, q)) changed = true;
}

}  // namespace

// Gathers chord tones near the present pitch, the voice's neighbours in time and four distances
// under the melody, then scores them. The floor is widened to take in the present and adjacent
// pitches; the ceiling is not.
Candidates Ctx::terminal_revoicing_candidates(const VoiceNoteEntry& e, std::span<const double> triad,
                                              double m) const {
  const double present = entry_pitch(e);
  const auto [previous, next] = get_adjacent_voice_pitches(e.voice, e.note);
  double low = std::min(part_floor(e.voice, e.below, m), present);
  if (previous) low = std::min(low, *previous);
  if (next) low = std::min(low, *next);
  const double high = part_ceiling(e.voice, e.below);
  std::vector<double> refs{present};
  if (previous) refs.push_back(*previous);
  if (next) refs.push_back(*next);
  for (const double d : {4.0, 8.0, 12.0, 19.0}) refs.push_back(m - d);
  ScoreArgs s{previous, next, {}, {}, m, present, 0, e.below, e.role};
  Candidates out;
  for (const double t : triad) {
    const double k = pc(t);
    for (const double r : refs) {
      const double o = std::floor(r / 12);
      // With r = 60 and k = 4, o is 5 and y runs through 40, 52, 64, 76 and 88; under a melody of
      // 72 the last two drop out.
      for (int j = -2; j <= 2; ++j) {
        const double y = 12 * (o + j) + k;
        if (!(y < m) || y < low || y > high) continue;
        s.candidate_pitch = y;
        const double score = score_candidate_pitch(s);
        // Several references can reach the same pitch, which is kept once with its lowest score.
        auto it = std::find_if(out.begin(), out.end(), [y](const PitchCandidate& q) { return q.pitch == y; });
        if (it == out.end()) out.push_back({y, score});
        else if (score < it->score) it->score = score;
      }
    }
  }
  // Cheap candidates come first so that the budgeted search meets them early; the pitch breaks
  // ties to keep the order fixed.
  std::stable_sort(out.begin(), out.end(), [](const PitchCandidate& a, const PitchCandidate& b) {
    if (a.score != b.score) return a.score < b.score;
    return a.pitch < b.pitch;
  });
  return out;
}

// Depth-first search that gives one entry a pitch per level and judges the voicing once all have
// one. The budget counter and the best result are shared by reference across all branches, and
// current is restored before the next candidate is tried.
void Ctx::tavos_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                        double m, std::optional<double> third_pc, double overlaps, Assignments& current,
                        std::span<const double> triad, const PartMap& previous,
                        const WindowPitchCombination& present, std::optional<WindowPitchCombination>& best,
                        std::uint64_t& assignments) const {
  if (assignments >= kTerminalSearchBudget) return;
  if (depth == entries.size()) {
    ++assignments;
    WindowPitchCombination w = build_window_pitch_combination(triad, current, m, cost, third_pc);
    if (!(count_voice_overlap_transition(previous, w.part_pitches) < overlaps)) return;
    if (w.missing_chord_tones > present.missing_chord_tones || w.melody_clashes > present.melody_clashes ||
        w.spacing_breaches > present.spacing_breaches || w.melody_perfect > present.melody_perfect + 1)
      return;
    // Crossings are refused outright, even if the present voicing has some.
    if (count_crossings(w.part_pitches) > 0) return;
    // Strictly cheaper only, so the first found wins a tie.
    if (!best || w.base_cost < best->base_cost) best = std::move(w);
    return;
  }
  const auto& e = entries[depth];
  const auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == e.voice; });
  // A voice without candidates ends the branch, as no complete voicing can come of it.
  if (list == lists.end() || list->second.empty()) return;
  std::optional<double> above;
  if (depth > 0 && entries[depth - 1].below == e.below)
    for (const auto& [v, p] : current)
      if (v == entries[depth - 1].voice) above = p;
  for (const auto& q : list->second) {
    // On one side of the melody each voice must lie strictly under the voice before it, which
    // prunes branches before they use up budget.
    if (above && q.pitch >= *above) continue;
    current.emplace_back(e.voice, q.pitch);
    tavos_recurse(depth + 1, entries, lists, cost + q.score, m, third_pc, overlaps, current, triad, previous, present,
                  best, assignments);
    std::erase_if(current, [&](const auto& a) { return a.first == e.voice; });
    if (assignments >= kTerminalSearchBudget) return;
  }
}

// Every position: upper spacing, same-side order, upper spacing again.
void Ctx::run_terminal_upper_adjacent_spacing_sweep() {
  for (std::size_t p = 0; p < n(); ++p) {
    const auto& t = resolve_triad_pitch_classes_at_position(p);
    if (t.empty()) continue;
    const double m = melody_pitch(p);
    // The order repair can move notes after the first spacing repair, so spacing is run again
    // behind it.
    enforce_upper_adjacent_spacing_at_position(p, t, m);
    enforce_strict_same_side_ordering_at_position(p, t, m);
    enforce_upper_adjacent_spacing_at_position(p, t, m);
  }
}

// Up to three passes over the transitions: role-adjacent parts that overlap
// their neighbour's previous pitch are re-chosen.
void Ctx::run_terminal_adjacent_voice_overlap_sweep() {
  static constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {1, 2}, {2, 3}};
  // A pass without a change ends the sweep early; the fixed limit stops repairs that keep undoing
  // each other.
  for (int pass = 0; pass < 3; ++pass) {
    if (n() < 2) return;
    bool changed = false;
    for (std::size_t i = 1; i < n(); ++i) {
      Transition t = transition_facts(i);
      if (t.t0.empty() || t.t1.empty()) continue;
      if (!complete_transition_entries(i, t.e0, t.e1)) continue;
      // The maps are a snapshot for the whole transition: a note rewritten for one pair does not
      // show in them for the next pair.
      t.p0 = part_map_of(t.e0, t.m0);
      t.p1 = part_map_of(t.e1, t.m1);
      for (const auto& [up, lo] : kPairs)
        if (!lower_above_previous_upper(*this, t, up, lo, changed)) upper_below_previous_lower(*this, t, up, lo, changed);
    }
    if (!changed) return;
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
