// Repairs of one melody position: severe clashes with the melody, missing
// triad tones, weighted hard issues, upper spacing, the melody gap cap,
// same-side order, the melody's support part and the local clean-up rerun.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Compares exactly, with no tolerance, so a value matches only when it is the very same number,
// and NaN matches nothing.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// With one NaN operand the other is returned, so max_ignoring_nan(NaN, 60) is 60. Plain std::max
// would give a result that depends on the order of its arguments.
double max_ignoring_nan(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b); }
double min_ignoring_nan(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }

// The part's floor and ceiling narrowed by its neighbours in the map.
std::optional<BoundedRange> neighbour_window(const Ctx& c, const VoiceNoteEntry& e, const PartMap& map, double m) {
  // Roles count downwards from 0 at the top, so role + 1 is the part beneath and role - 1 the part
  // over it. For role 1 with 50 beneath and 67 above, the window starts at 51 or higher and ends
  // at 62 or lower.
  double lo = c.part_floor(e.voice, e.below, m);
  double hi = c.part_ceiling(e.voice, e.below);
  const std::optional<double> lower = e.role < 3 ? map[e.role + 1] : std::nullopt;
  const std::optional<double> upper = e.role > 0 ? map[e.role - 1] : std::nullopt;
  if (lower) {
    lo = std::max(lo, *lower + 1);
    // The octave limit over the lower neighbour holds for roles 0 and 1 only. Role 2 may stand
    // further than 12 above role 3.
    if (e.role <= 1) hi = std::min(hi, *lower + 12);
  }
  if (upper) hi = std::min(hi, *upper - 1);
  // The limits can exclude each other when neighbours stand too close or are crossed. Callers take
  // nullopt as a sign to leave the part where it is.
  if (lo > hi) return std::nullopt;
  return BoundedRange{lo, hi};
}

// Triad classes that the other parts (and a chord-tone melody) leave
// uncovered, and those they cover.
std::pair<std::vector<double>, std::vector<double>> split_coverage(const Ctx& c, const Entries& entries,
                                                                    const VoiceNoteEntry& e,
                                                                    std::span<const double> triad, double m) {
  // The part's own voice is passed so that the tone it sounds now does not count as covered by
  // others. Both result lists keep the order of the triad.
  const auto coverage = c.coverage_pcs(entries, triad, m, e.voice);
  std::pair<std::vector<double>, std::vector<double>> out;
  for (const double t : triad) (contains(coverage, t) ? out.second : out.first).push_back(t);
  return out;
}

// The standard candidate request of a part inside [lo, hi].
Candidates standard_candidates(const Ctx& c, const Entries& entries, const VoiceNoteEntry& e,
                               std::span<const double> triad, double m, double lo, double hi) {
  // Uncovered triad classes are asked for as preferred and covered ones as avoided, so filling a
  // hole comes before doubling. Callers use the order of the returned list: some take its front,
  // others the first pitch that passes a test of their own.
  ListArgs a = c.list_args_for(e, m);
  a.allowed_pitch_classes.assign(triad.begin(), triad.end());
  std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = split_coverage(c, entries, e, triad, m);
  a.min_pitch = lo;
  a.max_pitch = hi;
  return c.list_candidate_pitches(a);
}

// When entries share a role the later one wins, unlike first_with_role. The result points into the
// list passed in and must not outlive it; it is null when no entry has the role.
const VoiceNoteEntry* last_with_role(const Entries& entries, Role r) {
  const VoiceNoteEntry* found = nullptr;
  for (const auto& e : entries)
    if (e.role == r) found = &e;
  return found;
}

}  // namespace

// Entries are handles on the notes: set_entry_pitch writes through them and entry_pitch reads the
// new value, which is why the list can be const and is built only once. Each offending part takes
// the first listed pitch that passes the tests, and stays put when none does.
void Ctx::repair_melody_severe_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Moves each part that clashes severely with the melody.
  const Entries entries = build_voice_notes_at_position(i);
  if (triad.empty() || !complete(entries)) return;
  const bool near_limit = alto_three_voice_split || alto_two_voice_split || bass_all_above || soprano_all_below;
  const auto third = third_pitch_class(i);
  for (const auto& e : entries) {
    const double p = entry_pitch(e);
    // In the four layouts of near_limit a distance of 2 or less counts as a fault of its own. With
    // the melody at 67 a part at 65 is moved there, even if the clash test lets it pass.
    const bool close = std::fabs(p - m) <= 2 && near_limit;
    if (!is_severe_clash(p, m) && !close) continue;
    // The map is rebuilt for each part because an earlier turn of this loop may have moved a
    // neighbour, and a stale map would give the wrong window.
    const auto window = neighbour_window(*this, e, part_map_of(entries, m), m);
    if (!window) continue;
    const auto covered = coverage_pcs(entries, triad, m, e.voice);
    ListArgs a = list_args_for(e, m);
    a.allowed_pitch_classes.assign(triad.begin(), triad.end());
    std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = build_coverage_preference_pitch_classes(
        triad, covered, m, third, three_voices_two_above, soprano_all_below_or_tenor_three_voice_split);
    a.min_pitch = window->floor;
    a.max_pitch = window->ceiling;
    for (const auto& q : list_candidate_pitches(a))
      if (!is_severe_clash(q.pitch, m) && (!close || std::fabs(q.pitch - m) > 2)) {
        set_entry_pitch(e, q.pitch);
        break;
      }
  }
}

// Each round takes the first missing class, looks for parts that can be spared, and moves the one
// with the shortest way to go. Coverage is worked out anew in each round, since the last move
// changed it, and the number of rounds is capped at the size of the triad.
void Ctx::repair_triad_coverage_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Gives a part a triad tone that nobody sounds, one per round.
  if (triad.empty() || voices.size() < 2) return;
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  const auto third = third_pitch_class(i);
  for (std::size_t round = 0; round < triad.size(); ++round) {
    const auto covered = coverage_pcs(entries, triad, m, std::nullopt);
    const auto missing = build_coverage_preference_pitch_classes(
                             triad, covered, m, third, three_voices_two_above,
                             soprano_all_below_or_tenor_three_voice_split)
                             .first;
    if (missing.empty()) return;
    const double target = missing.front();
    const PartMap map = part_map_of(entries, m);
    std::optional<std::pair<const VoiceNoteEntry*, double>> best;
    double best_move = 0;
    for (const auto& e : entries) {
      const double p = entry_pitch(e);
      const double k = pc(p);
      // A part may leave its tone only if that tone is foreign to the triad or is covered
      // elsewhere too; otherwise filling one hole would open another. With triad 0, 4, 7 and parts
      // on 0, 0 and 7, either 0 may move to 4 but the lone 7 may not. With two voices a missing
      // third is worth that loss.
      const bool shared = contains(coverage_pcs(entries, triad, m, e.voice), k);
      const bool may = !contains(triad, k) || shared ||
                       (voices.size() == 2 && third && target == *third);
      if (!may) continue;
      const auto window = neighbour_window(*this, e, map, m);
      if (!window) continue;
      ListArgs a = list_args_for(e, m);
      a.allowed_pitch_classes = {target};
      a.preferred_pitch_classes = {target};
      a.min_pitch = window->floor;
      a.max_pitch = window->ceiling;
      // The order of the list decides which pitch speaks for this part: the first one without a
      // severe clash, after which the loop ends. Distance only ranks the parts against each other,
      // and on equal distance the earlier entry stays.
      for (const auto& q : list_candidate_pitches(a)) {
        if (is_severe_clash(q.pitch, m)) continue;
        const double move = std::fabs(q.pitch - p);
        if (!best || move < best_move) {
          best = std::pair{&e, q.pitch};
          best_move = move;
        }
        break;
      }
    }
    // When no part can take the first missing class the repair stops altogether, and further
    // missing classes are not tried.
    if (!best) return;
    set_entry_pitch(*best->first, best->second);
  }
}

