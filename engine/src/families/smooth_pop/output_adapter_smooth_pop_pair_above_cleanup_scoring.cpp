/*
 * Scores a pair of voices against the melody and proposes replacement pitches, where a lower rank
 * or cost is better and a negative one is possible. The ceiling from pair_ceiling bounds both the
 * candidate lists and the pair cost, and low_pair_allowed works out whether the pair may leave the
 * space above the melody. That answer travels on as `allowed`, which has to be the same for
 * candidates and cost: with it false, pair_cost charges heavily for the low pitches that
 * pair_candidates gathers with it true. No state is kept between calls; the run's constants come
 * in through CleanupFrame.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_cleanup_scoring.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup {

namespace {

using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_compact_minor_third_upper_shell;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

// The grid above the melody repeats by octave and its clash rules end 8
// semitones up: four octaves answer every question, and a melody far below
// the range (or -inf) still ends the scan.
constexpr int kGridSteps = 48;

using Table = std::span<const double>;
// Preferred distances from the melody in semitones, by voice and by whether low placement is in
// play. kLowerHigh doubles as the list of preferred gaps between the two voices at the end of
// pair_cost.
constexpr std::array<double, 5> kLowerHigh = {3, 4, 5, 7, 8};
constexpr std::array<double, 6> kLowerLow = {3, 4, 5, 7, 9, 12};
constexpr std::array<double, 4> kUpperHigh = {7, 8, 9, 12};
constexpr std::array<double, 6> kUpperLow = {4, 5, 7, 8, 9, 12};

// The meaning of `low` depends on the caller: candidates and ranks pass the pair's `allowed` flag,
// while pair_cost passes whether this very pitch lies below the melody.
Table table(int voice, bool low) {
  if (voice == 0) return low ? Table(kLowerLow) : Table(kLowerHigh);
  return low ? Table(kUpperLow) : Table(kUpperHigh);
}

// Distance from d to the nearest table entry, so a listed interval costs nothing: 10 against {7,
// 8, 9, 12} gives 1.
double table_fit(double d, Table t) {
  double best = std::numeric_limits<double>::infinity();
  for (const double q : t) best = std::min(best, std::fabs(d - q));
  return best;
}

bool chord_tone(std::span<const double> pcs, double x) { return has_pitch_class(pcs, pitch_class(x)); }

// Pitches come out in ascending order, so in the pair loops below the second pick is higher than
// the first and their difference is positive.
std::vector<double> usable_above(const CleanupFrame& f, double m, double top) {
  std::vector<double> out;
  for (int k = 1; k <= kGridSteps && m + k <= top; ++k)
    if (cleanup_in_scale(f, m + k) && !near_clash(k)) out.push_back(m + k);
  return out;
}

// Looser than usable_above: pitches that clash with the melody count as room too.
bool room_above(const CleanupFrame& f, double m, double top) {
  return output_adapter_smooth_pop_pair_above_shared::two_scale_pitches_above(f.scale, m, top);
}

// Exact comparison: time 6 leaves 2 and is strong, 6.5 is not, and a negative time such as -2
// leaves -2 and is not strong either.
bool strong_beat(double t) {
  const double r = std::fmod(t, 4.0);
  return r == 0 || r == 2;
}

// A NaN operand yields the other one, so the fallback clamp in pair_candidates still returns a
// bound when the current pitch is NaN.
double max_skip_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double min_skip_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

}  // namespace

// For whole positive distances this catches 1, 2 and 6; 11 and 13 pass because both limits end at
// 8. The remainder keeps the sign, so a negative d matches nothing and the caller has to pass an
// upward distance.
bool near_clash(double d) {
  const double c = jsmath::js_rem12(d);
  return (d <= 8 && one_of(c, {1, 6, 11})) || (d <= 6 && one_of(c, {1, 2, 10, 11}));
}

bool cleanup_in_scale(const CleanupFrame& f, double x) { return !f.scale || has_pitch_class(*f.scale, pitch_class(x)); }

// The base ceiling stays as long as two usable pitches below it can form a pair. Without a scale
// and with a base of 84, melody 77 offers 80 and 84, a gap of 4, and keeps 84; melody 78 offers
// just 81, 82 and 83 and goes on to the adaptive ceiling.
double pair_ceiling(const CleanupFrame& f, double m) {
  const std::vector<double> usable = usable_above(f, m, f.baseCeiling);
  for (std::size_t i = 0; i < usable.size(); ++i)
    for (std::size_t j = i + 1; j < usable.size(); ++j) {
      // A gap of exactly 3 does not count here, since accepting it depends on the chord, which
      // this function does not receive.
      const double d = usable[j] - usable[i];
      if (d > 3 && !near_clash(d)) return f.baseCeiling;
    }
  const double a = output_adapter_smooth_pop_pair_above_shared::pair_above_adaptive_ceiling(m, f.baseCeiling,
                                                                                           f.adaptiveReference);
  // The adaptive value is taken only if it leaves two scale pitches above the melody; otherwise
  // the base stands, even when it is too tight.
  return room_above(f, m, a) ? a : f.baseCeiling;
}

// Searches for a clean pair above the melody on two different chord tones; finding one forbids low
// placement whatever the present pair looks like.
bool low_pair_allowed(const CleanupFrame& f, double m, double lower, double upper, std::span<const double> pcs) {
  const double c = pair_ceiling(f, m);
  const bool room = room_above(f, m, c);
  if (room) {
    const std::vector<double> usable = usable_above(f, m, c);
    for (std::size_t i = 0; i < usable.size(); ++i)
      for (std::size_t j = i + 1; j < usable.size(); ++j) {
        const double t = usable[i], u = usable[j];
        const double d = u - t;
        if (d < 3 || near_clash(d)) continue;
        if (d == 3 && !is_smooth_pop_compact_minor_third_upper_shell(pcs, m, t, u)) continue;
        // Comparing the classes rules out an octave, which would put both voices on the same chord
        // tone.
        if (chord_tone(pcs, t) && chord_tone(pcs, u) && pitch_class(t) != pitch_class(u)) return false;
      }
  }
  // With no clean chord pair, a pair already above the melody must still stay there if there is
  // room and the melody is under 90. In the remaining cases low placement is allowed.
  return !(lower > m && upper > m && room && m < 90);
}

// Ranks one voice without looking at its partner. For melody 72 over classes {0, 4, 7}, an upper
// voice now on 79 and `allowed` false, 76 gets 3 for movement, 30 for table fit and -56 as a close
// chord tone, thus -23, and goes before 79 itself at 0.
double candidate_rank(const CleanupFrame& f, int voice, double x, double current, double m, double ceiling,
                      std::span<const double> pcs, bool allowed) {
  const bool upper = voice == 1;
  const bool chord = chord_tone(pcs, x);
  double rank = std::fabs(x - current);
  if (!chord) rank += upper ? 42 : 26;
  rank += table_fit(std::fabs(x - m), table(voice, allowed)) * (upper ? 10 : 8);
  // The fixed part makes the first semitone over the base the dearest: one over costs 78, two cost
  // 102.
  if (x > f.baseCeiling) rank += 54 + 24 * (x - f.baseCeiling);
  if (upper && x < m) rank += ceiling > f.baseCeiling ? 1280 : 380;
  if (upper && x > m && chord && x - m >= 3 && x - m <= 5) rank -= 56;
  return rank;
}

// Gathers pitches widely, filters them by range, side and scale, and keeps the best by
// candidate_rank. Clashes are not filtered here; they are left for pair_cost to charge.
std::vector<double> pair_candidates(const CleanupFrame& f, int voice, double current, double partner, double m,
                                    const CleanupChord& chord, bool allowed) {
  const double ceiling = pair_ceiling(f, m);
  const bool upper = voice == 1;
  // The current pitch goes in first, so it wins ties in the stable sort, but it has to pass the
  // filter like the others.
  std::vector<double> raw{current};
  for (const double o : {-16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 16})
    add_unique(raw, current + o);
  for (const double q : table(voice, allowed)) {
    add_unique(raw, m + q);
    if (allowed) add_unique(raw, m - q);
  }
  for (const double q : {3.0, 4.0, 5.0, 7.0, 8.0}) {
    const double x = upper ? partner + q : partner - q;
    add_unique(raw, x);
    if (allowed) add_unique(raw, x - 12);
  }
  for (int k = 0; k <= 4; ++k) add_unique(raw, f.baseCeiling - k);
  // Places each class in five octaves around the anchor's own: anchor 75 with class 4 gives 52,
  // 64, 76, 88 and 100. The filter removes what is out of range.
  const auto around = [&](std::initializer_list<double> anchors, std::span<const double> classes) {
    for (const double a : anchors) {
      const double o = std::floor(a / 12);
      for (const double p : classes)
        for (int k = -2; k <= 2; ++k) add_unique(raw, (o + k) * 12 + pitch_class(p));
    }
  };
  if (!upper && !allowed) around({current, m + 3, m + 4, m + 5, m + 7, m + 9}, chord.pcs);
  if (!upper && allowed)
    around({current, m + 3, m + 4, m + 5, m + 7, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12}, chord.pcs);
  if (upper && !allowed) around({current, m + 7, m + 8, m + 9, m + 12}, chord.pcs);
  if (upper && allowed)
    around({current, m + 4, m + 5, m + 7, m + 8, m + 9, m - 4, m - 5, m - 7, m - 8, m - 9, m - 12}, chord.pcs);
  if (chord.root) around({current, m + 7, m - 5, m - 12}, std::span<const double>(&*chord.root, 1));
  if (chord.third) around({current, m + 4, m - 4}, std::span<const double>(&*chord.third, 1));
  if (chord.fifth) around({current, m + 7, m - 7}, std::span<const double>(&*chord.fifth, 1));

  std::vector<std::pair<double, double>> kept;  // (rank, pitch)
  for (const double x : raw) {
    // Writing the range test as a negation also drops NaN pitches. The melody's own pitch is
    // refused even when low placement is allowed.
    if (!(x >= f.floor && x <= ceiling) || x == m || (!allowed && !(x > m)) || !cleanup_in_scale(f, x)) continue;
    kept.emplace_back(candidate_rank(f, voice, x, current, m, ceiling, chord.pcs, allowed), x);
  }
  // The clamped current pitch keeps the list non-empty, yet it may be off the scale or on the
  // melody, so the pair cost still has to judge it. If the ceiling is below the floor, the floor
  // wins.
  if (kept.empty()) return {max_skip_nan(min_skip_nan(current, ceiling), f.floor)};
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < 18; ++i) out.push_back(kept[i].second);
  return out;
}

// Adds up the charges for order and range, chord coverage, each voice against the melody, and the
// gap between the voices. The large charges are not exclusions: if every pair breaks a rule, the
// costs still give an order.
double pair_cost(const CleanupFrame& f, double a, double b, double r0, double r1, double m, const CleanupChord& chord,
                 double t, bool allowed) {
  const std::span<const double> pcs = chord.pcs;
  const double ceiling = pair_ceiling(f, m);
  const double d = b - a;
  const double big_d = std::fabs(d);
  const double e = jsmath::js_rem12(big_d);
  const double pa = pitch_class(a), pb = pitch_class(b), pm = pitch_class(m);
  const bool a_chord = has_pitch_class(pcs, pa), b_chord = has_pitch_class(pcs, pb);
  // Counts different chord classes, so two voices on the same class cover one tone, not two.
  const int covered = (a_chord ? 1 : 0) + (b_chord && pb != pa ? 1 : 0);
  const bool shell = is_smooth_pop_compact_minor_third_upper_shell(pcs, m, a, b);
  const bool diminished = chord.root && chord.fifth && pitch_class(*chord.fifth - *chord.root) == 6;
  const bool strong = strong_beat(t);
  const bool near_bonus = b > m && b_chord && covered == 2 && b - m >= 3 && b - m <= 5;

  double cost = 0;
  if (b <= a) cost += 2400;
  if (a > ceiling || b > ceiling) cost += 2400;
  if (!allowed) {
    if (a <= m || b <= m) cost += 2200;
  } else if (a == m || b == m) {
    cost += 1800;
    if (a > b) cost += 2400;
  }
  if (covered < 2) cost += 240 * (2 - covered);
  if (strong) {
    if (a_chord) cost -= 22;
    if (b_chord) cost -= 14;
  }
  // With the melody on the root, the voices should supply third and fifth. Over melody 72 with
  // root 0, third 4 and fifth 7, the pair 76 and 79 earns -90, while 79 and 84 pays 360 on a
  // strong beat for the missing third.
  if (chord.root && chord.third && chord.fifth && pm == *chord.root) {
    const bool has_third = pa == *chord.third || pb == *chord.third;
    const bool has_fifth = pa == *chord.fifth || pb == *chord.fifth;
    if (pa == pm) cost += 220;
    if (pa != *chord.root && pa != *chord.third && pa != *chord.fifth) cost += strong ? 420 : 280;
    if (std::fabs(a - m) <= 3 && pa != *chord.third) cost += strong ? 540 : 320;
    if (!has_third) cost += strong ? 360 : 220;
    if (!has_fifth) cost += strong ? 180 : 90;
    if (has_third && has_fifth) cost -= 90;
  }
  for (const int voice : {0, 1}) {
    const bool upper = voice == 1;
    const double x = upper ? b : a;
    const double r = upper ? r1 : r0;
    const double delta = x - m;
    const double dd = std::fabs(delta);
    const double c = jsmath::js_rem12(dd);
    // The table follows the side on which the pitch really lies, not the `allowed` flag.
    const Table tab = table(voice, !(x >= m));
    cost += std::fabs(x - r) * (upper ? 1.2 : 1.0);
    if (f.scale && !cleanup_in_scale(f, x)) cost += 1600;
    if (!chord_tone(pcs, x)) cost += upper ? 140 : 90;
    if (x > ceiling) cost += 2600;
    if (upper) {
      if (x > f.baseCeiling) cost += 72 + 28 * (x - f.baseCeiling);
      if (!allowed) {
        // Discourages an upper voice an octave or more away while the melody is in the middle
        // range: melody 75 with 87 pays 72 + 220 = 292, melody 70 with 82 pays 56 + 140 = 196.
        if (x >= m && dd >= 12 && m >= 60 && m < 84) {
          const bool mid = m >= 73 && m <= 77;
          cost += (dd - 11) * (mid ? 72 : 56) + (mid ? 220 : 140);
        }
        if (x <= m) cost += 2100;
      } else if (x == m) {
        cost += 1500;
      }
      // Wide clashes cost more than close ones: distance 13 pays 1650, while distance 1 pays 1100
      // here and 260 on the next line.
      if (one_of(c, {1, 6, 11})) cost += dd <= 8 ? 1100 : 1650;
      if (dd <= 6 && one_of(c, {1, 2, 10, 11})) cost += 260;
      if (x < m) {
        cost += 14 * table_fit(dd, tab);
        if (m - x < 4) cost += ceiling > f.baseCeiling ? 1480 : 480;
      } else {
        cost += 10 * table_fit(dd, tab);
        // At distance 3 the 64 charged here cancels the near bonus subtracted at the end; at 4 or
        // 5 the bonus remains as a gain.
        if (delta < 4) cost += near_bonus ? 64 : 360;
      }
    } else {
      if (!allowed) {
        if (x <= m) cost += 1300;
      } else if (x == m) {
        cost += 1100;
      }
      if (one_of(c, {1, 6, 11})) cost += dd <= 8 ? (x >= m ? 940 : 760) : (x >= m ? 1400 : 980);
      if (dd <= 6 && one_of(c, {1, 2, 10, 11})) cost += x >= m ? 240 : 180;
      if (x < m) {
        cost += 10 * table_fit(dd, tab);
        if (m - x < 3) cost += 300;
      } else {
        cost += 8 * table_fit(dd, tab);
        if (delta < 3) cost += 240;
      }
    }
  }
  // An exempted tritone still pays 30 below, being one semitone from the nearest preferred gap.
  if (big_d <= 8 && one_of(e, {1, 6, 11}) &&
      !(f.diminishedTritoneOk && diminished && a > m && b > m && covered == 2))
    cost += 1400;
  if (big_d <= 6 && one_of(e, {1, 2, 10, 11})) cost += 420;
  if (big_d < 3 || (big_d == 3 && !shell)) cost += 900;
  // A unison has already paid for wrong order and for a narrow gap, so with the table misfit it
  // reaches 2400 + 900 + 2200 + 90 = 5590 in this block and the first check.
  if (d == 0) cost += 2200;
  cost += 30 * table_fit(big_d, Table(kLowerHigh));
  if (near_bonus) cost -= 64;
  return cost;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup
