// Closing clamps around the melody: strict role order at a position, the
// parts next to the melody across transitions, the parts stacked under a
// soprano melody, and the bass under a tenor melody off parallel perfects.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Rewrites the pitches of the harmony parts in place, through three Ctx clamps and the ordering
// helper they share. A typical step builds the entries at one or two positions, asks a chooser for
// a pitch within a floor and a ceiling, tests it, and stores it back through the context. Ordering
// is strict, so equal pitches count as crossed. Where a chooser finds nothing, the code falls back
// to window candidates, moves the other part or leaves the pitch alone. Change flags decide
// whether cleanup runs and whether a walk reports progress.
constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {1, 2}, {2, 3}};

// An empty guard list flags nothing, so positions without a usable predecessor pass this test for
// every pitch.
bool flagged_by_any(const Guards& guards, double x) {
  return std::any_of(guards.begin(), guards.end(), [x](const ParallelGuard& g) { return guard_flags(g, x); });
}

// Writes the pitch; true when it differs from the one it replaces.
bool write(Ctx& c, const VoiceNoteEntry& e, double pitch) {
  // The comparison has to come before the store, because afterwards the replaced pitch is no
  // longer there to compare with.
  const bool differs = c.entry_pitch(e) != pitch;
  c.set_entry_pitch(e, pitch);
  return differs;
}

using Transition = TransitionFacts;

// Needs t.i of at least 1, since p is unsigned and would wrap; callers start their loops at 1.
// Both positions get cleanup and repair before the overlap repair that spans them. The two
// ordering steps run last because the earlier repairs may move parts, so role order has the final
// word.
void cleanup_batch(Ctx& c, const Transition& t) {
  const std::size_t p = t.i - 1;
  c.rerun_local_satb_cleanup_at_position(p, t.t0, t.m0);
  c.rerun_local_satb_cleanup_at_position(t.i, t.t1, t.m1);
  c.repair_local_hard_issues_at_position(p, t.t0, t.m0);
  c.repair_local_hard_issues_at_position(t.i, t.t1, t.m1);
  c.repair_melody_adjacent_overlap_at_transition(t.i, t.t0, t.m0, t.m1, t.t1);
  c.enforce_strict_same_side_ordering_at_position(p, t.t0, t.m0);
  c.enforce_strict_same_side_ordering_at_position(t.i, t.t1, t.m1);
  c.force_strict_satb_part_ordering_at_position(p, t.t0, t.m0);
  c.force_strict_satb_part_ordering_at_position(t.i, t.t1, t.m1);
}

// The part under a soprano melody, or over a bass melody, must not cross the
// melody's neighbouring pitch. True when a pitch changed.
bool melody_neighbour_crossings(Ctx& c, const Transition& t) {
  Entries e0;
  Entries e1;
  if (!c.complete_transition_entries(t.i, e0, e1)) return false;
  bool changed = false;
  // Here other is the melody pitch at the opposite end of the transition. With other at 67, a part
  // at 69 is re-chosen with a ceiling of 66, while a part at 67 exactly is left alone. The second
  // chooser is asked only when the first returns nothing.
  const auto soprano_side = [&](const Entries& e, std::span<const double> triad, double m, double other) {
    const auto* a = first_with_role(e, c.role_below_melody);
    if (!a || !(c.entry_pitch(*a) > other)) return;
    auto r = c.choose_preferred_soprano_below_adjacent_pitch(*a, e, triad, m, other - 1);
    if (!r)
      r = c.choose_preferred_below_voice_pitch_against_upper(*a, e, triad, m, other, other - 1,
                                                             role_gap_targets_for_satb(c.melody_role, a->role),
                                                             std::nullopt);
    // The write stands to the left of the or, so it still happens when changed is already true;
    // swapping the operands would skip it.
    if (r && *r != c.entry_pitch(*a)) changed = write(c, *a, *r) || changed;
  };
  // Mirror case for a bass melody: if the melody's other pitch is 55 and the part above sits at
  // 52, the part needs at least 56. No second chooser is tried, so an empty result leaves the
  // crossing in place.
  const auto bass_side = [&](const Entries& e, std::span<const double> triad, double m, double other) {
    const auto* b = first_with_role(e, c.role_above_melody);
    if (!b || !(other > c.entry_pitch(*b))) return;
    static constexpr double kTargets[] = {3, 4, 8, 9, 10};
    const auto r = c.choose_preferred_adjacent_pitch(*b, e, triad, m, 12, other + 1, std::nullopt, kTargets, true);
    if (r && *r != c.entry_pitch(*b)) changed = write(c, *b, *r) || changed;
  };
  // Each end is tested against the melody pitch of the other end: e0 with m1 and e1 with m0.
  // Melodies in roles 1 and 2 match neither branch and yield false.
  if (c.melody_role == 0 && c.role_below_melody != kNoRole) {
    soprano_side(e0, t.t0, t.m0, t.m1);
    soprano_side(e1, t.t1, t.m1, t.m0);
  } else if (c.melody_role == 3 && c.role_above_melody != kNoRole) {
    bass_side(e0, t.t0, t.m0, t.m1);
    bass_side(e1, t.t1, t.m1, t.m0);
  }
  return changed;
}

