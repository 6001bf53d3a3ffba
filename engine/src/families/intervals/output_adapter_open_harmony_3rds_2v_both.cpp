/*
 * Repairs a two-voice setting around a melody, the upper voice at index 0 and the lower at index
 * 1, so that one doubles the melody at the octave and the other runs a third from it. A
 * left-to-right sweep first replaces pairs that fail the shape test, each judged against the pair
 * settled before it. If leaps of an octave or more remain, a second stage searches whole sequences
 * of pairs by dynamic programming. Both stages share the candidate lists, the pair costs and a
 * per-note flag that lets the upper voice drop under a very high melody.
 */
#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both {

namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using Pair = std::pair<double, double>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kOffsets[] = {-36, -24, -21, -20, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                               1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 20, 21, 24, 36};

// For whole distances this amounts to 1, 2 and 6; a unison or an octave does not count as harsh.
bool harsh(double d) {
  const double c = jsmath::js_rem12(d);
  return (d <= 8 && (c == 1 || c == 6 || c == 11)) || (d <= 6 && (c == 1 || c == 2 || c == 10 || c == 11));
}

// Small moves stay cheap and an octave is priced far above the rest: 8 costs 5.2, 9 costs 141.85,
// 11 costs 175.15 and 12 costs 821.8.
double leap(double d) {
  if (d < 9) return 0.65 * d;
  if (d < 12) return 0.65 * d + 120 + 16 * (d - 8);
  return 0.65 * d + 760 + 54 * (d - 11);
}

struct Shape {
  bool inverted = false;
  bool standardText = false;  // "standard" or no text: the standard shape with its extra terms
  // Distances in semitones from the melody, upward for upperPreferred and downward for the other
  // three.
  std::vector<double> upperPreferred, upperAlternative, lowerExtra, lowerPreferred;
};

// Text other than the two known words gets the standard distances but leaves standardText false,
// so the raised ceiling and the width charge for the upper voice do not apply.
Shape shape_of(const std::optional<std::string_view>& text) {
  Shape s;
  s.inverted = text && *text == "inverted";
  s.standardText = !text || *text == "standard";
  if (s.inverted) {
    s.upperPreferred = {12};
    s.upperAlternative = {12};
    s.lowerExtra = {3, 4, 15, 16};
    s.lowerPreferred = {3, 4};
  } else {
    s.upperPreferred = {3, 4};
    // These are the thirds above the melody moved down by one or two octaves: 4 - 12 = -8 and 3 -
    // 24 = -21.
    s.upperAlternative = {8, 9, 20, 21};
    s.lowerExtra = {10, 11, 12, 13, 14, 22, 23, 24, 25, 26, 34, 35, 36};
    s.lowerPreferred = {12};
  }
  return s;
}

