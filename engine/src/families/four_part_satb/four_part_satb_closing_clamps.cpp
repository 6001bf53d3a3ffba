// Closing clamps of the layouts that need them: parts that crowd the melody,
// parallel perfects of the tenor split, the part above an inner melody
// overlapping it, and the alto over-reaching a soprano melody with all three
// parts below.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Two semitones exactly still count as crowding. A NaN pitch does not, since the comparison is
// then false.
bool competes(double pitch, double m) { return std::fabs(pitch - m) <= 2; }

// The map is taken by value, so a trial never alters the caller's map.
PartMap with_role(PartMap map, Role r, double pitch) {
  map[r] = pitch;
  return map;
}

// Adds up the faults on both sides of a position, with parallels and overlaps weighing the same. A
// change that removes one overlap but brings one parallel is thus no gain.
double transition_faults(const std::optional<PartMap>& before, const PartMap& x, const std::optional<PartMap>& after) {
  double n = count_parallel_perfect_transition(before, x) + count_voice_overlap_transition(before, x);
  if (after) n += count_parallel_perfect_transition(x, *after) + count_voice_overlap_transition(x, *after);
  return n;
}

// Matches by voice. An entry without an assignment keeps its pitch, and for a voice listed twice
// the first assignment counts.
void write_assignments(Ctx& c, const Entries& entries, const Assignments& assignments) {
  for (const auto& e : entries)
    for (const auto& [v, p] : assignments)
      if (v == e.voice) {
        c.set_entry_pitch(e, p);
        break;
      }
}

// Candidates come back cheapest first and strictly on the part's side of the melody, so callers
// can take the first one that passes their own tests.
Candidates scale_list(const Ctx& c, const VoiceNoteEntry& e, std::span<const double> triad, double m, double low,
                      double high, Role role) {
  return c.window_candidates(e, c.expand_repair_pitch_classes(triad), m, low, high, role);
}

// The window of a complete position, for the neighbours of a bass layout.
std::optional<PartMap> neighbour_window(Ctx& c, std::size_t j) {
  const auto& triad = c.resolve_triad_pitch_classes_at_position(j);
  if (triad.empty()) return std::nullopt;
  const Entries e = c.build_voice_notes_at_position(j);
  if (!c.complete(e)) return std::nullopt;
  return c.build_window_pitch_combination(triad, c.assignments_of(e), c.melody_pitch(j), 0, c.third_pitch_class(j))
      .part_pitches;
}

// A position past the end gives an empty result, so callers may ask for the one after the last.
std::optional<PartMap> complete_map(Ctx& c, std::size_t j) {
  if (j >= c.n()) return std::nullopt;
  const Entries e = c.build_voice_notes_at_position(j);
  if (!c.complete(e)) return std::nullopt;
  return c.part_map_of(e, c.melody_pitch(j));
}

// Octave spreads of class k around each reference.
void spread(std::vector<double>& out, double k, double r) {
  // Five octaves centred on the reference's own. A reference of 60 and a class of 4 give 40, 52,
  // 64, 76 and 88. Pitches repeat when references lie close together, and no range is applied
  // here.
  for (int d = -2; d <= 2; ++d) out.push_back((std::floor(r / 12) + d) * 12 + pc(k));
}

}  // namespace

