// Repairs of a transition between two melody positions: the best pair of
// voicings, part-by-part hard issues, overlaps with the melody's neighbours
// and parallel perfects, with the guards and tests the choosers use.

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Repairs the step from melody position i - 1 to i by counting faults on part maps, trying other
// pitches and writing the winners back into the shared notes. One search replaces both voicings
// together, two others change position i part by part under a weighted score, and the remaining
// repairs treat the melody's neighbours and parts moving in parallel with the melody. They do
// nothing at position 0 or when either end is incomplete. The guard builder and the two tests at
// the end change nothing; they compare an earlier pair of pitches with a later one.
double transition_issues(const std::optional<PartMap>& previous, const PartMap& current) {
  return count_parallel_perfect_transition(previous, current) + count_voice_overlap_transition(previous, current);
}

// Triad classes not covered by the other parts (and a chord-tone melody), and those covered.
std::pair<std::vector<double>, std::vector<double>> split_coverage(const Ctx& c, const Entries& entries,
                                                                    const VoiceNoteEntry& e,
                                                                    std::span<const double> triad, double m) {
  // The entry's own voice is left out, so its present tone may come out as uncovered. With triad
  // 0, 4, 7 and the other parts on 0 and 7, the result is {4} to prefer and {0, 7} to avoid.
  const auto coverage = c.coverage_pcs(entries, triad, m, e.voice);
  std::pair<std::vector<double>, std::vector<double>> out;
  for (const double t : triad)
    (std::find(coverage.begin(), coverage.end(), t) != coverage.end() ? out.second : out.first).push_back(t);
  return out;
}

}  // namespace