struct Pass {
  const OpenHarmony3rds2vBothArgs& args;
  Shape shape;
  std::optional<std::vector<double>> scale;
  double aboveCeiling = 0;
  double belowCeiling = 0;

  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }

  // Tells whether the upper voice may go under the melody: the melody is at most 4 below the
  // ceiling, or over it, and no preferred upper pitch fits. With a ceiling of 84 and standard
  // shape, melody 80 still reaches 83 or 84 if one fits floor and scale, while melody 106 needs
  // 109 or 110, past the limit of 108, and returns true.
  bool melody_high(double m) const {
    if (!(m >= aboveCeiling - 4)) return false;
    const double top = std::min(m + (shape.inverted ? 12 : 4), 108.0);
    const double hi = std::max(aboveCeiling, top);
    for (const double g : shape.upperPreferred) {
      const double p = m + g;
      if (args.harmonyMinPitchUpper <= p && p <= hi && (in_scale(p) || (shape.inverted && pc(p) == pc(m)))) return false;
    }
    return true;
  }

  // Scores one pitch a for one voice, lower being better, where c is the voice's pitch now and
  // prev its pitch at the previous note. It serves to rank and cut the list; how the two voices
  // sit together is left to pair_cost. In standard shape with melody 60, c 62 and no prev, 64
  // scores 2 while 62 collects at least 420 + 680 for its distance of 2.
  double candidate_score(int voice, double a, double c, double m, std::optional<double> prev) const {
    const double x = std::fabs(a - m);
    const double f = jsmath::js_rem12(x);
    const bool upper = voice == 0;
    const bool above = a > m;
    // The upper voice doubles the melody in the inverted shape, the lower in the standard one, and
    // this equality covers both.
    const bool octave_voice = upper == shape.inverted;
    double s = std::fabs(a - c);
    if (upper)
      s += above ? 24 * dist(x, shape.upperPreferred) : 18 * dist(x, shape.upperAlternative);
    else
      s += 18 * dist(x, shape.lowerPreferred);
    if (prev) s += leap(std::fabs(a - *prev));
    if (octave_voice) {
      if (pc(a) != pc(m)) s += 1800;
      if (upper) {
        if (!above) s += 180;
        if (x > 12) s += (x - 12) * 24 + 340;
      }
    } else if (upper) {
      if (!above) s += 180;
      if (above && x > 4 && shape.standardText) s += (x - 4) * 28 + 280;
    }
    if (!upper) {
      if (!shape.inverted) {
        if (x < 10) s += 420;
        if (x > 12) s += (x - 12) * 22 + 280;
      } else if (x > 4) {
        s += (x - 4) * 26 + 260;
      }
    }
    if (x <= 8 && (f == 1 || f == 6 || f == 11)) s += upper ? (above ? 1400 : 720) : 820;
    if (x <= 6 && (f == 1 || f == 2 || f == 10 || f == 11)) s += upper ? (above ? 420 : 180) : 220;
    if (upper && !above && x < 8) s += 260;
    if (upper && above && x < 3) s += 680;
    return s;
  }

  std::vector<double> candidates(int voice, double c, double m, bool flag, std::optional<double> prev) const {
    const bool upper = voice == 0;
    const bool octave_voice = upper == shape.inverted;
    double floor = 0;
    double ceiling = 0;
    if (upper) {
      floor = args.harmonyMinPitchUpper;
      // The ceiling is raised where needed so that the shape's own interval stays reachable, up to
      // 108. With a range ceiling of 70 and melody 67, the standard shape allows 71.
      ceiling = aboveCeiling;
      if (octave_voice)
        ceiling = std::max(aboveCeiling, std::min(m + 12, 108.0));
      else if (shape.standardText)
        ceiling = std::max(aboveCeiling, std::min(m + 4, 108.0));
    } else {
      floor = m <= 40 ? 28 : m <= 48 ? 29 : m <= 55 ? 31 : m <= 62 ? 33 : args.harmonyMinPitchBass;
      ceiling = std::max(belowCeiling, std::min(m - (shape.inverted ? 3 : 12), 96.0));
    }
    std::vector<double> raw;
    append_unique(raw, c);
    for (const double o : kOffsets) {
      append_unique(raw, c + o);
      if (prev) append_unique(raw, *prev + o);
    }
    if (prev) append_unique(raw, *prev);
    if (upper) {
      append_unique(raw, m + 2);
      for (const double g : shape.upperPreferred) append_unique(raw, m + g);
      append_unique(raw, m + 5);
      append_unique(raw, m + 15);
      append_unique(raw, m + 16);
      if (flag)
        for (const double g : shape.upperAlternative) append_unique(raw, m - g);
    } else {
      for (const double g : shape.lowerExtra) append_unique(raw, m - g);
      if (!shape.inverted) {
        std::vector<double> bases = {c, m};
        if (prev) bases.push_back(*prev);
        for (const double b : bases) {
          // Adds the melody's pitch class in seven octaves around each base; melody 62 as base
          // gives 26, 38 and so on up to 98.
          const double k = std::floor(b / 12);
          for (int j = -3; j <= 3; ++j) append_unique(raw, 12 * (k + j) + pc(m));
        }
      }
    }
    std::vector<std::pair<double, double>> kept;
    for (const double x : raw) {
      if (!(floor <= x && x <= ceiling)) continue;
      const bool side = upper ? (x > m || (flag && x > m - 24)) : x < m;
      if (!side) continue;
      // The doubling voice may follow the melody outside the scale; without this exception a
      // melody note off the scale could not be doubled.
      if (scale && !in_scale(x) && !(octave_voice && pc(x) == pc(m))) continue;
      kept.emplace_back(candidate_score(voice, x, c, m, prev), x);
    }
    if (kept.empty()) {
      // A lone fallback keeps the list from being empty. The floor wins over the ceiling, and the
      // scale is not tested.
      const double t = upper ? (flag ? m - 20 : m + 4) : m - 12;
      return {std::max(floor, std::min(t, ceiling))};
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (std::size_t k = 0; k < kept.size() && k < 22; ++k) out.push_back(kept[k].second);
    // If any of the best 22 has the shape's exact interval, the others are dropped: for standard
    // shape and melody 67, a lower list holding 55 shrinks to 55 alone. For the upper voice the
    // exact intervals lie above the melody, so one such pitch also removes those beneath it.
    std::vector<double> exact;
    for (const double x : out) {
      const double up = x - m;
      const double down = m - x;
      const bool fits = upper ? (shape.inverted ? up > 0 && jsmath::js_rem12(up) == 0 : (up == 3 || up == 4))
                              : (shape.inverted ? (down == 3 || down == 4) : down == 12);
      if (fits) exact.push_back(x);
    }
    return exact.empty() ? out : exact;
  }

  // Prices a whole pair against the melody, with ref as the pair to stay near; without prev the
  // leap terms fall away. For standard shape, melody 60 and p equal to ref at 64 and 48, the
  // distances are 4, 12 and 16 and the cost is zero if both are in scale.
  double pair_cost(const Pair& p, const Pair& ref, double m, const std::optional<Pair>& prev, bool flag) const {
    const auto [u, l] = p;
    // Infinity marks a pair that is out of order, and the callers' finite tests rely on it to
    // discard such pairs.
    if (!((u > m || flag) && l < m && l < u)) return kInf;
    const double e = std::fabs(u - m);
    const double f = jsmath::js_rem12(e);
    const double dml = m - l;
    const double h = jsmath::js_rem12(dml);
    const double dul = u - l;
    const double lc = jsmath::js_rem12(dul);
    const bool above = u > m;
    double cost = 0.9 * std::fabs(u - ref.first) + 0.8 * std::fabs(l - ref.second);
    if (prev) {
      const double du = std::fabs(u - prev->first);
      const double dl = std::fabs(l - prev->second);
      cost += leap(du) + leap(dl);
      if (du >= 12 && dl >= 12)
        cost += 260;
      else if (du >= 12 || dl >= 12)
        cost += 120;
    }
    cost += above ? 28 * dist(e, shape.upperPreferred) : 20 * dist(e, shape.upperAlternative);
    cost += 18 * dist(dml, shape.lowerPreferred);
    if (above) {
      // A third plus an octave spans 15 or 16 in either shape, and 27 or 28 allows one octave
      // more.
      cost += 14 * std::min({std::fabs(dul - 15), std::fabs(dul - 16), std::fabs(dul - 27), std::fabs(dul - 28)});
      if (e < 3) cost += 1800;
    } else {
      cost += 16 * std::min({std::fabs(dul - 3), std::fabs(dul - 4), std::fabs(dul - 15), std::fabs(dul - 16)}) + 180;
      if (e < 8) cost += 420;
    }
    if (dml < 10) cost += 1200;
    if (!shape.inverted && dml > 12) cost += (dml - 12) * 24 + 320;
    if (above && (shape.inverted ? !(e > 0 && jsmath::js_rem12(e) == 0) : !(e == 3 || e == 4))) cost += 2200;
    if (shape.inverted ? !(dml == 3 || dml == 4) : dml != 12) cost += 2200;
    if (e <= 8 && (f == 1 || f == 6 || f == 11)) cost += above ? 2600 : 1500;
    if (e <= 6 && (f == 1 || f == 2 || f == 10 || f == 11)) cost += above ? 780 : 320;
    if (dml <= 8 && (h == 1 || h == 6 || h == 11)) cost += 1200;
    if (dml <= 6 && (h == 1 || h == 2 || h == 10 || h == 11)) cost += 340;
    if (dul == 0) cost += 3200;
    if (dul <= 8 && (lc == 1 || lc == 6 || lc == 11)) cost += 2600;
    if (dul <= 6 && (lc == 1 || lc == 2 || lc == 10 || lc == 11)) cost += 780;
    if (above && dul < 12) cost += (12 - dul) * 200;
    if (!above && dul < 3) cost += (3 - dul) * 640;
    if (std::max(u, l) <= 64 && std::min(u, l) <= 57 && dul <= 4) cost += 1100;
    if (scale && (!in_scale(u) || !in_scale(l))) cost += 2200;
    if (shape.inverted ? pc(u) != pc(m) : pc(l) != pc(m)) cost += 3200;
    return cost;
  }

  // The hard form of the shape rules: a pair that passes is left alone in the first sweep. An
  // upper pitch not above the melody needs the flag and then skips the interval test against it.
  // The voices must lie at least 12 apart around the melody, or 3 when both are under it, and
  // neither may have leapt 12 or more since prev. Standard shape with melody 60 keeps 64 and 48.
  bool keeps(const Pair& p, double m, bool flag, const std::optional<Pair>& prev) const {
    const auto [u, l] = p;
    if (!(l < u && l < m) || !(u > m || flag)) return false;
    if (shape.inverted) {
      if (u > m && !(jsmath::js_rem12(u - m) == 0)) return false;
      if (!(m - l == 3 || m - l == 4) || pc(u) != pc(m)) return false;
    } else {
      if (u > m && !(u - m == 3 || u - m == 4)) return false;
      if (m - l != 12) return false;
    }
    if (harsh(std::fabs(u - m)) || harsh(m - l) || harsh(u - l)) return false;
    if (u > m ? u - l < 12 : u - l < 3) return false;
    if (prev && !(std::fabs(u - prev->first) < 12 && std::fabs(l - prev->second) < 12)) return false;
    return in_scale(u) && in_scale(l);
  }
};

}  // namespace