// The weights make a crossing the dominant fault: one costs 4500, while one each of the other four
// comes to 600 + 500 + 400 + 450 = 1950. A missing tone together with a spacing breach scores
// 1000.
double Ctx::local_hard_issue_score(const PartMap& map, std::span<const double> triad, double m,
                                   std::optional<double> third) const {
  return 600 * missing_at(map, triad, m, third) +
         (500.0 * count_melody_clashes(map, melody_role, m) +
          (400.0 * count_spacing_breaches(map) + 4500.0 * count_crossings(map))) +
         450.0 * melody_perfect_flag(map, melody_role, m);
}

// This is a greedy descent: every round tries all parts with all their candidate pitches and
// carries out the single best change. The score must fall strictly each time, so the rounds cannot
// go in circles, and they end at score 0, when nothing helps, or after twice the number of voices.
void Ctx::repair_local_hard_issues_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Lowers the weighted hard issues of the vertical, one part per round.
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  const auto third = third_pitch_class(i);
  const auto score = [&](const PartMap& map) { return local_hard_issue_score(map, triad, m, third); };
  PartMap map = part_map_of(entries, m);
  double s = score(map);
  if (s == 0) return;
  for (std::size_t round = 0; round < 2 * voices.size(); ++round) {
    const VoiceNoteEntry* best = nullptr;
    double best_pitch = 0;
    double best_score = 0;
    double best_move = 0;
    for (const auto& e : entries) {
      const auto range = get_bounded_range_for_info_at_position(e, map, m);
      if (!range) continue;
      const double p = entry_pitch(e);
      std::vector<double> options;
      for (const auto& q : standard_candidates(*this, entries, e, triad, m, range->floor, range->ceiling))
        options.push_back(q.pitch);
      options.push_back(p);
      for (const double x : dedup_preserve_order(options)) {
        // The part's present pitch was added to the options without a check and may lie outside
        // the range, so the bounds are tested here.
        if (x < range->floor || x > range->ceiling) continue;
        PartMap trial = map;
        trial[e.role] = x;
        // Crossings are refused outright and not merely weighed. A vertical that already has one
        // can therefore only be improved by a move that leaves no crossing at all.
        if (count_crossings(trial) > 0) continue;
        const double t = score(trial);
        if (!(t < s)) continue;
        const double move = std::fabs(x - p);
        // The lower score wins, then the shorter move; on a full tie the option found first stays,
        // so the order of entries and candidates matters.
        if (!best || t < best_score || (t == best_score && move < best_move)) {
          best = &e;
          best_pitch = x;
          best_score = t;
          best_move = move;
        }
      }
    }
    if (!best) return;
    set_entry_pitch(*best, best_pitch);
    map = part_map_of(entries, m);
    s = best_score;
    if (s == 0) return;
  }
}

// Works from the top pair down and first tries to raise the lower part; only if that finds no
// pitch is the upper part brought down. With 76 over 60 the lower part is sought in 64 to 75, and
// failing that the upper one in 61 to 72, within each part's own limits.
void Ctx::enforce_upper_adjacent_spacing_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Keeps the soprano within an octave of the alto and the alto of the tenor.
  if (triad.empty()) return;
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  // This map is kept up to date by hand after each move, because the second pair must see where
  // the first pair left role 1.
  PartMap map = part_map_of(entries, m);
  const auto best_in = [&](const VoiceNoteEntry& e, double lo, double hi) -> std::optional<double> {
    if (lo > hi) return std::nullopt;
    const auto list = standard_candidates(*this, entries, e, triad, m, lo, hi);
    if (list.empty()) return std::nullopt;
    return list.front().pitch;
  };
  for (const Role u : {Role{0}, Role{1}}) {
    const Role l = static_cast<Role>(u + 1);
    // A gap of exactly 12 is accepted. Raising role 1 here may widen its gap to role 2, which the
    // next turn of the loop then examines.
    if (!map[u] || !map[l] || !(*map[u] - *map[l] > 12)) continue;
    if (const auto* e = last_with_role(entries, l)) {
      // A NaN floor or ceiling counts as no limit, so the window then rests on the neighbour
      // alone.
      const double lo = max_ignoring_nan(*map[u] - 12, part_floor(e->voice, e->below, m));
      const double hi = min_ignoring_nan(*map[u] - 1, part_ceiling(e->voice, e->below));
      if (const auto q = best_in(*e, lo, hi)) {
        set_entry_pitch(*e, *q);
        map[l] = *q;
        continue;
      }
    }
    const auto* e = last_with_role(entries, u);
    if (!e) continue;
    const double lo = max_ignoring_nan(*map[l] + 1, part_floor(e->voice, e->below, m));
    double hi = min_ignoring_nan(*map[l] + 12, part_ceiling(e->voice, e->below));
    // Role 1 must also stay under role 0 when it is moved, or closing one gap could cause a
    // crossing.
    if (u != 0 && map[u - 1]) hi = std::min(hi, *map[u - 1] - 1);
    if (const auto q = best_in(*e, lo, hi)) {
      set_entry_pitch(*e, *q);
      map[u] = *q;
    }
  }
}

void Ctx::repair_melody_adjacent_gap_cap_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Keeps the parts next to the melody within an octave of it.
  if (triad.empty()) return;
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  for (const Role r : {role_above_melody, role_below_melody}) {
    if (r == kNoRole) continue;
    const auto* e = first_with_role(entries, r);
    if (!e || std::fabs(entry_pitch(*e) - m) <= 12) continue;
    // The range comes from a fresh map, as the part above the melody may just have moved.
    const auto range = get_bounded_range_for_info_at_position(*e, part_map_of(entries, m), m);
    if (!range) continue;
    // The window is the octave on the part's own side of the melody, cut down to its range. For a
    // melody at 67 that is 55 to 66 below and 68 to 79 above.
    const double lo = e->below ? std::max(m - 12, range->floor) : std::max(m + 1, range->floor);
    const double hi = e->below ? std::min(m - 1, range->ceiling) : std::min(m + 12, range->ceiling);
    if (lo > hi) continue;
    // In these two layouts a pitch within 2 of the melody is passed over, so that closing a wide
    // gap does not create a crowded one.
    const bool keep_off = soprano_all_below || alto_three_voice_split;
    for (const auto& q : standard_candidates(*this, entries, *e, triad, m, lo, hi))
      if (!keep_off || std::fabs(q.pitch - m) > 2) {
        set_entry_pitch(*e, q.pitch);
        break;
      }
  }
}

