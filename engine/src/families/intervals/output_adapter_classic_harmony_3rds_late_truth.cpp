/*
 * Rewrites the pitches of harmony voices in place so that they stand at suitable gaps from the
 * melody. The pass bundles scale, chord and ceiling checks into one context and hands it to the
 * routine for the placement and number of voices. That routine walks the positions in order,
 * builds candidates from gap lists, ranks them mainly by closeness to the present pitches and
 * writes the best; without a candidate the notes stay. Two voices above get two further sweeps,
 * which read what the first one wrote, so their order matters.
 */
#include "families/intervals/output_adapter_classic_harmony_3rds_late_truth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "families/intervals/output_adapter_interval_family_contract.hpp"
#include "request/defaults.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth {

namespace rp = output_adapter_range_policy;
namespace truth3 = output_adapter_classic_harmony_3rds_truth_contract;
namespace contract = output_adapter_interval_family_contract;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using Pair = std::pair<double, double>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Carries the limits shared by the run functions during one pass. It holds a reference to the
// arguments, so it must not outlive them.
struct Context {
  const ClassicHarmony3rdsLateTruthArgs& args;
  std::optional<std::vector<double>> scale;
  double aboveCeiling = 0;
  double belowCeiling = 0;
  // Without a scale each pitch passes, so a missing scale loosens the search instead of emptying
  // it.
  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }
  // The limit is the larger of the range ceiling and 108: a ceiling of 84 still admits 100, while
  // one of 112 admits 110.
  bool ceiling_ok(double p, bool above) const { return p <= std::max(above ? aboveCeiling : belowCeiling, 108.0); }
  std::span<const double> chord(std::size_t i) const {
    const auto& by = args.chordPitchClassesByPosition;
    // A missing chord list and a position past its end both give an empty span, which the callers
    // take as "no chord test" and not as "no pitch fits".
    if (!by || i >= by->size()) return {};
    return (*by)[i];
  }
};

double floor_by(double m, double a, double b, double c, double otherwise) {
  // The floor follows the melody's register, so a low melody still leaves room beneath it. With
  // floors 31, 33 and 34, a melody at 50 gets 33; above 62 the caller's own minimum applies.
  if (m <= 48) return a;
  if (m <= 55) return b;
  if (m <= 62) return c;
  return otherwise;
}

bool harsh_pair(double d) {
  // Only close distances count as harsh. For positive whole distances that leaves 1, 2 and 6; 13
  // passes although it is an octave wider than 1.
  const double r = jsmath::js_rem12(d);
  return (d <= 8 && (r == 1 || r == 6 || r == 11)) || (d <= 6 && (r == 1 || r == 2 || r == 10 || r == 11));
}

bool strong_beat(const OutputHarmonyVoice& v, std::size_t i) {
  // Beats are told from the note start by exact comparison: a start of 6 leaves 2 and is strong,
  // while 5 or 2.5 is weak.
  const double b = std::fmod(v.notes[i].start, 4);
  return b == 0 || b == 2;
}


}  // namespace

bool forms_major_or_minor_triad(double a, double b, double c) {
  const double pa = pc(a);
  const double pb = pc(b);
  const double pcl = pc(c);
  // A triad needs three different pitch classes, so a doubled note can never complete one.
  if (pa == pb || pb == pcl || pa == pcl) return false;
  // Each note is tried as the root, which makes the order and inversion irrelevant. For 60, 64, 69
  // the root is 69: a fifth up gives the class of 64 and a minor third up that of 60.
  for (const double r : {pa, pb, pcl}) {
    const auto has = [&](double x) { return pa == pc(x) || pb == pc(x) || pcl == pc(x); };
    if (has(r + 7) && (has(r + 4) || has(r + 3))) return true;
  }
  return false;
}

