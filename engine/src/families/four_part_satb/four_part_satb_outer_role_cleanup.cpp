// The closing cleanup around a soprano melody on index-aligned notes: the
// part under the melody stays close under it and off perfect intervals,
// overlaps and parallel perfects are broken across every transition, and
// missing triad tones are placed last.

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Repairs a soprano-melody setting in stages, reading note i of each voice as position i. First
// the part under the melody is re-chosen where it is too far away or forms a perfect interval,
// then two sweeps and a local search treat each transition, and finally absent triad tones are
// placed. Helpers receive a Transition holding entries for both ends and write pitches through the
// context, so later helpers work on what earlier ones left. Candidates come from octave placements
// of triad tones around reference pitches, and the lowest cost wins. The order matters: tone
// placement comes last and tests its pitches against the neighbouring positions.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Class 0 covers unisons and octaves, class 7 the fifth and its compounds, so 19 semitones reduces
// to 7 and counts. The fourth, class 5, does not.
bool is_perfect_class(double k) { return k == 0 || k == 7; }

// An empty result leaves the part where it is, which lets callers pass a chooser's answer straight
// in.
void write(Ctx& c, const VoiceNoteEntry& e, const std::optional<double>& pitch) {
  if (pitch) c.set_entry_pitch(e, *pitch);
}

// The five octave placements of class k around each reference, in order.
template <class Visit>
void for_each_placement(std::span<const double> refs, double k, Visit visit) {
  // For reference 62 and class 7 the octave number is 5, so the visits are 43, 55, 67, 79 and 91.
  // References in the same octave repeat pitches, which does not matter to visitors that keep only
  // a strictly cheaper one.
  for (const double r : refs) {
    const double o = std::floor(r / 12);
    for (int j = -2; j <= 2; ++j) visit(12 * (o + j) + k);
  }
}

using Transition = TransitionFacts;

// The part under the melody must not stand above the melody's neighbouring pitch.
void alto_overlap_with_melody(Ctx& c, const Transition& t) {
  if (c.role_below_melody == kNoRole) return;
  const auto* a0 = first_with_role(t.e0, c.role_below_melody);
  const auto* a1 = first_with_role(t.e1, c.role_below_melody);
  // With the next melody pitch at 67, a part at 70 is re-chosen at 66 or lower, while one at 67
  // stays. The second test does the same for the later note against the earlier melody pitch.
  if (a0 && c.entry_pitch(*a0) > t.m1)
    write(c, *a0, c.choose_preferred_soprano_below_adjacent_pitch(*a0, t.e0, t.t0, t.m0, t.m1 - 1));
  if (a1 && c.entry_pitch(*a1) > t.m0)
    write(c, *a1, c.choose_preferred_soprano_below_adjacent_pitch(*a1, t.e1, t.t1, t.m1, t.m0 - 1));
}

void melody_alto_parallels(Ctx& c, const Transition& t) {
  if (c.role_below_melody == kNoRole) return;
  const auto* a0 = first_with_role(t.e0, c.role_below_melody);
  const auto* a1 = first_with_role(t.e1, c.role_below_melody);
  if (!a0 || !a1) return;
  if (!moves_in_parallel_perfects(t.m0, c.entry_pitch(*a0), t.m1, c.entry_pitch(*a1))) return;
  // The later note is tried first, with no ceiling from the earlier melody pitch, so it may
  // overlap that pitch; the caller runs the overlap step again for this reason. If nothing fits,
  // the earlier note moves instead, kept under the melody's next pitch.
  if (const auto r = c.choose_indexed_soprano_below_support_pitch(*a1, t.e1, t.t1, t.m1, std::nullopt)) {
    c.set_entry_pitch(*a1, *r);
    return;
  }
  write(c, *a0, c.choose_indexed_soprano_below_support_pitch(*a0, t.e0, t.t0, t.m0, t.m1 - 1));
}