// On each side the parts are walked in voice order, with the one before as a fixed anchor; only a
// part on the wrong side of its anchor is moved. The result is true only if a pitch really became
// different. An empty triad or an incomplete position changes no pitch.
bool Ctx::enforce_strict_same_side_ordering_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Keeps each side's parts strictly moving away from the melody.
  if (triad.empty()) return false;
  // The lists reuse the context's room: nothing here calls this again.
  Entries& entries = ordering_room.entries;
  Entries& previous = ordering_room.previous;
  Entries& side = ordering_room.side;
  entries = voice_notes_at_position(i);
  if (!complete(entries)) return false;
  previous.clear();
  std::optional<double> mp;
  if (i > 0) {
    previous = voice_notes_at_position(i - 1);
    if (i - 1 < melody_notes.size()) mp = melody_pitch(i - 1);
    // A first split at the earlier position moves the later notes along.
    entries = voice_notes_at_position(i);
  }
  bool changed = false;
  for (const bool below : {false, true}) {
    side.clear();
    for (const auto& e : entries)
      if (e.below == below) side.push_back(e);
    sort_by_voice(side);
    if (side.size() < 2) continue;
    for (std::size_t k = 1; k < side.size(); ++k) {
      const auto& e = side[k];
      const double V = entry_pitch(side[k - 1]);
      const double X = entry_pitch(e);
      // Equal pitches are out of order too. Since pitches are read from the notes, the next turn
      // measures against the place this part was moved to.
      if (below ? X < V : X > V) continue;
      const std::optional<double> N = k + 1 < side.size() ? std::optional(entry_pitch(side[k + 1])) : std::nullopt;
      const double floor = part_floor(e.voice, e.below, m);
      const double ceiling = part_ceiling(e.voice, e.below);
      // The window lies between the anchor and the next part, without touching either. Above the
      // melody, an anchor of 67 and a next part at 76 leave 68 to 75; below it, 60 and 48 leave 49
      // to 59.
      const double lo = below ? (N ? std::max(*N + 1, floor) : floor) : std::max(V + 1, floor);
      const double hi = below ? std::min(V - 1, ceiling) : (N ? std::min(*N - 1, ceiling) : ceiling);
      if (lo > hi) continue;
      std::optional<double> chosen;
      if (!below) {
        const auto list = standard_candidates(*this, entries, e, triad, m, lo, hi);
        if (!list.empty()) chosen = list.front().pitch;
      } else {
        std::optional<Guards> guards;
        // Guards need the earlier vertical, so the first position and one after an incomplete
        // position go without. The added triple holds the melody's earlier and present pitch and
        // the part's own earlier pitch, which puts the melody under the same test as the other
        // parts.
        if (mp && complete(previous)) {
          guards = build_parallel_transition_guards_for_current_lower(e.role, previous, entries);
          if (const auto* q = first_with_role(previous, e.role)) guards->push_back({*mp, m, entry_pitch(*q)});
        }
        const auto targets = role_gap_targets_for_satb(melody_role, e.role);
        chosen = choose_preferred_below_voice_pitch_against_upper(e, entries, triad, m, V, V - 1, targets, guards);
        // The chosen pitch is tested once more against every guard. If one flags it, the choice is
        // dropped and the part keeps its pitch, although it is out of order.
        if (chosen && guards)
          for (const auto& g : *guards)
            if (guard_flags(g, *chosen)) {
              chosen.reset();
              break;
            }
      }
      if (!chosen) continue;
      if (*chosen != X) changed = true;
      set_entry_pitch(e, *chosen);
    }
  }
  return changed;
}

void Ctx::repair_outer_role_adjacent_imperfect_support_at_position(std::size_t i, std::span<const double> triad,
                                                                   double m) {
  // Moves the support part of an outer-voice melody off a perfect interval.
  const Role support = melody_role == 3 ? role_above_melody : role_below_melody;
  if (triad.empty() || (melody_role != 0 && melody_role != 3) || support == kNoRole) return;
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  const auto* e = first_with_role(entries, support);
  if (!e) return;
  const double p = entry_pitch(*e);
  const double k = interval_class(p, m);
  // Classes 0 and 7 are unisons or octaves and fifths. Over a melody at 48, a part at 55 or 60 is
  // moved, while one at 52 stays.
  if (k != 0 && k != 7) return;
  const auto range = get_bounded_range_for_info_at_position(*e, part_map_of(entries, m), m);
  if (!range) return;
  const double lo = e->below ? range->floor : max_ignoring_nan(m + 1, range->floor);
  const double hi = e->below ? min_ignoring_nan(m - 1, range->ceiling) : range->ceiling;
  if (lo > hi) return;
  Candidates list;
  for (const auto& q : standard_candidates(*this, entries, *e, triad, m, lo, hi)) {
    const double kq = interval_class(q.pitch, m);
    if (kq != 0 && kq != 7) list.push_back(q);
  }
  static constexpr double kImperfect[] = {3, 4, 8, 9};
  // Perfect intervals are already filtered out, so this only ranks the rest, by closeness to the
  // listed gaps and by motion from the present pitch p. With an empty list the part stays.
  sort_by_gap_score_and_motion(list, m, kImperfect, p);
  if (!list.empty()) set_entry_pitch(*e, list.front().pitch);
}