namespace {

// Sums movement from the present pitches and penalties for bad spacing. The penalties are finite,
// so a poor pair can still win when nothing better is offered; callers that must exclude one
// filter it beforehand.
double pair_cost(const Pair& pair, const PairScoreView& s, bool above, double strong_penalty, double weak_penalty) {
  const auto [a, b] = pair;
  const double m = s.melody;
  // The distance is measured outward from the inner voice, so it is positive for a well-ordered
  // pair on either side and the tests below serve both directions.
  const double d = above ? b - a : a - b;
  double cost = std::fabs(a - s.present0) + std::fabs(b - s.present1);
  if (above ? a <= m : a >= m) cost += 180;
  if (above ? b <= a : b >= a) cost += 260;
  // Only the outer voice is charged for leaving the chord; where the inner one must be a chord
  // tone, the candidate lists see to it.
  if (!s.chord.empty() && !contains(s.chord, pc(b))) cost += s.strong ? strong_penalty : weak_penalty;
  // Wide pairs pay a step plus a slope: a distance of 7 costs 16 * 2 + 90 = 122, on top of the
  // movement.
  if (d > 5) cost += 16 * (d - 5) + 90;
  const double r = jsmath::js_rem12(d);
  // The two harshness charges can add up: a distance of 1 pays 420 + 180 = 600, a distance of 2
  // only 180, and 6 pays 420 besides the width charge.
  if (d <= 8 && (r == 1 || r == 6 || r == 11)) cost += 420;
  if (d <= 6 && (r == 1 || r == 2 || r == 10 || r == 11)) cost += 180;
  return cost;
}

std::optional<Pair> pick_with(const std::vector<Pair>& pairs, const PairScoreView& s, bool above, double strong_penalty,
                              double weak_penalty) {
  std::vector<Pair> unique;
  for (const Pair& p : pairs) append_unique(unique, p);
  std::optional<Pair> best;
  double best_cost = kInf;
  for (const Pair& p : unique) {
    const double cost = pair_cost(p, s, above, strong_penalty, weak_penalty);
    // A later pair must be better by more than 1e-6, so near ties go to the earlier one and the
    // order of the candidates matters. An empty list gives no result.
    if (cost + 1e-6 < best_cost) {
      best = p;
      best_cost = cost;
    }
  }
  return best;
}

}  // namespace

std::optional<Pair> pick_best_pair(const std::vector<Pair>& pairs, const PairScoreView& s, bool above) {
  // Leaving the chord weighs as much as 72 semitones of movement on a strong beat, but only 8 on a
  // weak one.
  return pick_with(pairs, s, above, 72, 8);
}

