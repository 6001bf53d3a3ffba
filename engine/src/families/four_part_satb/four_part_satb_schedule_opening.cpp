// The opening stretch of the schedule: every position brought to a plain
// vertical, each transition repaired against the one before, support for an
// outer-voice melody, the voice-note refresh and the overlap walks.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Repairs the pitches of the harmony parts in place on one shared Ctx, so each pass starts from
// what the previous one left. The first sweep goes left to right, settling a position by itself
// and then its transition from the position before. An outer-voice melody then gets support steps,
// the note lists are refreshed, and repeated walks pull apart neighbouring parts that overlap
// across a transition. The code here picks the entry, the limit and the moment; the Ctx choosers
// pick the pitch. When a chooser offers nothing, the old pitch stays.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// The melody's direct neighbours may lie up to 12 semitones away. Other roles get the last of
// their gap targets plus 2, so that target list must not be empty.
double max_melody_gap(const Ctx& c, const VoiceNoteEntry& e) {
  if (e.role == c.role_above_melody || e.role == c.role_below_melody) return 12;
  return role_gap_targets_for_satb(c.melody_role, e.role).back() + 2;
}

// Narrows the standard request to the part's own floor and ceiling. Callers still have to fill in
// the pitch classes they want.
ListArgs request_at(const Ctx& c, const VoiceNoteEntry& e, double m) {
  ListArgs a = c.list_args_for(e, m);
  a.min_pitch = c.part_floor(e.voice, e.below, m);
  a.max_pitch = c.part_ceiling(e.voice, e.below);
  return a;
}

void run_initial_position_repair_sweep(Ctx& c) {
  // Brings every position to triad tones on the right side of the melody, then each transition.
  for (std::size_t i = 0; i < c.n(); ++i) {
    const auto& t = c.triad(i);
    if (t.empty()) continue;
    const auto third = c.third_pitch_class(i);
    const double m = c.melody_pitch(i);
    const Entries entries = c.build_voice_notes_at_position(i);
    // An incomplete position is skipped whole, so its transition from the position before is not
    // repaired here either.
    if (!c.complete(entries)) continue;
    for (const auto& e : entries) {
      const double x = c.entry_pitch(e);
      // A unison with the melody counts as the wrong side: with the melody at 60, a lower part at
      // 60 is re-chosen.
      const bool wrong_side = e.below ? x >= m : x <= m;
      // A pitch is kept if it is a triad tone, on its own side and within the gap. For a neighbour
      // under a melody at 72, 60 is 12 away and may stay, while 59 is 13 away and is re-chosen.
      if (contains(t, pc(x)) && !wrong_side && !(std::fabs(x - m) > max_melody_gap(c, e))) continue;
      // The part's own voice is left out of the coverage, so its present pitch does not count as
      // covering a tone. Earlier entries of this loop are seen with their new pitches.
      const auto covered = c.coverage_pcs(entries, t, m, e.voice);
      ListArgs a = request_at(c, e, m);
      a.allowed_pitch_classes = t;
      std::tie(a.preferred_pitch_classes, a.avoided_pitch_classes) = build_coverage_preference_pitch_classes(
          t, covered, m, third, c.three_voices_two_above, c.soprano_all_below_or_tenor_three_voice_split);
      const auto list = c.list_candidate_pitches(a);
      if (!list.empty()) c.set_entry_pitch(e, list.front().pitch);
    }
    // With three voices, each round gives one missing triad tone to the part that reaches it with
    // the smallest move. The rounds are capped at the triad size and end early when nothing is
    // missing or no part can take the tone.
    if (c.voice_count() == 3) {
      for (std::size_t step = 1; step <= t.size(); ++step) {
        const auto covered = c.coverage_pcs(entries, t, m, std::nullopt);
        const auto missing = build_coverage_preference_pitch_classes(
                                 t, covered, m, third, c.three_voices_two_above,
                                 c.soprano_all_below_or_tenor_three_voice_split)
                                 .first;
        if (missing.empty()) break;
        const double target = missing.front();
        const VoiceNoteEntry* winner = nullptr;
        double offer = 0;
        double distance = 0;
        for (const auto& e : entries) {
          const double x = c.entry_pitch(e);
          // A part that alone holds a triad tone is passed over, since moving it would open a new
          // gap. If 4 is missing and one part alone holds 7, that part stays, while either of two
          // parts holding 0 may move.
          if (contains(t, pc(x)) && !contains(c.coverage_pcs(entries, t, m, e.voice), pc(x))) continue;
          ListArgs a = request_at(c, e, m);
          a.allowed_pitch_classes = {target};
          a.preferred_pitch_classes = {target};
          const auto list = c.list_candidate_pitches(a);
          if (list.empty()) continue;
          const double d = std::fabs(list.front().pitch - x);
          if (!winner || d < distance) {
            winner = &e;
            offer = list.front().pitch;
            distance = d;
          }
        }
        if (!winner) break;
        c.set_entry_pitch(*winner, offer);
      }
    }
    // Re-deals the pitches within each side without changing which pitches sound, so the triad
    // coverage won above is kept. Entries on a side receive them from the melody outwards: lower
    // parts at 55 and 60 become 60 and 55, upper parts are dealt in rising order.
    for (const bool below : {false, true}) {
      Entries side;
      for (const auto& e : entries)
        if (e.below == below) side.push_back(e);
      std::vector<double> pitches = c.pitches_of(side);
      std::stable_sort(pitches.begin(), pitches.end(), [below](double a, double b) {
        const double d = a - b;
        return below ? d > 0 : d < 0;
      });
      for (std::size_t k = 0; k < side.size(); ++k) c.set_entry_pitch(side[k], pitches[k]);
    }
    c.rerun(i);
    c.hard(i);
    c.rerun(i);
    // The test of i comes first because i - 1 would wrap around at zero. Position p was already
    // worked as the current one, but it is worked again here because the two ends of a transition
    // depend on each other's pitches.
    if (i >= 1 && c.usable(i - 1) && c.complete(c.voice_notes_at_position(i - 1))) {
      const std::size_t p = i - 1;
      c.rerun(p), c.rerun(i), c.hard(p), c.hard(i), c.thard(i), c.overlap(i), c.melpp(i), c.pair(i);
      c.rerun(p), c.rerun(i), c.overlap(i), c.melpp(i), c.rerun(p), c.rerun(i), c.pair(i), c.overlap(i), c.melpp(i);
    }
  }
}