void Ctx::repair_role_aware_adjacent_support_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Re-chooses a support part too close to, too far from or perfect with the melody.
  if (triad.empty()) return;
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  // A distance of 2 is too close, 14 too far, and 7 or 12 perfect, while 4 or 9 is left alone.
  // Only the branches for melody roles 3 and 0 use this test; the one for role 1 looks at the
  // distance alone.
  const auto misplaced = [&](double p) {
    const double d = std::fabs(p - m);
    const double k = jsmath::js_rem12(d);
    return d < 3 || d > 12 || k == 0 || k == 7;
  };
  if (melody_role == 3) {
    const auto* e = role_above_melody == kNoRole ? nullptr : first_with_role(entries, role_above_melody);
    if (!e || !misplaced(entry_pitch(*e))) return;
    static constexpr double kTargets[] = {3, 4, 8, 9, 10};
    if (const auto q =
            choose_preferred_adjacent_pitch(*e, entries, triad, m, 12, std::nullopt, std::nullopt, kTargets, true))
      set_entry_pitch(*e, *q);
  } else if (melody_role == 0) {
    const auto* e = role_below_melody == kNoRole ? nullptr : first_with_role(entries, role_below_melody);
    if (!e || !misplaced(entry_pitch(*e))) return;
    if (const auto q = choose_preferred_soprano_below_adjacent_pitch(*e, entries, triad, m, std::nullopt))
      set_entry_pitch(*e, *q);
  } else if (melody_role == 1 && above_count == 1 && below_count == 1) {
    const auto* e = role_below_melody == kNoRole ? nullptr : first_with_role(entries, role_below_melody);
    if (!e || !(std::fabs(entry_pitch(*e) - m) > 12)) return;
    static constexpr double kTargets[] = {3, 4, 5, 7, 8, 9};
    const auto q =
        choose_preferred_adjacent_pitch(*e, entries, triad, m, 12, std::nullopt, std::nullopt, kTargets, false);
    if (!q) return;
    set_entry_pitch(*e, *q);
    // The move looked mainly at the gap to the melody, so hard issues and the order of parts are
    // checked again straight away.
    repair_local_hard_issues_at_position(i, triad, m);
    enforce_strict_same_side_ordering_at_position(i, triad, m);
  }
}

// Every repair called below returns at once on an empty triad, so such a position is left
// unchanged.
void Ctx::rerun_local_satb_cleanup_at_position(std::size_t i, std::span<const double> triad, double m) {
  // Takes the best voicing when it has fewer hard faults, then the fixed repairs.
  if (!triad.empty()) {
    const Entries entries = build_voice_notes_at_position(i);
    if (complete(entries)) {
      const auto third = third_pitch_class(i);
      // The present voicing is scored by the same kind of record as the best one, so that their
      // counts can be compared directly. The four counts weigh the same here; on equal totals the
      // lower base_cost decides, and on a full tie the present voicing stays.
      const auto current = build_window_pitch_combination(triad, assignments_of(entries), m, 0, third);
      if (const auto best = best_window_pitch_combination_kept(triad, entries, m, third)) {
        const auto total = [](const WindowPitchCombination& w) {
          return w.missing_chord_tones + w.melody_clashes + w.spacing_breaches + w.melody_perfect;
        };
        if (total(*best) < total(current) ||
            (total(*best) == total(current) && best->base_cost < current.base_cost))
          apply_assignments(entries, best->assignments);
      }
    }
  }
  // The repairs can undo each other: a part moved to supply a missing tone may end up too far from
  // its neighbour or out of order. Spacing and ordering therefore run again after the moves of the
  // other repairs, and they come last.
  enforce_upper_adjacent_spacing_at_position(i, triad, m);
  enforce_strict_same_side_ordering_at_position(i, triad, m);
  repair_triad_coverage_at_position(i, triad, m);
  repair_melody_severe_at_position(i, triad, m);
  repair_melody_adjacent_gap_cap_at_position(i, triad, m);
  repair_outer_role_adjacent_imperfect_support_at_position(i, triad, m);
  enforce_upper_adjacent_spacing_at_position(i, triad, m);
  enforce_strict_same_side_ordering_at_position(i, triad, m);
  repair_triad_coverage_at_position(i, triad, m);
  repair_role_aware_adjacent_support_at_position(i, triad, m);
  enforce_upper_adjacent_spacing_at_position(i, triad, m);
  enforce_strict_same_side_ordering_at_position(i, triad, m);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