// Returns true only when a different pair of voicings has been written. Pairs are ranked by faults
// in this transition, then by the plain count of faults, then by weighted cost, and a pair must
// beat the present one to be taken.
bool Ctx::apply_best_transition_pair_at_position(std::size_t i, std::span<const double> tp, double mp,
                                                 std::span<const double> tc, double mc) {
  // Re-voices both positions of a transition with parallels or overlaps.
  work_count::advance(9);
  if (i == 0 || work_count::request_spent()) return false;
  Entries e1 = build_voice_notes_at_position(i - 1);
  Entries e2 = build_voice_notes_at_position(i);
  if (!complete(e1) || !complete(e2)) return false;
  // The present voicings in the same form as the alternatives, so that both can be compared field
  // by field. Their fault counts are the limits used further down.
  const auto p0 = build_window_pitch_combination(tp, assignments_of(e1), mp, 0, std::nullopt);
  const auto c0 = build_window_pitch_combination(tc, assignments_of(e2), mc, 0, std::nullopt);
  std::optional<PartMap> before;
  if (i >= 2 && i - 2 < melody_notes.size()) {
    before = part_map_of(voice_notes_at_position(i - 2), melody_pitch(i - 2));
    // Entries refer to notes by index, and fetching position i - 2 can split notes, so both entry
    // lists are fetched again before anything is built from them or written through them.
    e1 = voice_notes_at_position(i - 1);
    e2 = voice_notes_at_position(i);
  }
  const double b0 = transition_issues(before, p0.part_pitches);
  const double t0 = transition_issues(p0.part_pitches, c0.part_pitches);
  // Faults between i - 2 and i - 1 do not start a search by themselves; they only weigh in once
  // this transition has a fault.
  if (t0 == 0) return false;
  // The present voicing goes first and its duplicate is dropped from the rest. Index 0 therefore
  // means "unchanged", which the test before the write relies on.
  const auto with_alternatives = [&](const WindowPitchCombination& present, Combinations all) {
    Combinations out{present};
    for (auto& w : all)
      if (!same_window_pitch_combination_key(w, present)) out.push_back(std::move(w));
    return out;
  };
  const Combinations previous_list =
      with_alternatives(p0, build_window_pitch_combinations(tp, e1, mp, std::nullopt));
  const Combinations current_list = with_alternatives(c0, build_window_pitch_combinations(tc, e2, mc, std::nullopt));
  work_count::advance_passes(kListedVoicingWork * (previous_list.size() + current_list.size()));
  // With three or more voices and neither three-voice split, a better transition may not be bought
  // with an extra missing chord tone.
  const bool strict = voices.size() >= 3 && !alto_three_voice_split && !tenor_three_voice_split;
  std::vector<std::size_t> filtered;
  for (std::size_t j = 0; j < current_list.size(); ++j) {
    const auto& c = current_list[j];
    // Thins the current voicings once, before the pair loop. The one extra missing tone allowed
    // here is provisional: if the present voicing misses none, a candidate missing one gets
    // through, but the admissible test below accepts it only when the transition improves and
    // strict is off.
    if (c.missing_chord_tones <= c0.missing_chord_tones + 1 && c.melody_clashes <= c0.melody_clashes &&
        c.spacing_breaches <= c0.spacing_breaches && c.melody_perfect <= c0.melody_perfect)
      filtered.push_back(j);
  }
  // This cost decides only between pairs with equal transition faults and equal totals. There it
  // tells kinds of fault apart: a spacing breach at 400 is preferred to a missing tone at 600,
  // base costs being equal.
  const auto pair_cost = [](const WindowPitchCombination& p, const WindowPitchCombination& c, double b, double t) {
    double x = p.base_cost + c.base_cost;
    x += 600 * p.missing_chord_tones;
    x += 600 * c.missing_chord_tones;
    x += 500 * p.melody_clashes;
    x += 500 * c.melody_clashes;
    x += 400 * p.spacing_breaches;
    x += 400 * c.spacing_breaches;
    x += 450 * p.melody_perfect;
    x += 450 * c.melody_perfect;
    x += 5000 * b;
    return x + 4500 * t;
  };
  const auto issue_total = [](const WindowPitchCombination& p, const WindowPitchCombination& c, double b, double t) {
    return b + t + p.missing_chord_tones + p.melody_clashes + p.spacing_breaches + p.melody_perfect +
           c.missing_chord_tones + c.melody_clashes + c.spacing_breaches + c.melody_perfect;
  };
  std::size_t best_k = 0;
  std::size_t best_j = 0;
  double best_t = t0;
  double best_total = issue_total(p0, c0, b0, t0);
  double best_cost = pair_cost(p0, c0, b0, t0);
  std::uint64_t evaluations = 0;
  for (std::size_t k = 0; k < previous_list.size() && evaluations < kTransitionPairBudget; ++k) {
    // Running out of request work drops any better pair found so far, and no pitch has been
    // written yet. Running out of pair evaluations instead ends the search and keeps the best
    // pair.
    if (work_count::request_spent()) return false;
    const auto& p = previous_list[k];
    // The previous voicing gets no leeway, not even one missing tone, because it also borders on
    // the position before it.
    if (p.missing_chord_tones > p0.missing_chord_tones || p.melody_clashes > p0.melody_clashes ||
        p.spacing_breaches > p0.spacing_breaches || p.melody_perfect > p0.melody_perfect)
      continue;
    work_count::advance_passes(kTransitionPairWork * filtered.size());
    // This count depends only on the previous voicing, so it is taken once for the whole inner
    // loop.
    const double b = transition_issues(before, p.part_pitches);
    for (const std::size_t j : filtered) {
      // The break leaves the inner loop only; the counter is by then past the budget, which also
      // ends the outer loop.
      if (++evaluations > kTransitionPairBudget) break;
      const auto& c = current_list[j];
      const double t = transition_issues(p.part_pitches, c.part_pitches);
      const double total = issue_total(p, c, b, t);
      const double cost = pair_cost(p, c, b, t);
      const bool relaxed = t < t0 && !strict;
      const bool admissible = c.melody_clashes <= c0.melody_clashes && c.spacing_breaches <= c0.spacing_breaches &&
                              c.melody_perfect <= c0.melody_perfect &&
                              c.missing_chord_tones <= c0.missing_chord_tones + (relaxed ? 1 : 0) && b <= b0;
      // A strict order of criteria: a pair with 1 transition fault and a total of 5 beats one with
      // 2 and a total of 3. Full ties keep the earlier pair.
      const bool better = t < best_t || (t == best_t && total < best_total) ||
                          (t == best_t && total == best_total && cost < best_cost);
      if (admissible && better) {
        best_k = k;
        best_j = j;
        best_t = t;
        best_total = total;
        best_cost = cost;
      }
    }
  }
  if (best_k == 0 && best_j == 0) return false;
  apply_assignments(e1, previous_list[best_k].assignments);
  apply_assignments(e2, current_list[best_j].assignments);
  return true;
}

