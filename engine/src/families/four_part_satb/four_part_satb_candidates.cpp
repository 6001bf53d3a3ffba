// Candidate pitches of one part: their cost, their list, the same-side
// re-sort, and the three choosers of a single new pitch.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Appends c with its cost, or lowers the cost of the entry already there.
void keep_cheapest(Candidates& list, double c, double cost) {
  for (auto& x : list)
    if (x.pitch == c) {
      // The entry keeps its place in the list, so only a later sort moves it.
      if (cost < x.score) x.score = cost;
      return;
    }
  list.push_back({c, cost});
}

// Puts the cheapest pitch first, and of two equally cheap pitches the lower one, since callers
// take the front entry. Scores are compared exactly, without a tolerance.
void sort_by_score_then_pitch(Candidates& list) {
  const auto before = [](const PitchCandidate& a, const PitchCandidate& b) {
    if (a.score != b.score) return a.score < b.score;
    return a.pitch < b.pitch;
  };
  // Without a NaN the order is strict and weak, so its stable sort is the one
  // order an insertion sort gives too, without the merge buffer.
  const bool has_nan = std::any_of(list.begin(), list.end(), [](const PitchCandidate& x) {
    return std::isnan(x.score) || std::isnan(x.pitch);
  });
  // A NaN breaks the strict weak order that the reasoning above rests on, so such lists take the
  // library sort, as do lists of more than 32 entries, where shifting entries one by one costs
  // more.
  if (has_nan || list.size() > 32) {
    std::stable_sort(list.begin(), list.end(), before);
    return;
  }
  for (std::size_t i = 1; i < list.size(); ++i) {
    const PitchCandidate x = list[i];
    std::size_t j = i;
    // The comparison is strict, so an entry stops behind its equals and ties keep their incoming
    // order.
    for (; j > 0 && before(x, list[j - 1]); --j) list[j] = list[j - 1];
    list[j] = x;
  }
}

// Cost of the leaps to and from the neighbouring notes, with the leap from the previous note
// weighing more. A pitch of 67 between 64 and 69 costs 0.35 * 3 + 0.2 * 2 = 1.45. An absent
// neighbour adds nothing.
double motion(double c, std::optional<double> previous, std::optional<double> next) {
  const double p = previous ? 0.35 * std::fabs(c - *previous) : 0.0;
  const double n = next ? 0.2 * std::fabs(c - *next) : 0.0;
  return p + n;
}

// The part map, range, neighbouring pitches and coverage of one part.
struct Prep {
  BoundedRange range;
  double present = 0;
  std::optional<double> previous;
  std::optional<double> next;
  std::vector<double> uncovered;
  std::vector<double> covered;
};

// Gathers what the three choosers need before they list pitches. Without a range there is nothing
// to choose from, so the choosers pass the empty result on to their callers.
std::optional<Prep> prepare(const Ctx& c, const VoiceNoteEntry& e, const Entries& entries,
                            std::span<const double> triad, double m) {
  const auto range = c.get_bounded_range_for_info_at_position(e, c.part_map_of(entries, m), m);
  if (!range) return std::nullopt;
  Prep p;
  p.range = *range;
  p.present = c.entry_pitch(e);
  std::tie(p.previous, p.next) = c.get_adjacent_voice_pitches(e.voice, e.note);
  const auto coverage = c.coverage_pcs(entries, triad, m, e.voice);
  // Each chord tone lands in exactly one of the two lists, in triad order. The match is exact, so
  // the triad must hold its classes in the same form as the coverage list.
  for (const double t : triad) (contains(coverage, t) ? p.covered : p.uncovered).push_back(t);
  return p;
}

}  // namespace

// Orders by distance to the wanted gap from the melody, then by score, then by the smallest move
// from the present pitch. The score therefore decides only between pitches equally far from a gap
// target. What is still tied keeps its incoming order.
void sort_by_gap_score_and_motion(Candidates& list, double melody_pitch, std::span<const double> targets,
                                  double present) {
  std::stable_sort(list.begin(), list.end(), [&](const PitchCandidate& x, const PitchCandidate& y) {
    const double tx = gap_target_distance(x.pitch, melody_pitch, targets);
    const double ty = gap_target_distance(y.pitch, melody_pitch, targets);
    if (tx != ty) return tx < ty;
    if (x.score != y.score) return x.score < y.score;
    return std::fabs(x.pitch - present) < std::fabs(y.pitch - present);
  });
}

// Sums the costs of one pitch, where lower is better and a negative total is possible. Moving from
// 65 to 67 with a previous note at 64 and no next note gives 0.7 * 2 + 0.35 * 3 = 2.45, to which
// come ten per semitone of distance from the gap target and the class and interval terms.
double Ctx::score_candidate_pitch(const ScoreArgs& a) const {
  const double c = a.candidate_pitch;
  const double g = std::fabs(c - a.anchor_pitch);
  const double k = jsmath::js_rem12(g);
  const double t = gap_target_distance(c, a.anchor_pitch, role_gap_targets_for_satb(melody_role, a.role));
  const double C = 0.7 * std::fabs(c - a.current_pitch);
  const double P = a.previous_pitch ? 0.35 * std::fabs(c - *a.previous_pitch) : 0.0;
  const double N = a.next_pitch ? 0.2 * std::fabs(c - *a.next_pitch) : 0.0;
  const double cls = pc(c);
  const double B = contains(a.preferred_pitch_classes, cls) ? -18.0 : 0.0;
  const double V = contains(a.avoided_pitch_classes, cls) ? 10.0 : 0.0;
  // The next three penalties add up. A gap of 1 from the anchor costs 90 + 80 + 12 = 182, a gap of
  // 2 costs 12 and a gap of 6 costs 80. A gap of 11 costs 90, because the other two apply only to
  // narrower gaps.
  const double S = k == 1 || k == 11 ? 90.0 : 0.0;
  const double H = g <= 8 && (k == 1 || k == 6 || k == 11) ? 80.0 : 0.0;
  const double R = g <= 4 && (k == 1 || k == 2 || k == 10 || k == 11) ? 12.0 : 0.0;
  const double U = c > 84 && !a.below_anchor ? 6.0 : 0.0;
  // The order of these additions is part of the result: floating-point sums round differently when
  // regrouped, and the sorts compare scores exactly, so a regrouping could change which pitch wins
  // a tie.
  double x = C + 10 * t;
  x = x + (P + N);
  x = x + B;
  x = x + V;
  x = x + S;
  x = H + x;
  x = R + x;
  return x + U;
}

// Tries each allowed class in the octaves around a few reference pitches and keeps what lies
// within the range and strictly on the part's side of the anchor. The result holds each pitch
// once, cheapest first, and is empty when no class is allowed or nothing fits.
Candidates Ctx::list_candidate_pitches(const ListArgs& a) const {
  Candidates out;
  if (a.allowed_pitch_classes.empty()) return out;
  // There is room for the present pitch, two neighbours and two points beside the anchor. Only the
  // first ref_count slots are filled, so the loops read them through the span and never take an
  // unused zero for a reference.
  std::array<double, 5> ref_list{a.current_pitch};
  std::size_t ref_count = 1;
  if (a.previous_pitch) ref_list[ref_count++] = *a.previous_pitch;
  if (a.next_pitch) ref_list[ref_count++] = *a.next_pitch;
  const double sign = a.below_anchor ? -1.0 : 1.0;
  // These two references reach the anchor's surroundings even when the part now lies far away. An
  // anchor of 60 gives 48 and 41 for a part below it, 72 and 79 for a part above.
  ref_list[ref_count++] = a.anchor_pitch + sign * 12;
  ref_list[ref_count++] = a.anchor_pitch + sign * 19;
  const std::span<const double> refs(ref_list.data(), ref_count);
  // The fields are set by position, so their order must follow the declaration of ScoreArgs. The 0
  // stands in the candidate's place and is overwritten before each scoring.
  ScoreArgs s{a.previous_pitch, a.next_pitch, a.preferred_pitch_classes, a.avoided_pitch_classes,
              a.anchor_pitch,   a.current_pitch, 0, a.below_anchor, a.role};
  out.reserve(a.allowed_pitch_classes.size() * 8);
  for (const double allowed : a.allowed_pitch_classes) {
    const double p = pc(allowed);
    // The references' octaves overlap: an octave already tried for this
    // class gives the same pitch again, which was kept or turned away then.
    std::array<double, 5 * 5> tried{};
    std::size_t tried_count = 0;
    for (const double r : refs) {
      const double o = std::floor(r / 12);
      for (int j = -2; j <= 2; ++j) {
        const double octave = o + j;
        // A NaN never compares equal to itself, so looking it up would be pointless; non-finite
        // octaves skip the list. Five references with five octaves each fill at most the 25 slots.
        if (std::isfinite(octave)) {
          if (std::find(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(tried_count), octave) !=
              tried.begin() + static_cast<std::ptrdiff_t>(tried_count))
            continue;
          tried[tried_count++] = octave;
        }
        const double c = octave * 12 + p;
        // Both comparisons are false for a NaN bound, which therefore leaves its side of the range
        // open.
        if (c < a.min_pitch || c > a.max_pitch) continue;
        // Written as a negated comparison so that a NaN pitch, which slips through the range test,
        // is turned away here. A pitch equal to the anchor is refused too.
        if (a.below_anchor ? !(c < a.anchor_pitch) : !(c > a.anchor_pitch)) continue;
        // A pitch reached again from another reference costs what it cost
        // the first time: only new pitches are scored.
        if (std::any_of(out.begin(), out.end(), [c](const PitchCandidate& x) { return x.pitch == c; })) continue;
        s.candidate_pitch = c;
        out.push_back({c, score_candidate_pitch(s)});
      }
    }
  }
  sort_by_score_then_pitch(out);
  return out;
}