// Parts within two semitones of the melody are moved off it, a whole
// position at a time where a soprano over two parts or a bass layout allows.
void Ctx::run_absolute_terminal_melody_competition_sweep() {
  const bool bass_layout = bass_two_above || bass_all_above;
  if (!(alto_three_voice_split || alto_two_voice_split || soprano_two_below || soprano_all_below || bass_layout) ||
      n() == 0)
    return;
  for (std::size_t i = 0; i < n(); ++i) {
    const double m = melody_pitch(i);
    const auto& triad = resolve_triad_pitch_classes_at_position(i);
    if (triad.empty()) continue;
    // Incomplete positions are dropped before the neighbours are built, since that building can
    // itself split notes.
    if (!complete(voice_notes_at_position(i))) continue;
    std::optional<PartMap> before;
    std::optional<PartMap> after;
    // Only the bass layouts weigh faults against the neighbours, so the other layouts leave both
    // maps empty. The earlier neighbour is read after its own turn in this loop and so shows its
    // new pitches.
    if (bass_layout) {
      if (i > 0) before = neighbour_window(*this, i - 1);
      if (i + 1 < n()) after = neighbour_window(*this, i + 1);
    }
    // Built after the neighbours, whose splits may shift this position's notes.
    const Entries e = build_voice_notes_at_position(i);
    // Tested again because the entries have been built anew since the first test.
    if (!complete(e)) continue;
    const auto third = third_pitch_class(i);
    const bool any_competes =
        std::any_of(e.begin(), e.end(), [&](const VoiceNoteEntry& x) { return competes(entry_pitch(x), m); });
    // First the whole position is re-voiced at once, which can succeed where a single part is
    // blocked by the others. The remaining layouts go straight to the part-by-part moves.
    if (any_competes && (soprano_two_below || bass_layout)) {
      const auto cur = build_window_pitch_combination(triad, assignments_of(e), m, 0, third);
      const double cur_faults = transition_faults(before, cur.part_pitches, after);
      bool applied = false;
      for (const auto& w : build_window_pitch_combinations(triad, e, m, third)) {
        // The first combination that passes is taken, so the order in which they arrive matters.
        // It must be free of melody clashes and may lack no more chord tones than the present
        // voicing.
        if (w.melody_clashes > 0 || w.missing_chord_tones > cur.missing_chord_tones) continue;
        // Each part must end up more than two semitones from the melody, or the position would
        // still be crowded. The negated form also refuses a NaN pitch.
        if (std::any_of(w.assignments.begin(), w.assignments.end(),
                        [&](const auto& a) { return !(std::fabs(a.second - m) > 2); }))
          continue;
        // Equal faults are accepted: in a bass layout, moving off the melody need not improve the
        // transitions, only not worsen them.
        if (!soprano_two_below && transition_faults(before, w.part_pitches, after) > cur_faults) continue;
        write_assignments(*this, e, w.assignments);
        applied = true;
        break;
      }
      // When no combination fits, control falls through to the part-by-part moves below.
      if (applied) continue;
    }
    for (const auto& x : e) {
      if (!competes(entry_pitch(x), m)) continue;
      // Taken anew for each part, because an earlier turn of this loop may have moved another one.
      const PartMap map = part_map_of(e, m);
      const auto range = get_bounded_range_for_info_at_position(x, map, m);
      if (!range) continue;
      double lo = range->floor;
      double hi = range->ceiling;
      // std::min would hand back a NaN ceiling given as its first argument, and a NaN bound limits
      // nothing, so that case is handled apart. With a melody of 60 and a ceiling of 62, a part
      // below may reach 57.
      if (x.below) hi = std::isnan(hi) ? m - 3 : std::min(hi, m - 3);
      else lo = std::max(lo, m + 3);
      if (lo > hi) continue;
      const double faults = transition_faults(before, map, after);
      Candidates kept;
      for (const auto& q : scale_list(*this, x, triad, m, lo, hi, x.role)) {
        if (!(std::fabs(q.pitch - m) > 2) || is_severe_clash(q.pitch, m)) continue;
        const PartMap trial = with_role(map, x.role, q.pitch);
        // The trial is measured against the faults before this part's move, so the moves of one
        // position cannot add up to a worse transition.
        if (bass_layout && transition_faults(before, trial, after) > faults) continue;
        if (count_crossings(trial) > 0) continue;
        kept.push_back(q);
      }
      // The list arrives in order of cost; this puts the role's wanted gaps from the melody first.
      // If no candidate survived, the part stays where it is.
      sort_gap_target_candidates(kept, m, role_gap_targets_for_satb(melody_role, x.role));
      if (!kept.empty()) set_entry_pitch(x, kept.front().pitch);
    }
  }
}