namespace {

std::optional<std::span<const double>> chord_view(std::span<const double> chord) {
  // The resolvers take an optional chord, so an empty one is passed on as absent.
  if (chord.empty()) return std::nullopt;
  return chord;
}

// Two voices on both sides: each position takes the best split pair of the
// preferred gaps unless it already stands on them.
void run_both(std::vector<OutputHarmonyVoice>& voices, const Context& cx) {
  const auto& args = cx.args;
  // The shortest of the three sequences sets the range, which keeps each index valid; notes beyond
  // it are not touched.
  const std::size_t n = std::min({args.melodyNotes.size(), voices[0].notes.size(), voices[1].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    const double c0 = voices[0].notes[i].pitch;
    const double c1 = voices[1].notes[i].pitch;
    const auto chord = cx.chord(i);
    const auto truth = truth3::resolve_classic_harmony_3rds_preferred_truth("both", args.scalePitchClasses,
                                                                            chord_view(chord), 2, m);
    const auto* split = truth ? std::get_if<truth3::CompactSplit>(&*truth) : nullptr;
    // When the resolver has no answer, a single gap stands in: the one from the compact split if
    // there is one, else 3 above and 4 below.
    const auto gaps = [&](const char* side, double fallback) {
      const auto g = contract::resolve_interval_family_preferred_role_absolute_gaps(
          "simple-harmony-3rds", "both", 2, args.scalePitchClasses, chord_view(chord), side, std::nullopt,
          std::nullopt, m);
      return g ? *g : std::vector<double>{fallback};
    };
    const std::vector<double> up_gaps = gaps("above", split ? split->upperGap : 3);
    const std::vector<double> low_gaps = gaps("below", split ? split->lowerGap : 4);
    // Both voices already stand on preferred gaps, so the position is kept without scoring or
    // checking range and scale again.
    if (c0 > m && m > c1 && contains(up_gaps, c0 - m) && contains(low_gaps, m - c1)) continue;
    const double low_floor = floor_by(m, 31, 33, 34, args.harmonyMinPitchBass);
    const auto generate = [&](const std::vector<double>& us, const std::vector<double>& ls) {
      std::vector<Pair> out;
      for (const double e : us) {
        const double hi = m + e;
        if (!(hi > m) || !cx.ceiling_ok(hi, true) || hi < args.harmonyMinPitchUpper || !cx.in_scale(hi)) continue;
        for (const double g : ls) {
          const double lo = m - g;
          if (!(lo < m) || !cx.ceiling_ok(lo, false) || lo < low_floor || !cx.in_scale(lo)) continue;
          // At least one voice must be a third from the melody, so 5 above with 5 below is
          // dropped. The harshness test looks at the whole span: 3 + 3 = 6 fails, while 3 + 4 = 7
          // passes.
          if (!(e == 3 || e == 4 || g == 3 || g == 4) || harsh_pair(hi - lo)) continue;
          append_unique(out, Pair{hi, lo});
        }
      }
      return out;
    };
    std::vector<Pair> pairs = generate(up_gaps, low_gaps);
    // The first retry adds the plain gaps behind the preferred ones, so that the preferred ones
    // still come first on a tie.
    if (pairs.empty()) {
      auto us = up_gaps;
      auto ls = low_gaps;
      for (const double g : {3.0, 4.0, 5.0}) {
        append_unique(us, g);
        append_unique(ls, g);
      }
      pairs = generate(us, ls);
    }
    // The last retry lets the upper voice move out by one or two octaves while the lower one stays
    // close. If this fails too, both notes keep their pitches.
    if (pairs.empty()) pairs = generate({3, 4, 5, 15, 16, 17, 27, 28, 29}, {3, 4, 5});
    if (pairs.empty()) continue;
    const double p = strong_beat(voices[0], i) ? 24 : 8;
    std::optional<Pair> best;
    double best_cost = kInf;
    for (const auto& [hi, lo] : pairs) {
      // Staying near the present pitches weighs most among the movement terms. The previous
      // position already holds this sweep's result, while the next still holds its old pitches.
      double cost = 0.4 * std::fabs(hi - c0) + 0.35 * std::fabs(lo - c1);
      if (i > 0)
        cost += 0.12 * std::fabs(hi - voices[0].notes[i - 1].pitch) + 0.12 * std::fabs(lo - voices[1].notes[i - 1].pitch);
      if (i + 1 < n)
        cost += 0.1 * std::fabs(voices[0].notes[i + 1].pitch - hi) + 0.1 * std::fabs(voices[1].notes[i + 1].pitch - lo);
      if (!chord.empty()) {
        if (!contains(chord, pc(hi))) cost += p;
        if (!contains(chord, pc(lo))) cost += p;
        // Counts the distinct chord tones sounding among melody and both voices. A doubled tone
        // counts once, so three different ones earn 42, two earn 10, and fewer cost 36.
        std::vector<double> in;
        for (const double x : {m, hi, lo})
          if (contains(chord, pc(x))) append_unique(in, pc(x));
        cost += in.size() == 3 ? -42 : (in.size() == 2 ? -10 : 36);
      }
      if (contains(up_gaps, hi - m)) cost -= 12;
      if (contains(low_gaps, m - lo)) cost -= 12;
      // Makes the octave-wide gaps a last choice: a gap of 15 costs 6 * 10 + 80 = 140.
      if (hi - m > 5) cost += 6 * (hi - m - 5) + 80;
      if (hi - lo <= 9) cost -= 6;
      if (cost + 1e-6 < best_cost) {
        best = Pair{hi, lo};
        best_cost = cost;
      }
    }
    // The list was not empty and the search began at infinity, so a finite cost has filled `best`
    // by now.
    voices[0].notes[i].pitch = best->first;
    voices[1].notes[i].pitch = best->second;
  }
}

// One voice below: the nearer third under the melody in the scale.
void run_one_below(std::vector<OutputHarmonyVoice>& voices, const Context& cx) {
  const auto& args = cx.args;
  const std::size_t n = std::min(args.melodyNotes.size(), voices[0].notes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    const double h = voices[0].notes[i].pitch;
    std::vector<double> candidates;
    for (const double g : {3.0, 4.0}) {
      const double x = m - g;
      if (x >= args.harmonyMinPitchBass && x < m && cx.in_scale(x)) append_unique(candidates, x);
    }
    // Nearness is to the voice's present pitch: with the melody at 60 and the voice at 50, 56 wins
    // over 57. If neither third passes scale and floor, the note stays.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](double a, double b) { return std::fabs(a - h) < std::fabs(b - h); });
    if (!candidates.empty()) voices[0].notes[i].pitch = candidates.front();
  }
}

// Two voices below: the strict pair of the preferred gaps, the harshness
// escape, or the relaxed pair.
void run_two_below(std::vector<OutputHarmonyVoice>& voices, const Context& cx) {
  const auto& args = cx.args;
  const std::size_t n = std::min({args.melodyNotes.size(), voices[0].notes.size(), voices[1].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    const auto chord = cx.chord(i);
    const bool strong = strong_beat(voices[0], i);
    const auto truth = truth3::resolve_classic_harmony_3rds_preferred_truth("below", args.scalePitchClasses,
                                                                            chord_view(chord), 2, m);
    const auto gaps = [&](double role, std::vector<double> fallback) {
      const auto g = contract::resolve_interval_family_preferred_role_absolute_gaps(
          "simple-harmony-3rds", "below", 2, args.scalePitchClasses, chord_view(chord), "below", role, std::nullopt,
          m);
      return g ? *g : fallback;
    };
    const std::vector<double> inner_gaps = gaps(0, {3, 4});
    // The preferred outer gaps bind only on strong beats; weak beats may use any of the three
    // sixth-like gaps.
    const std::vector<double> outer_gaps = strong ? gaps(1, {7, 8, 9}) : std::vector<double>{7, 8, 9};
    // The inner voice has higher floors than the outer one. Above a melody of 62 they come from
    // the upper and bass minimums respectively.
    const double inner_floor = floor_by(m, 34, 36, 38, args.harmonyMinPitchUpper);
    const double outer_floor = floor_by(m, 29, 31, 33, args.harmonyMinPitchBass);
    // Turns gaps into pitches below the melody, keeping the order of the gaps. Floor and scale are
    // tested each time; ceiling and chord only on request, and the chord test lapses when no chord
    // is known.
    const auto list = [&](const std::vector<double>& gs, double floor, bool ceiling, bool chord_test) {
      std::vector<double> out;
      for (const double g : gs) {
        const double x = m - g;
        if (!(x < m) || x < floor || !cx.in_scale(x) || (ceiling && !cx.ceiling_ok(x, false))) continue;
        if (chord_test && !chord.empty() && !contains(chord, pc(x))) continue;
        out.push_back(x);
      }
      return out;
    };
    const auto pairs = [&](const std::vector<double>& inner, const std::vector<double>& outer, bool clean) {
      std::vector<Pair> out;
      // The outer voice must lie strictly lower than the inner one. With `clean` set, harsh pairs
      // are removed instead of merely costing more.
      for (const double a : inner)
        for (const double b : outer)
          if (m - b > m - a && (!clean || !harsh_pair(a - b))) out.emplace_back(a, b);
      return out;
    };
    const auto strict_inner = list(inner_gaps, inner_floor, true, false);
    const auto strict_outer = list(outer_gaps, outer_floor, true, strong);
    // The relaxed lists give up the ceiling and the preferred gaps and admit an inner fourth, but
    // in return the inner voice must be a chord tone.
    const auto relaxed_inner = list({3, 4, 5}, inner_floor, false, true);
    const auto relaxed_outer = list({7, 8, 9}, outer_floor, false, strong);
    // The escape list drops the chord test even on strong beats, which leaves more outer notes to
    // get clear of a harsh distance.
    const auto escape_outer = list({7, 8, 9}, outer_floor, true, false);
    const PairScoreView score{voices[0].notes[i].pitch, voices[1].notes[i].pitch, m, chord, strong};
    const auto strict = pick_best_pair(pairs(strict_inner, strict_outer, false), score, false);
    const auto relaxed = pick_best_pair(pairs(relaxed_inner, relaxed_outer, false), score, false);
    std::optional<Pair> chosen;
    const auto* fallback = truth ? std::get_if<truth3::BoundedFallback>(&*truth) : nullptr;
    // In this case harsh pairs are ruled out: with the melody at 60, inner 57 and outer 51 are 6
    // apart and go, while 57 and 52 stay. The switch takes the relaxed pair instead.
    if (fallback && fallback->reason == 3 && fallback->pair) {
      if (defaults::switches::no_thirds_2v_below_strict()) {
        chosen = relaxed;
      } else {
        chosen = pick_best_pair(pairs(strict_inner, escape_outer, true), score, false);
      }
    }
    // Also reached when the branch above found nothing, so a harsh strict pair can still be used
    // before the position is given up.
    if (!chosen) chosen = strict ? strict : relaxed;
    if (!chosen) continue;
    voices[0].notes[i].pitch = chosen->first;
    voices[1].notes[i].pitch = chosen->second;
  }
}

// Repeated melody pitches get the outer gap most of them already have.
void reconcile_same_melody_pitch_support_contract(std::vector<OutputHarmonyVoice>& voices,
                                                  std::span<const types::Note> melody, std::size_t n,
                                                  const Context& cx) {
  std::vector<double> seen;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = melody[i].pitch;
    // Each melody pitch is handled at its first occurrence; the group then needs to look only
    // forward from here.
    if (!append_unique(seen, m)) continue;
    std::vector<std::size_t> group;
    for (std::size_t j = i; j < n; ++j)
      if (melody[j].pitch == m) group.push_back(j);
    std::vector<std::pair<double, int>> counts;
    for (const std::size_t j : group) {
      const double gap = voices[1].notes[j].pitch - m;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == gap; });
      if (it == counts.end())
        counts.emplace_back(gap, 1);
      else
        ++it->second;
    }
    // On equal counts the gap met first stays on top.
    std::pair<double, int> top = counts.front();
    for (const auto& c : counts)
      if (c.second > top.second) top = c;
    const double gap = top.first;
    // The leading gap needs at least 70 percent of the group: two of three notes fall short of
    // 2.1, three of four pass 2.8.
    if (static_cast<double>(top.second) < 0.7 * static_cast<double>(group.size())) continue;
    if (!(gap == 7 || gap == 8 || gap == 9)) continue;
    const double t = m + gap;
    if (!cx.in_scale(t) || !cx.ceiling_ok(t, true)) continue;
    for (const std::size_t j : group) {
      if (voices[1].notes[j].pitch - m == gap) continue;
      const double c0 = voices[0].notes[j].pitch;
      // The shared pitch is taken only where it fits the inner voice there: above it, of another
      // pitch class and not harsh. With a shared pitch of 69, an inner 63 is 6 away, so that outer
      // note stays.
      if (c0 < t && pc(c0) != pc(t) && !harsh_pair(t - c0)) voices[1].notes[j].pitch = t;
    }
  }
}