// The previous position stays fixed and only notes at i move. Each round writes the single best
// change over all parts, so the next round judges the others against it.
void Ctx::repair_transition_hard_issues_at_position(std::size_t i, std::span<const double> triad, double mp,
                                                    double mc) {
  // Lowers the weighted transition faults into position i, one part per round.
  if (i == 0) return;
  const Entries e1 = build_voice_notes_at_position(i - 1);
  const Entries e2 = build_voice_notes_at_position(i);
  if (!complete(e1) || !complete(e2)) return;
  const auto third = third_pitch_class(i);
  const PartMap w = part_map_of(e1, mp);
  // The faults are summed, so one kind can be traded for another. One overlap or one parallel
  // costs 5000 and outweighs eight missing tones at 4800.
  const auto score = [&](const PartMap& m) {
    double x = 5000 * count_voice_overlap_transition(w, m) + 5000 * count_parallel_perfect_transition(w, m);
    x += 4500.0 * count_crossings(m);
    x += 400.0 * count_spacing_breaches(m);
    x += 500.0 * count_melody_clashes(m, melody_role, mc);
    x += 600 * missing_at(m, triad, mc, third);
    return x + 450.0 * melody_perfect_flag(m, melody_role, mc);
  };
  PartMap map = part_map_of(e2, mc);
  double s = score(map);
  // Each accepted move strictly lowers the score, and the rounds are capped at twice the number of
  // voices. A score of zero ends the loop at once.
  for (std::size_t round = 0; round < 2 * voices.size() && s != 0; ++round) {
    const VoiceNoteEntry* held = nullptr;
    double held_pitch = 0;
    double held_score = 0;
    for (const auto& e : e2) {
      // The range is taken from the current map, so it follows the moves of earlier rounds. A part
      // without a range is passed over.
      const auto range = get_bounded_range_for_info_at_position(e, map, mc);
      if (!range) continue;
      ListArgs a = list_args_for(e, mc);
      a.allowed_pitch_classes.assign(triad.begin(), triad.end());
      std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = split_coverage(*this, e2, e, triad, mc);
      a.min_pitch = range->floor;
      a.max_pitch = range->ceiling;
      const double present = entry_pitch(e);
      const VoiceNoteEntry* target = nullptr;
      for (const auto& o : e2)
        if (o.role == e.role) target = &o;
      for (const auto& q : list_candidate_pitches(a)) {
        PartMap trial = map;
        trial[e.role] = q.pitch;
        // Trials with a crossing are refused outright, so the crossing weight in the score counts
        // only against the starting voicing. A single move has to clear every crossing to be
        // accepted.
        if (count_crossings(trial) > 0) continue;
        const double t = score(trial);
        if (!(t < s)) continue;
        if (!held || t < held_score ||
            (t == held_score && std::fabs(q.pitch - present) < std::fabs(held_pitch - entry_pitch(*held)))) {
          held = target;
          held_pitch = q.pitch;
          held_score = t;
        }
      }
    }
    if (!held) return;
    set_entry_pitch(*held, held_pitch);
    map = part_map_of(e2, mc);
    s = held_score;
  }
}

// Checks up to four notes: the neighbour below and the neighbour above, each at i - 1 against m2
// and at i against m1. A note level with the other melody pitch is left alone.
void Ctx::repair_melody_adjacent_overlap_at_transition(std::size_t i, std::span<const double> t1, double m1,
                                                       double m2, std::span<const double> t2) {
  // Moves the melody's neighbours off the melody's pitch at the other position.
  if (i == 0) return;
  const Entries e1 = build_voice_notes_at_position(i - 1);
  const Entries e2 = build_voice_notes_at_position(i);
  if (!complete(e1) || !complete(e2)) return;
  // Both maps are taken once at the start, so the ranges for the upper neighbour do not reflect a
  // move of the lower one.
  const PartMap p1 = part_map_of(e1, m1);
  const PartMap p2 = part_map_of(e2, m2);
  const auto first_list = [&](const VoiceNoteEntry& e, std::vector<double> allowed, double anchor, double lo,
                              double hi) -> std::optional<double> {
    ListArgs a = list_args_for(e, anchor);
    a.allowed_pitch_classes = std::move(allowed);
    a.min_pitch = lo;
    a.max_pitch = hi;
    const auto list = list_candidate_pitches(a);
    if (list.empty()) return std::nullopt;
    return list.front().pitch;
  };
  const std::vector<double> tp(t1.begin(), t1.end());
  // A melody with no part on this side has kNoRole here, and the step is skipped.
  if (role_below_melody != kNoRole) {
    if (const auto* f = first_with_role(e1, role_below_melody); f && entry_pitch(*f) > m2) {
      if (const auto range = get_bounded_range_for_info_at_position(*f, p1, m1)) {
        // A NaN ceiling means no limit. It needs its own case because std::min(NaN, m2) would
        // return the NaN. With a ceiling of 64 and m2 at 62 the result is 62.
        const double high = std::isnan(range->ceiling) ? m2 : std::min(range->ceiling, m2);
        if (!(high < range->floor))
          if (const auto q = first_list(*f, tp, m1, range->floor, high)) set_entry_pitch(*f, *q);
      }
    }
    if (const auto* e = first_with_role(e2, role_below_melody); e && entry_pitch(*e) > m1) {
      auto q = choose_preferred_soprano_below_adjacent_pitch(*e, e2, t2, m2, m1 - 1);
      // The first chooser, capped a semitone below the old melody pitch, may find nothing; the
      // second one then searches with the gap targets of the role and without guards.
      if (!q)
        q = choose_preferred_below_voice_pitch_against_upper(*e, e2, t2, m2, m1, m1 - 1,
                                                             role_gap_targets_for_satb(melody_role, e->role),
                                                             std::nullopt);
      if (q) set_entry_pitch(*e, *q);
    }
  }
  if (role_above_melody == kNoRole) return;
  if (const auto* f = first_with_role(e1, role_above_melody); f && entry_pitch(*f) < m2) {
    if (const auto range = get_bounded_range_for_info_at_position(*f, p1, m1)) {
      // The mirror of the ceiling case: std::max would also hand back a NaN floor, so m2 is taken
      // directly.
      const double low = std::isnan(range->floor) ? m2 : std::max(range->floor, m2);
      if (!(range->ceiling < low))
        if (const auto q = first_list(*f, expand_repair_pitch_classes(t1), m1, low, range->ceiling))
          set_entry_pitch(*f, *q);
    }
  }
  if (const auto* e = first_with_role(e2, role_above_melody); e && entry_pitch(*e) < m1) {
    const auto range = get_bounded_range_for_info_at_position(*e, p2, m2);
    if (!range) return;
    const double low = std::max(range->floor, m1);
    if (range->ceiling < low) return;
    if (const auto q = first_list(*e, expand_repair_pitch_classes(t2), m2, low, range->ceiling))
      set_entry_pitch(*e, *q);
  }
}