void apply_open_harmony_3rds_2v_both_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                        std::size_t /*voice_count*/, const OpenHarmony3rds2vBothArgs& args) {
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  // The shortest voice sets the length, so indexing stays in bounds and surplus notes are not
  // touched.
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n == 0) return;
  Pass pass{args, shape_of(args.openThirdsOrientation), interval_pass_support::reduced_scale(args.scalePitchClasses),
            rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Above, 0),
            rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1)};
  std::vector<double> melody(n);
  std::vector<bool> flags(n);
  for (std::size_t i = 0; i < n; ++i) {
    melody[i] = interval_pass_support::melody_pitch_at(args.melodyNotes, i, voices[0].notes[i].start);
    flags[i] = pass.melody_high(melody[i]);
  }
  // Phase A: each pair that breaks the shape takes the cheapest candidate
  // pair when that is 10 cheaper.
  std::optional<Pair> prev;
  for (std::size_t i = 0; i < n; ++i) {
    const Pair now = interval_pass_support::held_pair(voices, i);
    const double m = melody[i];
    if (!pass.keeps(now, m, flags[i], prev)) {
      const auto ups = pass.candidates(0, now.first, m, flags[i], prev ? std::optional(prev->first) : std::nullopt);
      const auto lows = pass.candidates(1, now.second, m, flags[i], prev ? std::optional(prev->second) : std::nullopt);
      const double own = pass.pair_cost(now, now, m, prev, flags[i]);
      Pair best = now;
      double best_cost = own;
      for (const double u : ups) {
        if (u <= m && !flags[i]) continue;
        for (const double l : lows) {
          if (!(l < m && l < u)) continue;
          const double c = pass.pair_cost({u, l}, now, m, prev, flags[i]);
          if (c < best_cost - 1e-6) {
            best = {u, l};
            best_cost = c;
          }
        }
      }
      // A pair out of order has infinite cost and takes any finite replacement; otherwise the gain
      // of 10 is required.
      if (best != now && (!std::isfinite(own) || own - best_cost >= 10)) interval_pass_support::write_pair(voices, i, best);
    }
    // Read back after the write, so the next note measures its leaps from the new pair.
    prev = interval_pass_support::held_pair(voices, i);
  }
  // Phase B: with octave leaps left, one choice over the whole line, kept
  // when 8 cheaper with fewer octave leaps.
  if (n < 2) return;
  std::vector<Pair> incoming;
  for (std::size_t i = 0; i < n; ++i) incoming.push_back(interval_pass_support::held_pair(voices, i));
  const auto octave_leaps = [&](const std::vector<Pair>& seq) {
    int count = 0;
    for (std::size_t i = 1; i < seq.size(); ++i)
      if (std::fabs(seq[i].first - seq[i - 1].first) >= 12 || std::fabs(seq[i].second - seq[i - 1].second) >= 12)
        ++count;
    return count;
  };
  const int old_leaps = octave_leaps(incoming);
  if (old_leaps == 0) return;
  std::vector<std::vector<Pair>> lists(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = melody[i];
    const Pair in = incoming[i];
    // The previous incoming pair only guides which candidates are listed; the leap actually made
    // is priced later, between listed pairs.
    std::optional<Pair> before;
    if (i > 0) before = incoming[i - 1];
    const auto ups = pass.candidates(0, in.first, m, flags[i], before ? std::optional(before->first) : std::nullopt);
    const auto lows = pass.candidates(1, in.second, m, flags[i], before ? std::optional(before->second) : std::nullopt);
    std::vector<std::pair<double, Pair>> admitted;
    const auto admit = [&](const Pair& p) {
      if (!(p.first > p.second && p.second < m && (p.first > m || flags[i]))) return;
      const double c = pass.pair_cost(p, in, m, std::nullopt, flags[i]);
      if (!std::isfinite(c)) return;
      for (const auto& a : admitted)
        if (a.second == p) return;
      admitted.emplace_back(c, p);
    };
    admit(in);
    for (const double u : ups)
      for (const double l : lows) admit({u, l});
    // With no legal pair for some note there is no full path, so the line keeps the result of the
    // first sweep.
    if (admitted.empty()) return;
    std::stable_sort(admitted.begin(), admitted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < admitted.size() && k < 24; ++k) lists[i].push_back(admitted[k].second);
  }
  // cost[i][k] is the cheapest total of a path ending in pair k of note i, and back[i][k] is the
  // pair of note i - 1 it came from.
  std::vector<std::vector<double>> cost(n);
  std::vector<std::vector<std::optional<std::size_t>>> back(n);
  for (std::size_t i = 0; i < n; ++i) {
    cost[i].assign(lists[i].size(), kInf);
    back[i].assign(lists[i].size(), std::nullopt);
    for (std::size_t k = 0; k < lists[i].size(); ++k) {
      if (i == 0) {
        cost[0][k] = pass.pair_cost(lists[0][k], incoming[0], melody[0], std::nullopt, flags[0]);
        continue;
      }
      for (std::size_t j = 0; j < lists[i - 1].size(); ++j) {
        if (!std::isfinite(cost[i - 1][j])) continue;
        const double step = pass.pair_cost(lists[i][k], incoming[i], melody[i], lists[i - 1][j], flags[i]);
        if (!std::isfinite(step)) continue;
        const double total = cost[i - 1][j] + step;
        if (total < cost[i][k]) {
          cost[i][k] = total;
          back[i][k] = j;
        }
      }
    }
  }
  std::size_t pick = 0;
  for (std::size_t k = 1; k < cost[n - 1].size(); ++k)
    if (cost[n - 1][k] < cost[n - 1][pick]) pick = k;
  if (!std::isfinite(cost[n - 1][pick])) return;
  std::vector<Pair> chosen(n);
  std::size_t k = pick;
  for (std::size_t i = n; i-- > 0;) {
    chosen[i] = lists[i][k];
    if (i == 0) break;
    if (!back[i][k]) return;
    k = *back[i][k];
  }
  // The incoming line is priced by the same terms as the paths, so the two totals compare
  // directly. A pair out of order makes it infinite, and then the leap count alone decides.
  double incoming_cost = 0;
  for (std::size_t i = 0; i < n; ++i)
    incoming_cost += pass.pair_cost(incoming[i], incoming[i], melody[i],
                                    i > 0 ? std::optional<Pair>(incoming[i - 1]) : std::nullopt, flags[i]);
  if (incoming_cost - cost[n - 1][pick] >= 8 && octave_leaps(chosen) < old_leaps)
    for (std::size_t i = 0; i < n; ++i) interval_pass_support::write_pair(voices, i, chosen[i]);
}

}  // namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both