// Tenor melody with a part above: one part at the later position of a
// transition with parallel perfects moves to lower the transition's faults.
void Ctx::run_absolute_terminal_tenor_split_parallel_sweep() {
  // With fewer than two positions there is no transition to mend.
  if (!(tenor_two_voice_split || tenor_two_above || tenor_three_voice_split) || n() < 2) return;
  for (std::size_t i = 1; i < n(); ++i) {
    const double m1 = melody_pitch(i);
    const auto& t1 = resolve_triad_pitch_classes_at_position(i);
    if (t1.empty()) continue;
    Entries e0;
    Entries e1;
    if (!complete_transition_entries(i, e0, e1)) continue;
    const PartMap p0 = part_map_of(e0, melody_pitch(i - 1));
    const PartMap p1 = part_map_of(e1, m1);
    const double parallels = count_parallel_perfect_transition(p0, p1);
    // Overlaps alone do not start a repair here; they only enter the sum that a trial has to beat.
    if (parallels == 0) continue;
    // Because overlaps are counted along, a parallel cannot be traded for an overlap. With one
    // parallel and no overlap a trial must reach zero; with one of each, a sum of 1 is enough.
    const double old = parallels + count_voice_overlap_transition(p0, p1);
    Entries order = e1;
    // Parts with the higher role number are tried first. Sorting a copy leaves the entries in
    // their built order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.role > b.role; });
    bool done = false;
    for (const auto& e : order) {
      const auto range = get_bounded_range_for_info_at_position(e, p1, m1);
      if (!range) continue;
      for (const auto& q : scale_list(*this, e, t1, m1, range->floor, range->ceiling, e.role)) {
        const PartMap trial = with_role(p1, e.role, q.pitch);
        if (count_crossings(trial) > 0) continue;
        if (!(count_parallel_perfect_transition(p0, trial) + count_voice_overlap_transition(p0, trial) < old)) continue;
        if (is_severe_clash(q.pitch, m1)) continue;
        // Only the later position is written, and at most one part of it. The next turn reads this
        // position as its earlier side and so starts from the new pitch.
        set_entry_pitch(e, q.pitch);
        done = true;
        break;
      }
      if (done) break;
    }
  }
}