// Returns true if at least one pitch at position i was changed. Position i - 1 is only read.
bool Ctx::repair_current_parallel_perfects_at_transition(std::size_t i, std::span<const double> triad, double m1,
                                                         double m2) {
  // Removes parallel perfects between parts by changing notes of position i.
  if (triad.empty() || i == 0) return false;
  // Runs only for these layouts; for the others it returns before building any entries.
  if (!alto_three_voice_split && !tenor_two_voice_split && !tenor_two_above && !tenor_single_below &&
      !tenor_three_voice_split)
    return false;
  const Entries e1 = build_voice_notes_at_position(i - 1);
  const Entries e2 = build_voice_notes_at_position(i);
  if (!complete(e1) || !complete(e2)) return false;
  const PartMap p1 = part_map_of(e1, m1);
  const auto third = third_pitch_class(i);
  // The weights differ from those of the hard-issue repair: a missing tone costs 250 rather than
  // 600, and perfect intervals with the melody are not scored. A tone is thus given up more easily
  // to remove a parallel.
  const auto score = [&](const PartMap& m) {
    return ((((5000 * count_voice_overlap_transition(p1, m) + 5000 * count_parallel_perfect_transition(p1, m)) +
              4500.0 * count_crossings(m)) +
             500.0 * count_spacing_breaches(m)) +
            500.0 * count_melody_clashes(m, melody_role, m2)) +
           250 * missing_at(m, triad, m2, third);
  };
  static constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  bool changed = false;
  for (std::size_t round = 0; round < voices.size(); ++round) {
    const PartMap p2 = part_map_of(e2, m2);
    const double base = score(p2);
    const double n = count_parallel_perfect_transition(p1, p2);
    if (n == 0) break;
    const VoiceNoteEntry* best = nullptr;
    double best_pitch = 0;
    double best_score = 0;
    for (const auto& [u, l] : kPairs) {
      if (!p1[u] || !p1[l] || !p2[u] || !p2[l]) continue;
      if (!moves_in_parallel_perfects(*p1[u], *p1[l], *p2[u], *p2[l])) continue;
      // The lower part is tried first, and since a later candidate must score strictly less, a tie
      // stays with the lower part.
      for (const Role r : {l, u}) {
        const auto* e = first_with_role(e2, r);
        if (!e) continue;
        const auto range = get_bounded_range_for_info_at_position(*e, p2, m2);
        if (!range) continue;
        ListArgs a = list_args_for(*e, m2);
        a.allowed_pitch_classes.assign(triad.begin(), triad.end());
        std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = split_coverage(*this, e2, *e, triad, m2);
        a.min_pitch = range->floor;
        a.max_pitch = range->ceiling;
        const double present = entry_pitch(*e);
        for (const auto& q : list_candidate_pitches(a)) {
          const double c = q.pitch;
          if (c == present) continue;
          PartMap trial = p2;
          trial[r] = c;
          if (count_crossings(trial) > 0) continue;
          const double n2 = count_parallel_perfect_transition(p1, trial);
          if (n2 >= n) continue;
          // The move adds a quarter point per semitone. An octave adds 3, far below the smallest
          // fault weight of 250, so distance in practice decides between candidates with equal
          // faults.
          const double s = score(trial) + 0.25 * std::fabs(c - present);
          // A candidate that removes the last parallel is accepted even if the score rises. One
          // that goes from 2 parallels to 1 must also bring the score below the starting value.
          if (n2 > 0 && !(s < base)) continue;
          if (!best || s < best_score) {
            best = e;
            best_pitch = c;
            best_score = s;
          }
        }
      }
    }
    if (!best) break;
    set_entry_pitch(*best, best_pitch);
    changed = true;
  }
  return changed;
}