void run_outer_melody_support_sweep(Ctx& c) {
  // Gives a soprano or bass melody a consonant neighbour.
  for (std::size_t i = 0; i < c.n(); ++i)
    if (c.usable(i)) c.support(i), c.rolesupport(i), c.spacing(i), c.order(i), c.severe(i), c.coverage(i);
  for (std::size_t t = 1; t < c.n(); ++t)
    if (c.usable(t - 1) && c.usable(t)) c.pair(t), c.overlap(t), c.melpp(t);
  // A soprano melody goes on to a second round of the single-position steps, run after the
  // transition steps so that it sees their pitches. A bass melody stops here.
  if (c.melody_role != 0) return;
  for (std::size_t i = 0; i < c.n(); ++i)
    if (c.usable(i)) c.support(i), c.rolesupport(i), c.spacing(i), c.order(i);
}

// The returned lists are dropped; the call is made for its effect on the stored notes.
void refresh_voice_notes_at_all_positions(Ctx& c) {
  // Splits the harmony notes at every melody onset and end.
  for (std::size_t i = 0; i < c.n(); ++i) c.voice_notes_at_position(i);
}

// Wanted gaps in semitones between a bass melody and the part above it: thirds, sixths and the
// minor seventh. The perfect intervals 7 and 12 are not among them.
const std::vector<double> kBassMelodyTargets{3, 4, 8, 9, 10};

void run_adjacent_role_overlap_repair(Ctx& c) {
  // Removes overlaps of adjacent parts and of the outer melody's neighbour across transitions.
  const auto rechoose = [&](const VoiceNoteEntry& e, std::optional<double> q, bool& changed) {
    // Choosing the present pitch again does not count as a change, so the flags report real moves
    // and do not trigger repairs or another walk for nothing.
    if (q && *q != c.entry_pitch(e)) {
      c.set_entry_pitch(e, *q);
      changed = true;
    }
  };
  // The limit is the melody pitch at the other position, and the part is asked to stay at least a
  // semitone under it: a limit of 67 gives 66. The second chooser is tried when the first finds
  // nothing.
  const auto soprano_neighbour = [&](const VoiceNoteEntry& e, std::size_t q, double limit, bool& changed) {
    const Entries entries = c.build_voice_notes_at_position(q);
    const auto& t = c.triad(q);
    auto x = c.choose_preferred_soprano_below_adjacent_pitch(e, entries, t, c.melody_pitch(q), limit - 1);
    if (!x)
      x = c.choose_preferred_below_voice_pitch_against_upper(e, entries, t, c.melody_pitch(q), limit, limit - 1,
                                                             role_gap_targets_for_satb(c.melody_role, e.role),
                                                             std::nullopt);
    rechoose(e, x, changed);
  };
  // The mirror case for a bass melody: the part above it is asked to start at limit + 1, so a
  // limit of 48 gives 49.
  const auto bass_neighbour = [&](const VoiceNoteEntry& e, std::size_t q, double limit, bool& changed) {
    const Entries entries = c.build_voice_notes_at_position(q);
    rechoose(e,
             c.choose_preferred_adjacent_pitch(e, entries, c.triad(q), c.melody_pitch(q), 12, limit + 1, std::nullopt,
                                               kBassMelodyTargets, true),
             changed);
  };
  // The outer melody's neighbour at t against m(p), then at p against m(t).
  const auto outer_pass = [&](std::size_t p, std::size_t t, bool need_both, bool current_first, bool& changed) {
    if (c.melody_role != 0 && c.melody_role != 3) return;
    const Role r = c.melody_role == 0 ? c.role_below_melody : c.role_above_melody;
    const Entries ep = c.build_voice_notes_at_position(p);
    const Entries et = c.build_voice_notes_at_position(t);
    const auto* a = first_with_role(ep, r);
    const auto* b = first_with_role(et, r);
    if (need_both && (!a || !b)) return;
    const double mp = c.melody_pitch(p);
    const double mt = c.melody_pitch(t);
    const auto at_t = [&] {
      if (!b) return;
      // With a soprano melody going from 67 to 72, a neighbour at 69 under the 72 still lies above
      // the old 67 and is re-chosen. A neighbour exactly at 67 is left alone.
      if (c.melody_role == 0 && c.entry_pitch(*b) > mp) soprano_neighbour(*b, t, mp, changed);
      if (c.melody_role == 3 && mp > c.entry_pitch(*b)) bass_neighbour(*b, t, mp, changed);
    };
    const auto at_p = [&] {
      if (!a) return;
      if (c.melody_role == 0 && c.entry_pitch(*a) > mt) soprano_neighbour(*a, p, mt, changed);
      if (c.melody_role == 3 && mt > c.entry_pitch(*a)) bass_neighbour(*a, p, mt, changed);
    };
    if (current_first) at_t(), at_p();
    else at_p(), at_t();
  };
  static constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {1, 2}, {2, 3}};
  repeat_walks(3, [&] {
    bool walk_changed = false;
    for (std::size_t t = 1; t < c.n(); ++t) {
      const std::size_t p = t - 1;
      if (!c.usable(p) || !c.usable(t)) continue;
      const Entries ep = c.build_voice_notes_at_position(p);
      const Entries et = c.build_voice_notes_at_position(t);
      if (!c.complete(ep) || !c.complete(et)) continue;
      bool changed = false;
      outer_pass(p, t, true, true, changed);
      for (const auto& [u, l] : kPairs) {
        // Pairs that include the melody role are left to outer_pass, which compares with the
        // melody pitch itself.
        if (u == c.melody_role || l == c.melody_role) continue;
        const auto* uc = first_with_role(et, u);
        const auto* lc = first_with_role(et, l);
        const auto* up = first_with_role(ep, u);
        const auto* lp = first_with_role(ep, l);
        // Moving a lower part at p can create parallels with the position before p, so that
        // position feeds the guards. At t == 1 there is none, and the empty list yields no guards.
        const Entries r = t >= 2 ? c.build_voice_notes_at_position(t - 2) : Entries{};
        // If role 2 was at 62 and role 1 is now at 60, the lower part at p is first re-chosen
        // against 60. If that moves nothing, the upper part at t is re-chosen from 63 up.
        if (lp && uc && c.entry_pitch(*lp) > c.entry_pitch(*uc)) {
          const Guards g = c.build_parallel_transition_guards_for_previous_lower(*lp, r, ep);
          bool moved = false;
          rechoose(*lp,
                   c.choose_preferred_below_voice_pitch_against_upper(
                       *lp, ep, c.triad(p), c.melody_pitch(p), c.entry_pitch(*uc), std::nullopt,
                       role_gap_targets_for_satb(c.melody_role, lp->role), g),
                   moved);
          if (!moved)
            rechoose(*uc,
                     c.choose_preferred_adjacent_pitch(*uc, et, c.triad(t), c.melody_pitch(t), 24,
                                                       c.entry_pitch(*lp) + 1, std::nullopt,
                                                       role_gap_targets_for_satb(c.melody_role, uc->role), false),
                     moved);
          changed = changed || moved;
        }
        // The opposite overlap, with the current lower part above the previous upper one. Pitches
        // are read again here, so a move made just above is taken into account.
        if (up && lc && c.entry_pitch(*lc) > c.entry_pitch(*up)) {
          const Guards g = c.build_parallel_transition_guards_for_current_lower(lc->role, ep, et);
          bool moved = false;
          rechoose(*lc,
                   c.choose_preferred_below_voice_pitch_against_upper(
                       *lc, et, c.triad(t), c.melody_pitch(t), c.entry_pitch(*up), std::nullopt,
                       role_gap_targets_for_satb(c.melody_role, lc->role), g),
                   moved);
          if (!moved)
            rechoose(*up,
                     c.choose_preferred_adjacent_pitch(*up, ep, c.triad(p), c.melody_pitch(p), 24,
                                                       c.entry_pitch(*lc) + 1, std::nullopt,
                                                       role_gap_targets_for_satb(c.melody_role, up->role), false),
                     moved);
          changed = changed || moved;
        }
      }
      if (changed) c.rerun(p), c.rerun(t), c.overlap(t), c.melpp(t), c.pair(t);
      bool second = false;
      // The second outer pass takes p before t and works even if the neighbour exists at one end
      // only. It has its own flag, because a change here calls for a longer run of follow-up
      // steps.
      outer_pass(p, t, false, false, second);
      if (second) {
        c.rerun(p), c.rerun(t), c.overlap(t), c.melpp(t), c.pair(t), c.overlap(t), c.melpp(t), c.rerun(p),
            c.rerun(t);
      }
      walk_changed = walk_changed || changed || second;
    }
    // Reports the moves made by the choosers in this walk; changes made by the follow-up Ctx steps
    // are not counted.
    return walk_changed;
  });
}

}  // namespace

// The order matters: the notes are refreshed before the cleanup and again after it, so the overlap
// walks start from current note lists. The walks need at least one voice and two positions, while
// the final clamp is swept in any case.
void run_opening_stretch(Ctx& c) {
  run_initial_position_repair_sweep(c);
  if (c.melody_role == 0 || c.melody_role == 3) run_outer_melody_support_sweep(c);
  refresh_voice_notes_at_all_positions(c);
  c.sweep(Ctx::Step::outer_role_cleanup, &Ctx::run_final_indexed_outer_role_cleanup);
  refresh_voice_notes_at_all_positions(c);
  if (c.voice_count() >= 1 && c.n() >= 2) run_adjacent_role_overlap_repair(c);
  c.sweep(Ctx::Step::final_melody_clamp, &Ctx::run_absolute_final_melody_transition_clamp);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