// Alto or tenor melody: the part directly above it is raised where the
// melody passes that part's neighbouring pitch across a transition.
void Ctx::run_terminal_inner_role_upper_melody_overlap_clamp() {
  // Needs a melody in an inner role and a part directly above it; otherwise there is nothing to
  // raise.
  if (voices.empty() || (melody_role != 1 && melody_role != 2) || role_above_melody == kNoRole) return;
  const auto missing = [&](const PartMap& x, std::span<const double> triad, double m, std::size_t j, bool second) {
    return count_missing_chord_tones(x, triad, m, third_pitch_class(j), three_voices_two_above,
                                     second && soprano_all_below_or_tenor_three_voice_split);
  };
  // A raised pitch alters the transitions on both sides, so the piece is gone through again, at
  // most three times, until a pass changes nothing.
  for (int pass = 0; pass < 3; ++pass) {
    if (n() < 2) return;
    bool changed = false;
    for (std::size_t i = 1; i < n(); ++i) {
      const double m0 = melody_pitch(i - 1);
      const double m1 = melody_pitch(i);
      const auto& t0 = resolve_triad_pitch_classes_at_position(i - 1);
      const auto& t1 = resolve_triad_pitch_classes_at_position(i);
      if (t0.empty() || t1.empty()) continue;
      // The earlier position is built first, so that its splits cannot shift
      // the later entries' notes.
      const std::optional<PartMap> pm = i >= 2 ? complete_map(*this, i - 2) : std::nullopt;
      Entries e0;
      Entries e1;
      if (!complete_transition_entries(i, e0, e1)) continue;
      const auto* u0 = first_with_role(e0, role_above_melody);
      const PartMap p1 = part_map_of(e1, m1);
      const PartMap p0 = part_map_of(e0, m0);
      const double ov = count_voice_overlap_transition(p0, p1);
      if (ov == 0) continue;
      // First case, a rising melody: it goes from 60 to 65 while the part above was at 64. The
      // part's earlier note is raised to at least the melody's new pitch.
      if (u0 && m1 > entry_pitch(*u0)) {
        const double ov_prev = count_voice_overlap_transition(pm, p0);
        const double par_prev = count_parallel_perfect_transition(pm, p0);
        const double missing0 = missing(p0, t0, m0, i - 1, true);
        const int clashes0 = count_melody_clashes(p0, melody_role, m0);
        const int spacing0 = count_spacing_breaches(p0);
        if (const auto range = get_bounded_range_for_info_at_position(*u0, p0, m0)) {
          // std::max would return a NaN floor given as its first argument, which would leave the
          // window open downwards, so the melody's pitch then serves alone.
          const double low = std::isnan(range->floor) ? m1 : std::max(range->floor, m1);
          for (const auto& q : scale_list(*this, *u0, t0, m0, low, range->ceiling, u0->role)) {
            const PartMap x = with_role(p0, u0->role, q.pitch);
            // The overlap across this transition must shrink. In return, one more parallel from
            // the position before and one more missing chord tone are tolerated, but no new
            // overlap there, no crossing, and no more clashes or spacing breaches.
            if (count_crossings(x) || !(count_voice_overlap_transition(x, p1) < ov) ||
                count_voice_overlap_transition(pm, x) > ov_prev ||
                count_parallel_perfect_transition(pm, x) > par_prev + 1 ||
                missing(x, t0, m0, i - 1, false) > missing0 + 1 || count_melody_clashes(x, melody_role, m0) > clashes0 ||
                count_spacing_breaches(x) > spacing0)
              continue;
            if (q.pitch != entry_pitch(*u0)) {
              set_entry_pitch(*u0, q.pitch);
              changed = true;
            }
            break;
          }
        }
      }
      const auto* u1 = first_with_role(e1, role_above_melody);
      // Second case, a falling melody: it goes from 67 to 60 while the part above now sits at 64.
      // The part's later note is raised to at least the melody's old pitch.
      if (!u1 || !(m0 > entry_pitch(*u1))) continue;
      // Read again, since the first case may just have raised a note of the earlier position. If
      // that already cleared the overlap, the count below is zero and the later note stays.
      const PartMap q0 = part_map_of(build_voice_notes_at_position(i - 1), m0);
      const double ov1 = count_voice_overlap_transition(q0, p1);
      if (ov1 == 0) continue;
      // At the last position an empty map stands for the following one.
      const PartMap pn = complete_map(*this, i + 1).value_or(PartMap{});
      const auto range = get_bounded_range_for_info_at_position(*u1, p1, m1);
      if (!range) continue;
      const double ov_next = count_voice_overlap_transition(p1, pn);
      const double par_t = count_parallel_perfect_transition(q0, p1);
      const double par_next = count_parallel_perfect_transition(p1, pn);
      const double missing1 = missing(p1, t1, m1, i, true);
      const int clashes1 = count_melody_clashes(p1, melody_role, m1);
      const int spacing1 = count_spacing_breaches(p1);
      for (const auto& q : scale_list(*this, *u1, t1, m1, std::max(range->floor, m0), range->ceiling,
                                      role_above_melody)) {
        const PartMap x = with_role(p1, u1->role, q.pitch);
        // Stricter than the first case on parallels: none may be added on either side. One more
        // missing chord tone is still accepted.
        if (count_crossings(x) || !(count_voice_overlap_transition(q0, x) < ov1) ||
            count_voice_overlap_transition(x, pn) > ov_next || count_parallel_perfect_transition(q0, x) > par_t ||
            count_parallel_perfect_transition(x, pn) > par_next || missing(x, t1, m1, i, false) > missing1 + 1 ||
            count_melody_clashes(x, melody_role, m1) > clashes1 || count_spacing_breaches(x) > spacing1)
          continue;
        if (q.pitch != entry_pitch(*u1)) {
          set_entry_pitch(*u1, q.pitch);
          changed = true;
        }
        break;
      }
    }
    if (!changed) return;
  }
}