// A position without a triad offers no tones to choose from, so the transition is dropped when
// either end has none.
std::optional<Transition> usable_transition(const Ctx& c, std::size_t i) {
  Transition t = c.transition_facts(i);
  if (t.t0.empty() || t.t1.empty()) return std::nullopt;
  return t;
}

// Crossed or unison parts below a soprano melody: the lower one is lowered.
bool separate_parts_below_soprano(Ctx& c) {
  bool wrote = false;
  for (std::size_t p = 0; p < c.n(); ++p) {
    const auto& triad = c.resolve_triad_pitch_classes_at_position(p);
    if (triad.empty()) continue;
    const double m = c.melody_pitch(p);
    const Entries e = c.build_voice_notes_at_position(p);
    if (!c.complete(e)) continue;
    // At the last position this stays empty, so no next pitch of the upper part limits the ceiling
    // below.
    const Entries en = p + 1 < c.n() ? c.build_voice_notes_at_position(p + 1) : Entries{};
    for (const auto& [u, l] : kPairs) {
      const auto* U = first_with_role(e, u);
      const auto* L = first_with_role(e, l);
      if (!U || !L || !U->below || !L->below) continue;
      if (c.entry_pitch(*L) < c.entry_pitch(*U)) continue;
      const auto range = c.get_bounded_range_for_info_at_position(*L, c.part_map_of(e, m), m);
      if (!range) continue;
      // The new pitch must lie under the upper part both now and at the next position. With the
      // upper part at 60 now and 58 next, and a range ceiling of 59, the limit goes from 59 to 57.
      double ceiling = std::min(c.entry_pitch(*U) - 1, range->ceiling);
      if (const auto* un = first_with_role(en, u)) ceiling = std::min(c.entry_pitch(*un) - 1, ceiling);
      if (range->floor > ceiling) continue;
      const auto covered = c.coverage_pcs(e, triad, m, L->voice);
      ListArgs a = c.list_args_for(*L, m);
      a.allowed_pitch_classes = triad;
      // Every triad tone stays allowed, and this only ranks them. For triad 0, 4, 7 with 0 and 7
      // covered, 4 becomes preferred while 0 and 7 become avoided.
      for (const double k : triad)
        (std::find(covered.begin(), covered.end(), k) == covered.end() ? a.preferred_pitch_classes
                                                                       : a.avoided_pitch_classes)
            .push_back(k);
      a.min_pitch = range->floor;
      a.max_pitch = ceiling;
      a.below_anchor = true;
      a.role = l;
      const Candidates list = c.list_candidate_pitches(a);
      // Only the first candidate is considered. The old pitch was at or above the upper part and
      // the new one must be below it, so whatever is written here is a real change.
      if (list.empty() || !(list.front().pitch < c.entry_pitch(*U))) continue;
      c.set_entry_pitch(*L, list.front().pitch);
      // Lowering this part may push it into the one beneath, so the order at the position is
      // enforced again before the next pair is looked at.
      c.enforce_strict_same_side_ordering_at_position(p, triad, m);
      c.force_strict_satb_part_ordering_at_position(p, triad, m);
      wrote = true;
    }
  }
  return wrote;
}

}  // namespace

// Walks the role pairs from the top and, for a pair out of order, first tries to lower the lower
// part if it lies under the melody. Raising the upper part is the second choice. Returns true when
// some pitch changed, and does nothing when the entries at the position are incomplete.
bool Ctx::force_strict_satb_part_ordering_at_position(std::size_t i, std::span<const double> triad, double m) {
  const Entries e = build_voice_notes_at_position(i);
  if (!complete(e)) return false;
  Entries previous;
  double m_previous = 0;
  if (i > 0) {
    previous = voice_notes_at_position(i - 1);
    m_previous = melody_pitch(i - 1);
  }
  const Entries next = i + 1 < n() ? build_voice_notes_at_position(i + 1) : Entries{};
  // Upper limit for raising a part that lies under the melody: below the melody now and at the
  // next position. With melody 72 then 69 the cap is 68; at the last position only the present
  // melody counts.
  const double cap = i + 1 < n() ? std::min(m, melody_pitch(i + 1)) - 1 : m - 1;
  bool changed = false;
  for (const auto& [u, l] : kPairs) {
    const auto* U = first_with_role(e, u);
    const auto* L = first_with_role(e, l);
    if (!U || !L) continue;
    if (entry_pitch(*L) < entry_pitch(*U)) continue;
    Guards guards;
    // Guards need a complete earlier position to compare with; without one the list stays empty
    // and parallels do not restrict the choice. The pushed guard adds the melody's own move,
    // paired with the lower part's earlier pitch.
    if (i > 0 && complete(previous)) {
      guards = build_parallel_transition_guards_for_current_lower(l, previous, e);
      if (const auto* lp = first_with_role(previous, l)) guards.push_back({m_previous, m, entry_pitch(*lp)});
    }
    std::optional<double> next_ceiling;
    if (const auto* un = first_with_role(next, u)) next_ceiling = entry_pitch(*un) - 1;
    const double upper = entry_pitch(*U);
    bool done = false;
    if (L->below) {
      const auto r = choose_preferred_below_voice_pitch_against_upper(
          *L, e, triad, m, upper, next_ceiling, role_gap_targets_for_satb(melody_role, l), guards);
      // The chooser's result is checked again here, for order and for guards. A rejected pitch
      // leads to the window scan, not straight to moving the upper part.
      if (r && *r < upper && !flagged_by_any(guards, *r)) {
        changed = write(*this, *L, *r) || changed;
        done = true;
      } else if (const auto range = get_bounded_range_for_info_at_position(*L, part_map_of(e, m), m)) {
        double ceiling = std::min(upper - 1, range->ceiling);
        if (next_ceiling) ceiling = std::min(ceiling, *next_ceiling);
        // Takes the first candidate no guard flags and then stops, whether or not it was written.
        // When every candidate is flagged, done stays false and the upper part is tried.
        for (const auto& q : window_candidates(*L, triad, m, range->floor, ceiling, l)) {
          if (flagged_by_any(guards, q.pitch)) continue;
          if (q.pitch < upper) {
            changed = write(*this, *L, q.pitch) || changed;
            done = true;
          }
          break;
        }
      }
    }
    if (done) continue;
    // Reached when the lower part is not under the melody or could not be lowered. The upper part
    // then needs at least one semitone above it, and the cap applies only if that upper part is
    // itself under the melody.
    const auto r = choose_preferred_adjacent_pitch(*U, e, triad, m, U->below ? 12 : 24, entry_pitch(*L) + 1,
                                                   U->below ? std::optional<double>(cap) : std::nullopt,
                                                   role_gap_targets_for_satb(melody_role, u), true);
    // A part under the melody must also end up below m, so that mending one pair does not create a
    // crossing with the melody.
    if (r && *r > entry_pitch(*L) && (!U->below || *r < m)) changed = write(*this, *U, *r) || changed;
  }
  return changed;
}