// Two voices above: a chain of candidate sets per position, each tried when
// the one before finds nothing, ending with rescues under the melody; then
// the outer voice is smoothed on weak beats and repeated melody pitches get
// the same outer support.
void run_two_above(std::vector<OutputHarmonyVoice>& voices, const Context& cx) {
  const auto& args = cx.args;
  const std::size_t n = std::min({args.melodyNotes.size(), voices[0].notes.size(), voices[1].notes.size()});
  const auto preferred = [&](std::span<const double> chord, double m, double role, std::vector<double> fallback) {
    const auto g = contract::resolve_interval_family_preferred_role_absolute_gaps(
        "simple-harmony-3rds", "above", 2, args.scalePitchClasses, chord_view(chord), "above", role, std::nullopt, m);
    return g ? *g : fallback;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    const double c0 = voices[0].notes[i].pitch;
    const double c1 = voices[1].notes[i].pitch;
    const auto chord = cx.chord(i);
    const bool strong = strong_beat(voices[0], i);
    const auto truth = truth3::resolve_classic_harmony_3rds_preferred_truth("above", args.scalePitchClasses,
                                                                            chord_view(chord), 2, m);
    const auto inner_gaps = preferred(chord, m, 0, {3, 4});
    const auto outer_gaps = strong ? preferred(chord, m, 1, {7, 8, 9}) : std::vector<double>{7, 8, 9};
    const auto above = [&](const std::vector<double>& gs, bool chord_test) {
      std::vector<double> out;
      for (const double g : gs) {
        const double x = m + g;
        if (!(x > m) || !cx.in_scale(x) || !cx.ceiling_ok(x, true)) continue;
        if (chord_test && !chord.empty() && !contains(chord, pc(x))) continue;
        out.push_back(x);
      }
      return out;
    };
    // Used for the rescues under the melody. The upper voices' minimum is the floor here, and a
    // known chord must contain the pitch on weak beats too.
    const auto below = [&](const std::vector<double>& gs) {
      std::vector<double> out;
      for (const double g : gs) {
        const double x = m - g;
        if (x < m && cx.in_scale(x) && x >= args.harmonyMinPitchUpper && (chord.empty() || contains(chord, pc(x))))
          out.push_back(x);
      }
      return out;
    };
    const auto pairs = [&](const std::vector<double>& inner, const std::vector<double>& outer, bool clean) {
      std::vector<Pair> out;
      for (const double a : inner)
        for (const double b : outer)
          if (b - m > a - m && (!clean || !harsh_pair(b - a))) out.emplace_back(a, b);
      return out;
    };
    const auto strict_inner = above(inner_gaps, false);
    const auto strict_outer = above(outer_gaps, strong);
    const PairScoreView score{c0, c1, m, chord, strong};
    const auto write = [&](const Pair& p) {
      voices[0].notes[i].pitch = p.first;
      voices[1].notes[i].pitch = p.second;
    };
    const auto strict = pick_best_pair(pairs(strict_inner, strict_outer, false), score, true);
    const auto* fallback = truth ? std::get_if<truth3::BoundedFallback>(&*truth) : nullptr;
    const bool pair_fallback = fallback && fallback->pair;
    // For a close triad the strict pair is final; in other cases it is not written directly and
    // the wider searches below decide.
    if (truth && std::holds_alternative<truth3::CloseTriad>(*truth) && strict) {
      write(*strict);
      continue;
    }
    // Rules out harsh pairs, letting the outer voice leave the chord to do so. If none remains,
    // the chain goes on.
    if (pair_fallback && fallback->reason == 3) {
      if (const auto p = pick_best_pair(pairs(strict_inner, above({7, 8, 9}, false), true), score, true)) {
        write(*p);
        continue;
      }
    }
    // The general search: inner notes must be chord tones, outer ones only on strong beats. Gap 7
    // is in both lists, but two voices on the same pitch are dropped by `pairs`.
    if (const auto p = pick_best_pair(pairs(above({3, 4, 5, 7}, true), above({7, 8, 9, 12}, strong), false), score,
                                      true)) {
      write(*p);
      continue;
    }
    if (pair_fallback) {
      // Here the triad formed with the melody replaces the chord test, so the charge for leaving
      // the chord falls to 18 and 4.
      std::vector<Pair> triads;
      for (const Pair& p : pairs(above({3, 4, 5, 7}, false), above({7, 8, 9, 12}, false), false))
        if (forms_major_or_minor_triad(m, p.first, p.second)) triads.push_back(p);
      if (const auto p = pick_with(triads, score, true, 18, 4)) {
        write(*p);
        continue;
      }
    }
    const auto near_low = below({3, 4, 5, 7});
    const auto far_low = below({7, 8, 9, 12, 15});
    // A bounded fallback without chord support goes straight to both voices
    // under the melody.
    const bool reason_two = pair_fallback && fallback->reason == 2;
    // Splits the voices around the melody: voice 0 stays above on a strict gap while voice 1 goes
    // below.
    if (!strict_inner.empty() && !reason_two) {
      std::vector<Pair> splits;
      for (const double a : strict_inner) {
        for (const double x : near_low) append_unique(splits, Pair{a, x});
        for (const double x : far_low) append_unique(splits, Pair{a, x});
      }
      std::optional<Pair> best;
      double best_cost = kInf;
      for (const auto& [a, x] : splits) {
        const double d = std::fabs(a - x);
        const double r = jsmath::js_rem12(d);
        // Rewards can outweigh movement and make the cost negative. With melody 60, 64 above and
        // 55 below, the span of 9 gives -30, the gap of 5 gives -12 and the triad -56, so -98 in
        // all before movement.
        double cost = std::fabs(a - c0) + std::fabs(x - c1);
        if (d <= 8 && (r == 1 || r == 6 || r == 11)) cost += 520;
        if (d == 7 || d == 8 || d == 9) cost -= 30;
        const double under = m - x;
        if (under == 3 || under == 4 || under == 5) cost -= 12;
        if (forms_major_or_minor_triad(m, a, x)) cost -= 56;
        // Doubling the melody or the other voice an octave away adds no new tone, so it is
        // charged.
        if (pc(x) == pc(a) || pc(x) == pc(m)) cost += 32;
        if (cost + 1e-6 < best_cost) {
          best = Pair{a, x};
          best_cost = cost;
        }
      }
      if (best) {
        write(*best);
        continue;
      }
    }
    // The final rescue puts both voices under the melody with voice 0 the lower. Scoring them as
    // an upper pair charges each candidate the same 180, which leaves the ranking unchanged.
    std::vector<Pair> low_pairs;
    for (const double p : far_low)
      for (const double q : near_low)
        if (p < q) low_pairs.emplace_back(p, q);
    if (const auto p = pick_best_pair(low_pairs, score, true)) write(*p);
  }

  // The outer voice on weak beats: a sixth-like gap that moves less.
  const auto jump = [](double x) {
    // Leaps grow costly in steps: 9 costs 9, 10 costs 60, 11 costs 78 and 12 costs 344, so an
    // octave is avoided where a smaller move exists.
    if (x < 10) return x;
    if (x < 12) return 18 * (x - 9) + 42;
    return 84 * (x - 11) + 260;
  };
  // A separate sweep, because it needs the next outer note as chosen by the first one; the
  // previous note may already be smoothed.
  for (std::size_t i = 0; i < n; ++i) {
    if (strong_beat(voices[0], i)) continue;
    const double m = args.melodyNotes[i].pitch;
    const double c0 = voices[0].notes[i].pitch;
    const double c1 = voices[1].notes[i].pitch;
    const auto chord = cx.chord(i);
    const auto outer_pref = preferred(chord, m, 1, {7, 8, 9});
    std::optional<double> prev;
    std::optional<double> next;
    if (i > 0) prev = voices[1].notes[i - 1].pitch;
    if (i + 1 < n) next = voices[1].notes[i + 1].pitch;
    std::optional<double> best;
    double best_cost = kInf;
    for (const double g : {7.0, 8.0, 9.0}) {
      const double c = m + g;
      // The new note may lie at most 5 above the inner voice: with melody 60 and inner 63, 68 fits
      // and 69 does not. Where voice 0 was put under the melody, no candidate can pass.
      if (!(c > m && c > c0 && c - c0 <= 5 && cx.ceiling_ok(c, true) && cx.in_scale(c))) continue;
      double cost = 1.15 * std::fabs(c - c1);
      if (prev) cost += jump(std::fabs(c - *prev));
      if (next) cost += 0.92 * jump(std::fabs(*next - c));
      if (contains(outer_pref, g)) cost -= 6;
      if (chord.empty() || contains(chord, pc(c))) cost -= 4;
      if (cost + 1e-6 < best_cost) {
        best = c;
        best_cost = cost;
      }
    }
    if (!best || *best == c1) continue;
    // The present note is rated by its leaps alone, without the bonuses, so a replacement has to
    // make up for its own movement.
    double own = 0;
    if (prev) own += jump(std::fabs(c1 - *prev));
    if (next) own += jump(std::fabs(*next - c1));
    // A leap of an octave or more on either side forces the change, even if the replacement scores
    // worse.
    const bool leaps = (prev && std::fabs(c1 - *prev) >= 12) || (next && std::fabs(*next - c1) >= 12);
    if (own > best_cost + 1e-6 || leaps) voices[1].notes[i].pitch = *best;
  }
  // Comes last because it counts the outer gaps as smoothing left them. It may also change notes
  // on strong beats.
  reconcile_same_melody_pitch_support_contract(voices, args.melodyNotes, n, cx);
}

}  // namespace