// Depth-first search over one pitch per part: each level fixes the part at its depth and adds the
// pitch's score to the cost, and a full set is turned into a combination and stored. Current must
// be empty at the first call and is restored on the way back, unless a list runs out of choices,
// in which case nothing is stored for that branch.
void Ctx::rwapo_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost, double m,
                        std::optional<double> third_pc, Assignments& current, std::span<const double> triad,
                        Combinations& out, std::uint64_t& assignments) const {
  if (assignments >= kTerminalSearchBudget) return;
  if (depth == entries.size()) {
    // Only full sets count towards the budget, not the partial ones refused on the way.
    ++assignments;
    out.push_back(build_window_pitch_combination(triad, current, m, cost, third_pc));
    return;
  }
  const auto& e = entries[depth];
  const auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == e.voice; });
  // A part without candidates ends the branch, so one empty list means no combinations at all.
  if (list == lists.end() || list->second.empty()) return;
  for (const auto& q : list->second) {
    bool ordered = true;
    // Parts on the same side must keep strictly to their order: each later entry lies lower below
    // the melody and higher above it. This holds only if the caller has sorted the entries by
    // voice.
    for (std::size_t k = 0; k < depth && ordered; ++k) {
      if (entries[k].below != e.below) continue;
      for (const auto& [v, p] : current)
        if (v == entries[k].voice && (e.below ? !(q.pitch < p) : !(q.pitch > p))) ordered = false;
    }
    if (!ordered) continue;
    current.emplace_back(e.voice, q.pitch);
    rwapo_recurse(depth + 1, entries, lists, cost + q.score, m, third_pc, current, triad, out, assignments);
    // Takes this part's pitch out again, so the next candidate starts from the same partial set.
    std::erase_if(current, [&](const auto& a) { return a.first == e.voice; });
    if (assignments >= kTerminalSearchBudget) return;
  }
}

// Soprano over three parts: an alto above the melody's previous pitch is
// lowered under both melody notes, and the next one or two positions are
// re-voiced where the change leaves them overlapping.
void Ctx::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp() {
  if (!soprano_all_below || role_below_melody == kNoRole) return;
  for (int pass = 0; pass < 2; ++pass) {
    if (n() < 2) return;
    bool changed = false;
    for (std::size_t i = 1; i < n(); ++i) {
      const double m0 = melody_pitch(i - 1);
      const double m1 = melody_pitch(i);
      const auto& t1 = resolve_triad_pitch_classes_at_position(i);
      if (t1.empty()) continue;
      Entries e0;
      Entries e1;
      if (!complete_transition_entries(i, e0, e1)) continue;
      const auto* a1 = first_with_role(e1, role_below_melody);
      // Only a part that now sits above the melody's previous pitch is of interest: the melody
      // goes from 64 to 72 and the alto is at 67 under the new note.
      if (!a1 || !a1->below || !(entry_pitch(*a1) > m0)) continue;
      const PartMap p0 = part_map_of(e0, m0);
      const PartMap p1 = part_map_of(e1, m1);
      const auto third = third_pitch_class(i);
      const auto cur1 = build_window_pitch_combination(t1, assignments_of(e1), m1, 0, third);
      const double ov = count_voice_overlap_transition(p0, p1);
      if (ov == 0) continue;
      const double par0 = count_parallel_perfect_transition(p0, p1);
      const auto pn = complete_map(*this, i + 1);
      const double par_next = pn ? count_parallel_perfect_transition(p1, *pn) : 0;
      // The alto must stay above the next part down. With that part at 55 the lowest choice is 56,
      // unless the alto's own floor is higher. The part in slot 3 is consulted only when slot 2 is
      // empty.
      double lowest = part_floor(a1->voice, a1->below, m1);
      if (p1[2]) lowest = std::max(lowest, *p1[2] + 1);
      else if (p1[3]) lowest = std::max(lowest, *p1[3] + 1);
      // Under both melody notes: at least a semitone below the present one and no higher than the
      // previous one. Melody notes of 64 and 72 give 64.
      const double highest = std::isnan(m0) ? m1 - 1 : std::min(m1 - 1, m0);
      if (lowest > highest) continue;
      std::vector<double> pitches;
      for (const double k : t1) {
        // The three reference points cover the melody's previous pitch, the alto's present pitch
        // and the octave under the melody. The limits are handed over with the pitches below.
        spread(pitches, k, m0);
        spread(pitches, k, entry_pitch(*a1));
        spread(pitches, k, m1 - 12);
      }
      std::optional<double> chosen;
      for (const auto& q : soprano_all_below_cost_lists(*a1, pitches, lowest, highest, m1).second) {
        const PartMap x = with_role(p1, role_below_melody, q.pitch);
        // The first pitch that lessens the overlap wins, provided it brings no crossing, no
        // further missing chord tone and no added parallel on either side.
        if (count_crossings(x) ||
            count_missing_chord_tones(x, t1, m1, third, three_voices_two_above,
                                      soprano_all_below_or_tenor_three_voice_split) > cur1.missing_chord_tones ||
            !(count_voice_overlap_transition(p0, x) < ov) || count_parallel_perfect_transition(p0, x) > par0 ||
            (pn && count_parallel_perfect_transition(x, *pn) > par_next))
          continue;
        chosen = q.pitch;
        break;
      }
      if (!chosen || *chosen == entry_pitch(*a1)) continue;
      set_entry_pitch(*a1, *chosen);
      changed = true;
      // Carries the voicing just written forward, so that the following positions are judged
      // against it and not against the old alto.
      PartMap chain = with_role(p1, role_below_melody, *chosen);
      // The alto's move can cause an overlap with what follows, so up to two more positions are
      // looked at, and none past the end.
      for (std::size_t j = i + 1; j <= std::min(i + 2, n() - 1); ++j) {
        const double mj = melody_pitch(j);
        const auto& tj = resolve_triad_pitch_classes_at_position(j);
        if (tj.empty()) break;
        const Entries ej = build_voice_notes_at_position(j);
        if (!complete(ej)) break;
        const auto third_j = third_pitch_class(j);
        const auto curj = build_window_pitch_combination(tj, assignments_of(ej), mj, 0, third_j);
        const double ovj = count_voice_overlap_transition(chain, curj.part_pitches);
        // A position that already fits is left as it is, but the walk goes on from it to the next.
        if (ovj == 0) {
          chain = curj.part_pitches;
          continue;
        }
        const double parj = count_parallel_perfect_transition(chain, curj.part_pitches);
        // The search relies on voice order for its same-side test, so it gets a sorted copy.
        Entries sorted = ej;
        sort_by_voice(sorted);
        PartCandidates lists;
        for (const auto& e : sorted) {
          const double floor = part_floor(e.voice, e.below, mj);
          const double high = std::min(mj - 1, part_ceiling(e.voice, e.below));
          std::vector<double> refs;
          for (const double k : tj) {
            spread(refs, k, entry_pitch(e));
            // The part's pitch in the preceding voicing is a reference too, so that small steps
            // from there are among the choices.
            if (chain[e.role]) spread(refs, k, *chain[e.role]);
            spread(refs, k, mj - 12);
          }
          Candidates list = soprano_all_below_cost_lists(e, refs, floor, high, mj).second;
          // Keeps the search small: with three parts, ten pitches each allow at most 10 * 10 * 10
          // = 1000 full sets.
          if (list.size() > 10) list.resize(10);
          lists.emplace_back(e.voice, std::move(list));
        }
        Combinations combos;
        Assignments current;
        std::uint64_t count = 0;
        rwapo_recurse(0, sorted, lists, 0, mj, third_j, current, tj, combos, count);
        Combinations kept;
        // A combination must lower the overlap with the preceding voicing and may be no worse in
        // any other count. Equal counts pass, and the sort below chooses among those left.
        for (auto& w : combos)
          if (!count_crossings(w.part_pitches) && w.missing_chord_tones <= curj.missing_chord_tones &&
              w.melody_clashes <= curj.melody_clashes && w.spacing_breaches <= curj.spacing_breaches &&
              w.melody_perfect <= curj.melody_perfect &&
              count_voice_overlap_transition(chain, w.part_pitches) < ovj &&
              count_parallel_perfect_transition(chain, w.part_pitches) <= parj)
            kept.push_back(std::move(w));
        sort_overlap_first_combinations(kept, chain);
        // With no fitting voicing the walk ends here. The alto's new pitch and any positions
        // already re-voiced stay as written.
        if (kept.empty()) break;
        write_assignments(*this, ej, kept.front().assignments);
        chain = kept.front().part_pitches;
      }
    }
    // A second pass follows only if an alto was moved, since the re-voiced positions may call for
    // another move.
    if (!changed) return;
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