// Keeps the parts next to the melody from crossing it across transitions and
// every position in strict role order; a soprano or bass melody also gets the
// best transition pairs, and parts crossed under a soprano are separated.
void Ctx::run_absolute_final_melody_transition_clamp() {
  if (voices.empty()) return;
  if (n() >= 2)
    repeat_walks(3, [&] {
      bool pass_changed = false;
      for (std::size_t i = 1; i < n(); ++i) {
        const auto t = usable_transition(*this, i);
        if (!t || !melody_neighbour_crossings(*this, *t)) continue;
        cleanup_batch(*this, *t);
        pass_changed = true;
      }
      return pass_changed;
    });
  // Stands outside the two-position check above because role order matters even for a single
  // position.
  repeat_walks(3, [&] {
    bool pass_changed = false;
    for (std::size_t p = 0; p < n(); ++p) {
      const auto& triad = resolve_triad_pitch_classes_at_position(p);
      if (triad.empty()) continue;
      const double m = melody_pitch(p);
      // Both results are stored before they are tested; joining the calls with an or would skip
      // the second whenever the first changed something.
      const bool a = enforce_strict_same_side_ordering_at_position(p, triad, m);
      const bool b = force_strict_satb_part_ordering_at_position(p, triad, m);
      if (!a && !b) continue;
      rerun_local_satb_cleanup_at_position(p, triad, m);
      repair_local_hard_issues_at_position(p, triad, m);
      // The cleanup and repair just done may disturb the order again, hence the second round of
      // ordering.
      enforce_strict_same_side_ordering_at_position(p, triad, m);
      force_strict_satb_part_ordering_at_position(p, triad, m);
      pass_changed = true;
    }
    return pass_changed;
  });
  // An inner melody has a part on each side and ends here; the remaining steps serve a soprano or
  // bass melody only.
  if (melody_role != 0 && melody_role != 3) return;
  if (voices.size() >= 2 && n() >= 2)
    repeat_walks(2, [&] {
      bool pass_changed = false;
      for (std::size_t i = 1; i < n(); ++i) {
        const auto t = usable_transition(*this, i);
        if (!t || !apply_best_transition_pair_at_position(i, t->t0, t->m0, t->t1, t->m1)) continue;
        cleanup_batch(*this, *t);
        pass_changed = true;
      }
      return pass_changed;
    });
  if (melody_role != 0 || voices.size() < 2) return;
  // The second run happens only if the first wrote something, since a lowered part can affect
  // pairs already passed. Its result is not needed.
  if (separate_parts_below_soprano(*this)) separate_parts_below_soprano(*this);
}

// Soprano melody: each part below it stands under its upper neighbour at the
// previous position and not above that neighbour's next pitch.
void Ctx::run_terminal_soprano_below_transition_clamp() {
  if (melody_role != 0 || voices.empty()) return;
  // Sorting by voice lets index k name the same part at each position and k - 1 its upper
  // neighbour. That pairing is why the lists must have equal sizes before they are compared.
  const auto below_sorted = [&](std::size_t i) {
    Entries out;
    for (const auto& e : build_voice_notes_at_position(i))
      if (e.below) out.push_back(e);
    sort_by_voice(out);
    return out;
  };
  for (int pass = 0; pass < 3; ++pass) {
    if (n() < 2) return;
    bool changed = false;
    for (std::size_t i = 1; i < n(); ++i) {
      const auto& t1 = resolve_triad_pitch_classes_at_position(i - 1);
      const auto& t2 = resolve_triad_pitch_classes_at_position(i);
      if (t1.empty() || t2.empty()) continue;
      // Changes land in l1, the earlier position of the transition. The lists l0 and l2 are only
      // read, so the parts at the last position are never moved here.
      const Entries l1 = below_sorted(i - 1);
      const Entries l0 = i >= 2 ? below_sorted(i - 2) : Entries{};
      const Entries l2 = below_sorted(i);
      if (l1.empty() || l2.size() != l1.size()) continue;
      const double m1 = melody_pitch(i - 1);
      const double m2 = melody_pitch(i);
      for (std::size_t k = 0; k < l1.size(); ++k) {
        const VoiceNoteEntry& e = l1[k];
        const double up_previous = k == 0 ? m1 : entry_pitch(l1[k - 1]);
        const double up_next = k == 0 ? m2 : entry_pitch(l2[k - 1]);
        // The part must be strictly under its neighbour now but may equal that neighbour's next
        // pitch: 72 then 69 gives min(71, 69) = 69. The NaN test is needed because std::min
        // returns its first argument when that is NaN, which would make the ceiling useless.
        const double c = std::isnan(up_previous - 1) ? up_next : std::min(up_previous - 1, up_next);
        const double p = entry_pitch(e);
        if (p <= c) continue;
        const auto fallback = [&] {
          return window_candidates(e, t1, m1, part_floor(e.voice, e.below, m1), c, e.role);
        };
        std::optional<double> r;
        Guards guards;
        if (k == 0) {
          r = choose_preferred_soprano_below_adjacent_pitch(e, l1, t1, m1, c);
        } else {
          // Guards look one transition further back and pair parts by index, so they are built
          // only when that position has as many parts. Otherwise the list stays empty.
          if (l0.size() == l1.size()) guards = build_parallel_transition_guards_for_previous_lower(e, l0, l1);
          const auto targets = role_gap_targets_for_satb(melody_role, e.role);
          r = choose_preferred_below_voice_pitch_against_upper(e, l1, t1, m1, up_previous, c, targets, guards);
          if (!r) r = choose_preferred_adjacent_pitch(e, l1, t1, m1, 24, std::nullopt, c, targets, true);
        }
        if (!r) {
          const Candidates list = fallback();
          if (list.empty()) continue;
          r = list.front().pitch;
        }
        // The part directly under the melody skips this check. For lower parts, a pitch that makes
        // parallels is exchanged for the first sorted window candidate that passes all tests; if
        // none does, the refused pitch stays, so the ceiling outranks the parallels.
        if (k > 0) {
          const bool refused = creates_melody_parallel_perfect_at_previous_window(i, e, *r) ||
                               creates_part_parallel_perfect_at_current_window(k, l1, l2, *r);
          if (refused) {
            std::vector<double> kept;
            for (const auto& q : fallback()) {
              const double x = q.pitch;
              if (x <= c && x < up_previous && !flagged_by_any(guards, x) &&
                  !creates_part_parallel_perfect_at_current_window(k, l1, l2, x) &&
                  !creates_melody_parallel_perfect_at_previous_window(i, e, x))
                kept.push_back(x);
            }
            sort_soprano_below_candidates(kept, m1, p);
            if (!kept.empty()) r = kept.front();
          }
        }
        if (*r <= c && *r != p) {
          set_entry_pitch(e, *r);
          changed = true;
        }
      }
    }
    if (!changed) return;
  }
}