// Does nothing when the melody stays on its pitch, since parallel motion needs the melody to move.
void Ctx::repair_melody_related_parallel_perfects_at_transition(std::size_t i, std::span<const double> triad,
                                                                double m1, double m2) {
  // Re-chooses parts moving in parallel perfects with the melody.
  if (i == 0) return;
  const Entries e1 = build_voice_notes_at_position(i - 1);
  const Entries e2 = build_voice_notes_at_position(i);
  if (!complete(e1) || !complete(e2) || m2 - m1 == 0) return;
  // The entry pointer refers into the local list e2, which must not be resized while offenders are
  // in use.
  struct Offender {
    const VoiceNoteEntry* entry;
    int priority;
    double motion;
  };
  std::vector<Offender> offenders;
  for (const auto& e : e2) {
    const auto* f = first_with_role(e1, e.role);
    if (!f) continue;
    const double p1 = entry_pitch(*f);
    const double p2 = entry_pitch(e);
    if (!moves_in_parallel_perfects(m1, p1, m2, p2)) continue;
    const int priority = e.role == role_above_melody || e.role == role_below_melody ? 0 : 1;
    offenders.push_back({&e, priority, std::fabs(p2 - p1)});
  }
  // The melody's direct neighbours are handled first, then the parts with the smallest motion. The
  // stable sort keeps entry order for ties.
  std::stable_sort(offenders.begin(), offenders.end(), [](const Offender& a, const Offender& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.motion < b.motion;
  });
  for (const auto& o : offenders) {
    // The map is rebuilt for each offender, so the range reflects parts already moved in this
    // loop.
    const auto range = get_bounded_range_for_info_at_position(*o.entry, part_map_of(e2, m2), m2);
    if (!range) continue;
    ListArgs a = list_args_for(*o.entry, m2);
    a.allowed_pitch_classes.assign(triad.begin(), triad.end());
    a.min_pitch = range->floor;
    a.max_pitch = range->ceiling;
    for (const auto& q : list_candidate_pitches(a)) {
      const double k = interval_class(q.pitch, m2);
      // The first candidate that forms neither an octave, a unison nor a fifth with the melody is
      // taken. Under a melody at 72, 60 is refused and 64 accepted. If none qualifies, the part
      // keeps its pitch.
      if (k != 0 && k != 7) {
        set_entry_pitch(*o.entry, q.pitch);
        break;
      }
    }
  }
}

// Builds one guard for each higher part, meaning a smaller role number, that is present in both
// lists. It holds that part's old pitch, its new pitch and the lower part's old pitch; the chooser
// supplies the lower part's new one. With 67 going to 69 over a 60, the guard is {67, 69, 60}, and
// a candidate of 62 would repeat the fifth. Without the lower part in the reference the list is
// empty.
Guards Ctx::build_parallel_transition_guards_for_current_lower(Role lower_role, const Entries& reference,
                                                               const Entries& chosen) const {
  Guards out;
  const auto* low = first_with_role(reference, lower_role);
  if (!low) return out;
  const double q = entry_pitch(*low);
  for (const auto& e : chosen) {
    if (!(e.role < lower_role)) continue;
    const auto* r = first_with_role(reference, e.role);
    if (r) out.push_back({entry_pitch(*r), entry_pitch(e), q});
  }
  return out;
}

// The same guards moved one position back: the reference is the position before the lower note's
// own, and chosen is the lower note's position.
Guards Ctx::build_parallel_transition_guards_for_previous_lower(const VoiceNoteEntry& lower, const Entries& reference,
                                                                const Entries& chosen) const {
  return build_parallel_transition_guards_for_current_lower(lower.role, reference, chosen);
}

// Entries are matched by index, so both lists must name the parts in the same order. Only entries
// before k are compared, so entry 0 has nothing to clash with and returns false.
bool Ctx::creates_part_parallel_perfect_at_current_window(std::size_t k, const Entries& current,
                                                          const Entries& previous, double candidate) const {
  if (k >= previous.size() || k == 0) return false;
  const double b = entry_pitch(previous[k]);
  for (std::size_t j = 0; j < k && j < current.size(); ++j)
    if (moves_in_parallel_perfects(entry_pitch(previous[j]), b, entry_pitch(current[j]), candidate)) return true;
  return false;
}

bool Ctx::creates_melody_parallel_perfect_at_previous_window(std::size_t p, const VoiceNoteEntry& entry,
                                                             double candidate) const {
  // p < 2 is tested first so that neither subtraction can wrap around. An entry on the first note
  // of its voice has no earlier note to move from.
  if (p < 2 || p - 1 >= melody_notes.size() || entry.note == 0) return false;
  const double ma = melody_pitch(p - 2);
  const double mb = melody_pitch(p - 1);
  // The starting pitch is the voice's note just before this entry. The candidate stands for
  // position p - 1, so the melody step compared with it runs from p - 2 to p - 1.
  const double v = note_pitch(entry.voice, entry.note - 1);
  return moves_in_parallel_perfects(ma, v, mb, candidate);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