void adjacent_role_overlaps(Ctx& c, const Transition& t) {
  static constexpr std::pair<Role, Role> kPairs[] = {{0, 1}, {1, 2}, {2, 3}};
  for (const auto& [u, l] : kPairs) {
    // Guards for moving a note at the earlier position need the position before that one. At the
    // first transition there is none and the list is empty.
    const Entries e00 = t.i > 1 ? c.build_indexed_voice_notes_at_position(t.i - 2) : Entries{};
    const auto* up = first_with_role(t.e0, u);
    const auto* lp = first_with_role(t.e0, l);
    const auto* lc = first_with_role(t.e1, l);
    const auto* uc = first_with_role(t.e1, u);
    // The lower part's earlier pitch lies above the upper part's later pitch. If the lower part
    // has 59 and the upper then moves to 57, the lower is re-chosen under 57. Failing that, the
    // upper part's later note is raised to at least 60, unless it holds the melody's role.
    if (lp && uc && c.entry_pitch(*lp) > c.entry_pitch(*uc)) {
      const Guards guards = c.build_parallel_transition_guards_for_previous_lower(*lp, e00, t.e0);
      const auto targets = role_gap_targets_for_satb(c.melody_role, lp->role);
      const auto r = c.choose_preferred_below_voice_pitch_against_upper(*lp, t.e0, t.t0, t.m0, c.entry_pitch(*uc),
                                                                        std::nullopt, targets, guards);
      if (r) {
        c.set_entry_pitch(*lp, *r);
      } else if (uc->role != c.melody_role) {
        const auto up_targets = role_gap_targets_for_satb(c.melody_role, uc->role);
        write(c, *uc,
              c.choose_preferred_adjacent_pitch(*uc, t.e1, t.t1, t.m1, 24, c.entry_pitch(*lp) + 1, std::nullopt,
                                                up_targets, false));
      }
    }
    // The opposite overlap: the lower part's later note lies above the upper part's earlier one.
    // Only the later note is moved here, with no second attempt on the upper part.
    if (up && lc && c.entry_pitch(*lc) > c.entry_pitch(*up)) {
      const Guards guards = c.build_parallel_transition_guards_for_current_lower(lc->role, t.e0, t.e1);
      const auto targets = role_gap_targets_for_satb(c.melody_role, lc->role);
      write(c, *lc,
            c.choose_preferred_below_voice_pitch_against_upper(*lc, t.e1, t.t1, t.m1, c.entry_pitch(*up),
                                                               std::nullopt, targets, guards));
    }
  }
}

// Every pair (a, b) of the later position's entries, a before b, that moves
// in parallel perfects from the earlier position, with b's partner entry there.
struct ParallelPair {
  // These pointers reach into the Transition's entry lists, so the Transition has to outlive the
  // pair.
  const VoiceNoteEntry* a;
  const VoiceNoteEntry* b;
  const VoiceNoteEntry* b0;
};

std::vector<std::pair<std::size_t, std::size_t>> entry_pairs(const Entries& e1) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Yields indices, not pitches, so the list stays usable while pitches change. Three entries give
  // (0,1), (0,2) and (1,2).
  for (std::size_t x = 0; x < e1.size(); ++x)
    for (std::size_t y = x + 1; y < e1.size(); ++y) out.emplace_back(x, y);
  return out;
}

std::optional<ParallelPair> parallel_pair(const Ctx& c, const Transition& t, std::size_t x, std::size_t y) {
  const auto& a = t.e1[x];
  const auto& b = t.e1[y];
  // Partners are found by role, so the two positions need not list their parts in the same order.
  // A role absent from the earlier position means there is no move to judge.
  const auto* a0 = first_with_role(t.e0, a.role);
  const auto* b0 = first_with_role(t.e0, b.role);
  if (!a0 || !b0) return std::nullopt;
  if (!moves_in_parallel_perfects(c.entry_pitch(*a0), c.entry_pitch(*b0), c.entry_pitch(a), c.entry_pitch(b)))
    return std::nullopt;
  return ParallelPair{&a, &b, b0};
}

void harmony_pair_parallels(Ctx& c, const Transition& t) {
  for (const auto& [x, y] : entry_pairs(t.e1)) {
    // Each pair is tested just before it is treated, so a pitch written for one pair counts when
    // the next is judged. The guards are rebuilt for the same reason.
    const auto pp = parallel_pair(c, t, x, y);
    if (!pp) continue;
    const Guards guards = c.build_parallel_transition_guards_for_current_lower(pp->b->role, t.e0, t.e1);
    const auto targets = role_gap_targets_for_satb(c.melody_role, pp->b->role);
    write(c, *pp->b,
          c.choose_preferred_below_voice_pitch_against_upper(*pp->b, t.e1, t.t1, t.m1, c.entry_pitch(*pp->a),
                                                             std::nullopt, targets, guards));
  }
}

// A local search for the lower part of a parallel pair under its upper partner.
void search_parallel_pair(Ctx& c, const Transition& t, const ParallelPair& pp) {
  const VoiceNoteEntry& b = *pp.b;
  const double pa1 = c.entry_pitch(*pp.a);
  const auto range = c.get_bounded_range_for_info_at_position(b, c.part_map_of(t.e1, t.m1), t.m1);
  if (!range) return;
  const double lo = range->floor;
  // The search stays at least one semitone under the upper partner; an empty window ends it with
  // the pitch unchanged.
  const double hi = std::min(range->ceiling, pa1 - 1);
  if (lo > hi) return;
  const auto neighbours = c.get_adjacent_voice_pitches(b.voice, b.note);
  const std::optional<double> previous = neighbours.first;
  const std::optional<double> next = neighbours.second;
  const Guards guards = c.build_parallel_transition_guards_for_current_lower(b.role, t.e0, t.e1);
  const auto targets = role_gap_targets_for_satb(c.melody_role, b.role);
  const double present = c.entry_pitch(b);
  // References only decide which octaves are tried. They are the present pitch, the part's earlier
  // pitch, its neighbouring notes and four distances under the melody.
  std::vector<double> refs{present, c.entry_pitch(*pp.b0)};
  if (previous) refs.push_back(*previous);
  if (next) refs.push_back(*next);
  for (const double d : {4.0, 8.0, 12.0, 19.0}) refs.push_back(t.m1 - d);
  std::optional<std::pair<double, double>> best;
  for (const double k : t.t1)
    for_each_placement(refs, k, [&](double x) {
      // Octaves and fifths against the upper partner are refused outright, so the pair being
      // treated cannot remain a parallel perfect. The guards then cover the other moves.
      if (x < lo || x > hi || is_perfect_class(interval_class(pa1, x))) return;
      for (const auto& g : guards)
        if (guard_flags(g, x)) return;
      // Gap distance dominates: one unit costs 20, as much as moving 40 semitones from the present
      // pitch. With no gap distance, previous 55, next 57 and present 60, a candidate at 57 costs
      // 0.7 + 0 + 1.5 = 2.2.
      const double cost = 0.35 * (previous ? std::fabs(x - *previous) : 0.0) +
                          0.2 * (next ? std::fabs(x - *next) : 0.0) +
                          20 * gap_target_distance(x, t.m1, targets) + 0.5 * std::fabs(x - present);
      if (!best || cost < best->second) best = std::pair{x, cost};
    });
  if (best) c.set_entry_pitch(b, best->first);
}

// Replaces the entries from transition_facts with index-aligned ones. Needs p of at least 1. An
// empty later triad or an incomplete end gives nullopt, while an empty earlier triad does so only
// when the flag asks for it.
std::optional<Transition> indexed_transition(const Ctx& c, std::size_t p, bool need_previous_triad) {
  Transition t = c.transition_facts(p);
  if (t.t1.empty() || (need_previous_triad && t.t0.empty())) return std::nullopt;
  t.e0 = c.build_indexed_voice_notes_at_position(p - 1);
  t.e1 = c.build_indexed_voice_notes_at_position(p);
  if (!c.complete(t.e0) || !c.complete(t.e1)) return std::nullopt;
  return t;
}