// Tenor melody over a bass part: the bass leaves parallel perfects with the melody.
void Ctx::run_absolute_terminal_tenor_bass_parallel_clamp() {
  if (!(tenor_three_voice_split || tenor_single_below) || role_below_melody == kNoRole || n() < 2) return;
  // A single forward walk: the entries are built anew for each transition, so a bass pitch written
  // at one step is the starting pitch of the next.
  for (std::size_t i = 1; i < n(); ++i) {
    const double m0 = melody_pitch(i - 1);
    const double m1 = melody_pitch(i);
    const auto& t1 = resolve_triad_pitch_classes_at_position(i);
    if (t1.empty()) continue;
    Entries e0;
    Entries e1;
    if (!complete_transition_entries(i, e0, e1)) continue;
    const auto* b0 = first_with_role(e0, role_below_melody);
    const auto* b1 = first_with_role(e1, role_below_melody);
    if (!b0 || !b1) continue;
    if (!moves_in_parallel_perfects(m0, entry_pitch(*b0), m1, entry_pitch(*b1))) continue;
    const PartMap p1 = part_map_of(e1, m1);
    const auto range = get_bounded_range_for_info_at_position(*b1, p1, m1);
    if (!range) continue;
    const double ceiling = std::min(m1 - 1, range->ceiling);
    if (range->floor > ceiling) continue;
    const PartMap p0 = part_map_of(e0, m0);
    for (const auto& q : window_candidates(*b1, t1, m1, range->floor, ceiling, role_below_melody)) {
      const double d = std::fabs(m1 - q.pitch);
      const double k = jsmath::js_rem12(d);
      // Rejects octaves, fifths and semitone clashes in any octave, but the tritone only when
      // close. Under a melody at 60, 53 fails as a fifth and 54 as a tritone, while 52 passes and
      // so does 42, where d is 18.
      if (k == 0 || k == 7 || k == 1 || k == 11 || (d <= 8 && k == 6)) continue;
      PartMap trial = p1;
      trial[role_below_melody] = q.pitch;
      // The trial map differs from the present one in the bass alone, yet the counts cover the
      // whole map, so a pitch that upsets another part is refused too. If no candidate passes, the
      // bass keeps its pitch.
      if (count_crossings(trial) > 0 || count_parallel_perfect_transition(p0, trial) != 0) continue;
      set_entry_pitch(*b1, q.pitch);
      break;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