// Starts from the usual arguments of the entry and replaces the classes, the window and the role.
// The role is passed separately, so the gap targets used for scoring need not be those of the
// entry's own role.
Candidates Ctx::window_candidates(const VoiceNoteEntry& e, std::span<const double> allowed, double anchor,
                                  double low, double high, Role role) const {
  ListArgs a = list_args_for(e, anchor);
  a.allowed_pitch_classes.assign(allowed.begin(), allowed.end());
  a.min_pitch = low;
  a.max_pitch = high;
  a.role = role;
  return list_candidate_pitches(a);
}

// Deals the pitches on each side of the melody out again so that they run in voice order: rising
// above the melody, falling below it. Above, 67 and 64 become 64 and 67; below, 48 and 52 become
// 52 and 48. The set of pitches sounding stays the same, and an incomplete position is left alone.
void Ctx::sort_same_side_at_position(std::size_t i) {
  const Entries entries = build_voice_notes_at_position(i);
  if (!complete(entries)) return;
  for (const bool below : {false, true}) {
    Entries side;
    for (const auto& e : entries)
      if (e.below == below) side.push_back(e);
    if (side.size() < 2) continue;
    sort_by_voice(side);
    // All pitches are copied before the first write, since writing while reading would lose one of
    // them.
    std::vector<double> pitches = pitches_of(side);
    std::stable_sort(pitches.begin(), pitches.end(),
                     [below](double a, double b) { return below ? a > b : a < b; });
    for (std::size_t k = 0; k < side.size(); ++k) set_entry_pitch(side[k], pitches[k]);
  }
}

// Picks a chord tone at least 3 and at most max_gap semitones from the melody, within the part's
// range and the optional bounds. Returns nothing when that window is empty or holds no chord tone.
std::optional<double> Ctx::choose_preferred_adjacent_pitch(const VoiceNoteEntry& e, const Entries& entries,
                                                           std::span<const double> triad, double m, double max_gap,
                                                           std::optional<double> lower_bound,
                                                           std::optional<double> upper_bound,
                                                           std::span<const double> gap_targets,
                                                           bool avoid_perfect) const {
  const auto prep = prepare(*this, e, entries, triad, m);
  if (!prep) return std::nullopt;
  // With a melody of 67 and a max_gap of 12, a part below gets 55 to 64 and a part above 70 to 79,
  // before range and bounds narrow it.
  double lo = e.below ? std::max(prep->range.floor, m - max_gap) : std::max(prep->range.floor, m + 3);
  double hi = e.below ? std::min(prep->range.ceiling, m - 3) : std::min(prep->range.ceiling, m + max_gap);
  if (lower_bound) lo = std::max(lo, *lower_bound);
  if (upper_bound) hi = std::min(hi, *upper_bound);
  if (lo > hi) return std::nullopt;
  ListArgs a = list_args_for(e, m);
  a.allowed_pitch_classes.assign(triad.begin(), triad.end());
  // Tones the other parts lack earn the scorer's bonus of 18 and tones already covered its
  // surcharge of 10.
  a.preferred_pitch_classes = prep->uncovered;
  a.avoided_pitch_classes = prep->covered;
  a.min_pitch = lo;
  a.max_pitch = hi;
  Candidates list = list_candidate_pitches(a);
  if (avoid_perfect) {
    Candidates kept;
    for (const auto& x : list) {
      const double k = interval_class(x.pitch, m);
      if (k != 0 && k != 7) kept.push_back(x);
    }
    // Unisons, octaves and fifths with the melody go only if something else remains; otherwise the
    // full list stands, so this filter alone never leaves the part without a pitch.
    if (!kept.empty()) list = std::move(kept);
  }
  sort_by_gap_score_and_motion(list, m, gap_targets, prep->present);
  if (list.empty()) return std::nullopt;
  return list.front().pitch;
}

// Picks a pitch from one to twelve semitones under the melody, near a third or sixth. It uses its
// own costs instead of the general scorer.
std::optional<double> Ctx::choose_preferred_soprano_below_adjacent_pitch(const VoiceNoteEntry& e,
                                                                         const Entries& entries,
                                                                         std::span<const double> triad, double m,
                                                                         std::optional<double> upper_bound) const {
  const auto prep = prepare(*this, e, entries, triad, m);
  if (!prep) return std::nullopt;
  double high = std::min(prep->range.ceiling, m - 1);
  if (upper_bound) high = std::min(high, *upper_bound);
  const double first_low = std::max(m - 12, prep->range.floor);
  // A second, separate lower limit taken from the part's floor alone, for the retry further down.
  const double second_low = std::max(m - 12, part_floor(e.voice, e.below, m));
  if (first_low > high && second_low > high) return std::nullopt;
  const std::vector<double> allowed = expand_repair_pitch_classes(triad);
  std::vector<double> refs{prep->present};
  if (prep->previous) refs.push_back(*prep->previous);
  if (prep->next) refs.push_back(*prep->next);
  refs.push_back(m - 4);
  refs.push_back(m - 8);
  const auto generate = [&](double low) {
    Candidates out;
    if (low > high) return out;
    for (const double p : allowed)
      for (const double r : refs) {
        const double o = std::floor(r / 12);
        for (int j = -2; j <= 2; ++j) {
          const double c = (o + j) * 12 + p;
          if (c < low || c > high || c >= m) continue;
          const double d = m - c;
          const double k = jsmath::js_rem12(d);
          if (k == 1 || k == 11 || (k == 6 && d <= 8)) continue;
          // Distance from the nearest third or sixth: a gap of 4 gives 0, a gap of 7 gives 1
          // because 8 is nearest. Each semitone costs 20.
          const double t = std::min({std::fabs(d - 3), std::fabs(d - 4), std::fabs(d - 8), std::fabs(d - 9)});
          // All candidates lie within an octave, so the other terms cannot make up 1000. A perfect
          // interval wins only when nothing else is in the list.
          const double perfect = k == 0 || k == 7 ? 1000.0 : 0.0;
          const double bonus = contains(prep->uncovered, pc(c)) ? -45.0 : 0.0;
          const double cost =
              0.5 * std::fabs(c - prep->present) + (motion(c, prep->previous, prep->next) + ((20 * t + perfect) + bonus));
          keep_cheapest(out, c, cost);
        }
      }
    return out;
  };
  Candidates list = generate(first_low);
  // The retry happens only when the caller's upper bound may have emptied the first window.
  if (list.empty() && upper_bound) list = generate(second_low);
  sort_by_score_then_pitch(list);
  if (list.empty()) return std::nullopt;
  return list.front().pitch;
}

// Keeps a running best instead of a list. All objections to a pitch are costs, not exclusions, so
// a pitch within the limits is returned even if it forms a perfect interval or trips a guard.
std::optional<double> Ctx::choose_preferred_below_voice_pitch_against_upper(
    const VoiceNoteEntry& e, const Entries& entries, std::span<const double> triad, double m, double upper_pitch,
    std::optional<double> upper_bound, std::span<const double> gap_targets, const std::optional<Guards>& guards) const {
  const auto prep = prepare(*this, e, entries, triad, m);
  if (!prep) return std::nullopt;
  double high = std::min(upper_pitch - 1, prep->range.ceiling);
  if (upper_bound) high = std::min(high, *upper_bound);
  const double low = prep->range.floor;
  if (low > high || triad.empty()) return std::nullopt;
  std::vector<double> refs{prep->present};
  if (prep->previous) refs.push_back(*prep->previous);
  if (prep->next) refs.push_back(*prep->next);
  for (const double d : {4.0, 8.0, 12.0, 19.0}) refs.push_back(m - d);
  std::optional<PitchCandidate> best;
  for (const double t : triad)
    for (const double r : refs) {
      const double o = std::floor(r / 12);
      for (int j = -2; j <= 2; ++j) {
        const double c = (o + j) * 12 + pc(t);
        if (c < low || c > high || !(c < upper_pitch)) continue;
        const double ku = interval_class(upper_pitch, c);
        const double perfect = ku == 0 || ku == 7 ? 1000.0 : 0.0;
        double parallel = 0;
        // One guard that objects is enough, and further ones add nothing. At 4000 against 1000, a
        // pitch that trips a guard normally loses to one that merely forms a perfect interval.
        if (guards)
          for (const auto& g : *guards)
            if (guard_flags(g, c)) {
              parallel = 4000;
              break;
            }
        const double T = 18 * gap_target_distance(c, m, gap_targets);
        const double bonus = contains(prep->uncovered, pc(c)) ? -25.0 : 0.0;
        // For example, 48 with the present and previous pitch at 50, no next note, one semitone
        // off the gap target and an uncovered class costs 0.9 + 0.7 + 18 - 25 = -5.4.
        const double cost =
            0.45 * std::fabs(c - prep->present) + (motion(c, prep->previous, prep->next) + ((T + (perfect + parallel)) + bonus));
        // The comparison is strict, so of equally cheap pitches the first one met stays; the order
        // of the triad and of the references therefore decides ties.
        if (!best || cost < best->score) best = PitchCandidate{c, cost};
      }
    }
  if (!best) return std::nullopt;
  return best->pitch;
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