std::optional<PartMap> indexed_map(const Ctx& c, std::size_t i) {
  // Lets the caller ask for p + 1 at the last position and get no map, which switches off the
  // checks against a following position.
  if (i >= c.n()) return std::nullopt;
  return c.part_map_of(c.build_indexed_voice_notes_at_position(i), c.melody_pitch(i));
}

int placement_rank(const Ctx& c, Role r) {
  // The tests run in this order, so role 3 ranks last only when it is not itself next to the
  // melody. Lower ranks are tried first and win ties in cost.
  if (r == c.role_below_melody) return 0;
  if (r == c.role_above_melody) return 1;
  return r == 3 ? 3 : 2;
}

// Each triad tone nobody sounds goes onto the cheapest part that can take it
// without breaking order, spacing, the melody's clarity or the neighbouring
// transitions.
void cover_missing_tones(Ctx& c) {
  for (std::size_t p = 0; p < c.n(); ++p) {
    const double m = c.melody_pitch(p);
    const auto& triad = c.resolve_triad_pitch_classes_at_position(p);
    if (triad.empty()) continue;
    const Entries entries = c.build_indexed_voice_notes_at_position(p);
    if (!c.complete(entries)) continue;
    std::vector<double> covered;
    // The melody can cover a tone as well. For triad 0, 4, 7, a melody at 72 and parts at 64, 60
    // and 48 cover 0 and 4, leaving 7 to be placed.
    if (contains(triad, pc(m))) covered.push_back(pc(m));
    for (const auto& e : entries)
      if (!contains(covered, pc(c.entry_pitch(e)))) covered.push_back(pc(c.entry_pitch(e)));
    std::vector<double> missing;
    for (const double t : triad)
      if (!contains(covered, t)) missing.push_back(t);
    if (missing.empty()) continue;
    PartMap current = c.part_map_of(entries, m);
    const auto previous = p > 0 ? indexed_map(c, p - 1) : std::nullopt;
    const auto next = indexed_map(c, p + 1);
    Entries order = entries;
    std::stable_sort(order.begin(), order.end(), [&](const VoiceNoteEntry& a, const VoiceNoteEntry& b) {
      return placement_rank(c, a.role) < placement_rank(c, b.role);
    });
    for (const double k : missing) {
      std::optional<std::pair<const VoiceNoteEntry*, double>> best;
      double best_cost = 0;
      for (const auto& part : order) {
        const auto range = c.get_bounded_range_for_info_at_position(part, current, m);
        if (!range) continue;
        // Each part stays on its own side of the melody: at most m - 1 for a part below it, at
        // least m + 1 for one above. The sign s puts the reference distances on the same side.
        const double lo = part.below ? range->floor : std::max(range->floor, m + 1);
        const double hi = part.below ? std::min(range->ceiling, m - 1) : range->ceiling;
        if (lo > hi) continue;
        const double present = c.entry_pitch(part);
        const auto [before, after] = c.get_adjacent_voice_pitches(part.voice, part.note);
        const double s = part.below ? -1.0 : 1.0;
        std::vector<double> refs{present};
        if (before) refs.push_back(*before);
        if (after) refs.push_back(*after);
        for (const double d : {4.0, 8.0, 12.0, 19.0}) refs.push_back(m + s * d);
        const auto targets = role_gap_targets_for_satb(c.melody_role, part.role);
        for_each_placement(refs, k, [&](double x) {
          if (x < lo || x > hi || (part.below ? !(x < m) : !(x > m))) return;
          PartMap trial = current;
          trial[part.role] = x;
          // One crossing, spacing breach or melody clash anywhere in the trial map is enough to
          // refuse the pitch, even if another part causes it.
          if (count_crossings(trial) || count_spacing_breaches(trial) || count_melody_clashes(trial, c.melody_role, m))
            return;
          // The trial is tested against both neighbouring positions, so a placement cannot bring
          // back parallels or overlaps there. At either end of the piece the absent neighbour is
          // skipped.
          if (previous && (count_parallel_perfect_transition(previous, trial) > 0 ||
                           count_voice_overlap_transition(previous, trial) > 0))
            return;
          if (next && (count_parallel_perfect_transition(trial, *next) > 0 ||
                       count_voice_overlap_transition(trial, *next) > 0))
            return;
          // The bonus of 10 equals 20 semitones of movement at 0.5 each, or half a unit of gap
          // distance, so the part under the melody is favoured but can still lose to a much better
          // gap.
          const double bonus = part.role == c.role_below_melody ? 10.0 : 0.0;
          const double cost = 20 * gap_target_distance(x, m, targets) + 0.5 * std::fabs(x - present) - bonus;
          if (!best || cost < best_cost) {
            best = std::pair{&part, x};
            best_cost = cost;
          }
        });
      }
      if (!best) continue;
      c.set_entry_pitch(*best->first, best->second);
      // Keeps the map in step with the stored pitch, so the next missing tone is tested against
      // this placement. When no part could take the tone, it stays absent.
      current[best->first->role] = best->second;
    }
  }
}

}  // namespace

Entries Ctx::build_indexed_voice_notes_at_position(std::size_t i) const {
  Entries out;
  if (i >= n()) return out;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    // A voice with too few notes is left out, so the list can be shorter than the number of
    // voices; callers that need all parts check completeness.
    if (voices[v].notes.size() > i) out.push_back(entry_for(v, i));
  }
  return out;
}

std::optional<double> Ctx::choose_indexed_soprano_below_support_pitch(const VoiceNoteEntry& target,
                                                                      const Entries& entries,
                                                                      std::span<const double> triad, double m,
                                                                      std::optional<double> ceiling) const {
  std::vector<double> others;
  for (const auto& e : entries)
    if (e.role != target.role && entry_pitch(e) < m) others.push_back(entry_pitch(e));
  std::stable_sort(others.begin(), others.end(), [](double a, double b) { return b - a < 0; });
  // The highest other part under the melody bounds the window from both sides: the target must be
  // above it, by an octave at most.
  const std::optional<double> h = others.empty() ? std::nullopt : std::optional<double>(others.front());
  // The window also stays within an octave of the melody. With m at 72, the next part down at 62
  // and a part floor no higher than 63, it runs from 63 to 71. If that next part sits at m - 1, no
  // room is left and the result is nullopt.
  double lo = std::max(part_floor(target.voice, target.below, m), m - 12);
  if (h) lo = std::max(lo, *h + 1);
  double hi = m - 1;
  if (h) hi = std::min(hi, *h + 12);
  if (ceiling) hi = std::min(hi, *ceiling);
  if (lo > hi) return std::nullopt;
  const auto covered = coverage_pcs(entries, triad, m, target.voice);
  std::vector<double> preferred;
  for (const double t : triad)
    if (!contains(covered, t)) preferred.push_back(t);
  const auto neighbours = get_adjacent_voice_pitches(target.voice, target.note);
  const std::optional<double> previous = neighbours.first;
  const std::optional<double> next = neighbours.second;
  const double present = entry_pitch(target);
  std::vector<double> refs{present};
  if (previous) refs.push_back(*previous);
  if (next) refs.push_back(*next);
  refs.push_back(m - 4);
  refs.push_back(m - 8);
  std::optional<std::pair<double, double>> best;
  for (const double k : triad)
    for_each_placement(refs, k, [&](double x) {
      if (x < lo || x > hi || !(x < m)) return;
      const double d = m - x;
      const double cls = jsmath::js_rem12(d);
      // Semitone clashes are refused in any octave, the tritone only within 8 semitones of the
      // melody.
      if (cls == 1 || cls == 11 || (d <= 8 && cls == 6)) return;
      // Gaps of 3, 4, 8 and 9 cost nothing, and each semitone away from the nearest adds 20. Under
      // a melody at 72, 64 has gap 8 and costs 0, while 67 has gap 5 and costs 20.
      double cost = 20 * std::min({std::fabs(d - 3), std::fabs(d - 4), std::fabs(d - 8), std::fabs(d - 9)});
      // A perfect interval is penalised rather than refused, so it remains as a last resort when
      // the window holds nothing better.
      if (is_perfect_class(cls)) cost += 1000;
      // A missing triad tone outweighs one semitone of gap error but not two. If 67 supplies such
      // a tone, its 20 becomes -5 and beats 64 at 0, before movement is added.
      if (contains(preferred, pc(x))) cost += -25;
      cost += 0.35 * (previous ? std::fabs(x - *previous) : 0.0) + 0.2 * (next ? std::fabs(x - *next) : 0.0);
      cost += 0.5 * std::fabs(x - present);
      if (!best || cost < best->second) best = std::pair{x, cost};
    });
  if (!best) return std::nullopt;
  return best->first;
}

// Soprano melody on index-aligned notes: re-chooses the part under it, breaks
// overlaps and parallel perfects across transitions, then covers the triads.
void Ctx::run_final_indexed_outer_role_cleanup() {
  if (melody_role != 0) return;
  // Index alignment holds only if each voice has exactly one note per position, so a single voice
  // of another length cancels the whole cleanup.
  for (const auto& v : voices)
    if (v.notes.size() != n()) return;
  for (std::size_t p = 0; p < n(); ++p) {
    const auto& triad = resolve_triad_pitch_classes_at_position(p);
    if (triad.empty()) continue;
    const Entries entries = build_indexed_voice_notes_at_position(p);
    if (!complete(entries) || role_below_melody == kNoRole) continue;
    const auto* alto = first_with_role(entries, role_below_melody);
    if (!alto) continue;
    const double m = melody_pitch(p);
    const double d = std::fabs(entry_pitch(*alto) - m);
    // A part 9 semitones under the melody is left alone; 7 and 12 are re-chosen as perfect
    // intervals, and 13 for being more than an octave away.
    if (d > 12 || is_perfect_class(jsmath::js_rem12(d)))
      write(*this, *alto, choose_indexed_soprano_below_support_pitch(*alto, entries, triad, m, std::nullopt));
  }
  if (voices.size() < 2) return;
  if (n() >= 2) {
    // Both sweeps run in full. Moving a note at the earlier end can affect the transition before
    // it, which the second sweep sees again.
    for (int sweep = 0; sweep < 2; ++sweep)
      for (std::size_t p = 1; p < n(); ++p) {
        const auto t = indexed_transition(*this, p, true);
        if (!t) continue;
        alto_overlap_with_melody(*this, *t);
        melody_alto_parallels(*this, *t);
        adjacent_role_overlaps(*this, *t);
        harmony_pair_parallels(*this, *t);
        alto_overlap_with_melody(*this, *t);
      }
    // Takes up the parallels the sweeps left behind with the wider search. That search does not
    // look at the upper part's earlier pitch, so the overlap step follows it.
    for (std::size_t p = 1; p < n(); ++p) {
      const auto t = indexed_transition(*this, p, false);
      if (!t) continue;
      for (const auto& [x, y] : entry_pairs(t->e1))
        if (const auto pp = parallel_pair(*this, *t, x, y)) search_parallel_pair(*this, *t, *pp);
      adjacent_role_overlaps(*this, *t);
    }
  }
  // Runs even with a single position, but not with fewer than two voices, because of the return
  // above.
  cover_missing_tones(*this);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