// The size of `voices` picks the routine, not the unnamed count. Combinations without a branch,
// such as one voice above, leave the voices as they are.
void apply_classic_harmony_3rds_late_truth_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t /*voice_count*/,
                                                const ClassicHarmony3rdsLateTruthArgs& args) {
  if (args.preset != "simple-harmony-3rds" || !args.placement || args.melodyNotes.empty()) return;
  // The ceilings for the two sides have different sources: the upper one is read from the range
  // context, the lower one is asked of the range policy.
  Context cx{args, interval_pass_support::reduced_scale(args.scalePitchClasses), args.rangeContext.harmonyMaxAbove,
             rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1)};
  const std::string_view placement = *args.placement;
  if (placement == "both" && voices.size() == 2) run_both(voices, cx);
  if (placement == "below" && voices.size() == 1) run_one_below(voices, cx);
  if (placement == "below" && voices.size() == 2) run_two_below(voices, cx);
  if (placement == "above" && voices.size() == 2) run_two_above(voices, cx);
}

// Runs the pass on a copy of the voices, so the input stays unchanged and the result can be
// compared with it.
std::vector<OutputHarmonyVoice> classic_harmony_3rds_late_truth_probe(const ClassicHarmony3rdsLateTruthProbeInput& in) {
  std::vector<OutputHarmonyVoice> voices = in.voices;
  ClassicHarmony3rdsLateTruthArgs args;
  if (in.preset) args.preset = *in.preset;
  if (in.placement) args.placement = *in.placement;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  // The spans view vectors owned by `in`, which outlives the call below. Fields not supplied keep
  // the defaults of the argument struct.
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  if (in.chordPitchClassesByPosition)
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*in.chordPitchClassesByPosition);
  args.rangeContext = rp::from_scalars(in.placement, in.voiceCount, in.aboveVoiceCount, in.bassVoiceIdx,
                                       in.harmonyMaxBelow, in.harmonyMaxAbove, in.harmonyMinPitchBass,
                                       in.harmonyMinPitchUpper);
  args.harmonyMinPitchBass = in.harmonyMinPitchBass;
  args.harmonyMinPitchUpper = in.harmonyMinPitchUpper;
  apply_classic_harmony_3rds_late_truth_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth
