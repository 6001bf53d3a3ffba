#include "families/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_ranking.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"
#include "request/tune_lookup.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_below_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;

using Stack = std::array<double, 3>;
using Triad = std::optional<std::vector<double>>;

constexpr double kStackMoves[] = {-12, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
constexpr double kTransitionMoves[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
constexpr double kRubMoves[] = {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5};
constexpr std::array<std::array<double, 4>, 3> kPreferred = {{{3, 4, 5, 7}, {8, 9, 10, 12}, {12, 14, 15, 15}}};
constexpr std::array<std::size_t, 3> kPreferredCount = {4, 4, 3};
constexpr std::array<double, 3> kGapWeight = {24, 24, 10};
constexpr std::array<double, 3> kOrderWeight = {18, 18, 10};
constexpr std::array<double, 3> kLeapWeight = {1.1, 1.25, 1.4};
constexpr std::array<std::array<std::size_t, 2>, 3> kPairs = {{{0, 1}, {0, 2}, {1, 2}}};
constexpr std::size_t kStackKeep = 14;
constexpr std::size_t kTransitionKeep = 10;
constexpr double kMinGain = 16;
constexpr double kRunMargin = 30;

std::span<const double> preferred(std::size_t k) { return {kPreferred[k].data(), kPreferredCount[k]}; }

std::span<const double> targets(std::size_t k) {
  static constexpr double k0[] = {3, 4, 5, 7};
  static constexpr double k1[] = {8, 9, 10, 12, 14};
  static constexpr double k2[] = {14, 15, 17, 19, 20, 21};
  if (k == 0) return k0;
  if (k == 1) return k1;
  return k2;
}

bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool soft(double c) { return c == 2 || c == 10; }
bool second(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// Whether the stack whose voices have classes `pcs` lacks the triad's third
// where the melody leaves room for it.
bool third_missing_of(const Triad& T, double m, const std::array<double, 3>& pcs) {
  if (!T) return false;
  const double third = (*T)[1];
  const double pm = pitch_class(m);
  if (pm == third) return false;
  const double up = jsmath::js_rem12(third - pm + 12);
  const double down = jsmath::js_rem12(pm - third + 12);
  if (std::min(up, down) == 1) return false;
  return pcs[0] != third && pcs[1] != third && pcs[2] != third;
}

bool third_missing(const Triad& T, double m, const Stack& s) {
  return third_missing_of(T, m, {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])});
}

// The request's values fixed for one call.
struct Context {
  const CloseHarmony3vBelowCleanupArgs& args;
  std::optional<std::vector<double>> scale;
  std::array<double, 3> ceiling{};

  double floor(std::size_t k, double m) const {
    output_adapter_close_harmony_range_semantics::CloseHarmonyAdaptiveMinArgs a;
    a.placement = args.placement;
    a.voiceCount = 3;
    a.voiceIdx = static_cast<double>(k);
    a.melodyPitch = m;
    a.harmonyMinPitchBass = args.harmonyMinPitchBass;
    a.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
    return output_adapter_close_harmony_range_semantics::resolve_close_harmony_adaptive_min_pitch(a);
  }
  bool scale_tone(double x) const { return !scale || contains(*scale, pitch_class(x)); }
  // Whether voice k may take x under melody pitch m, whose floor for the
  // voice is f.
  bool keeps(std::size_t k, double x, double m, double f) const {
    return f <= x && x <= ceiling[k] && x < m && scale_tone(x);
  }
};

Context context_of(const CloseHarmony3vBelowCleanupArgs& args) {
  Context cx{args, std::nullopt, {}};
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    cx.scale = output_adapter_close_harmony_3v_above::scale_set_of(*args.scalePitchClasses);
  }
  for (std::size_t k = 0; k < 3; ++k) cx.ceiling[k] = args.voiceCeilingCallback(k, "below");
  return cx;
}

// What pitch x of voice k adds to a stack's cost on its own against the
// reference pitch rk, in the order the cost adds it; the same for every stack
// the pitch stands in.
struct VoiceTerms {
  double pc = 0;
  std::array<double, 12> add{};
  std::size_t count = 0;
};

// The terms of x for voice k, whose floor under m is f.
VoiceTerms voice_terms(const Context& cx, std::size_t k, double x, double rk, double m, const Triad& T, double f) {
  VoiceTerms t;
  t.pc = pitch_class(x);
  const auto plus = [&](double v) { t.add[t.count++] = v; };
  const double d = m - x;
  const double e = std::fabs(d);
  const double c = jsmath::js_rem12(e);
  plus(kGapWeight[k] * nearest_distance(d, preferred(k)));
  plus(1.3 * std::fabs(x - rk));
  if (!cx.scale_tone(x)) plus(1200);
  if (T && !contains(*T, t.pc)) plus(8);
  if (x >= m) plus(2000);
  if (x < f) plus(1000);
  if (c == 1 || c == 11) plus(1400);
  if (k == 0) {
    if (d < 3) plus(1400);
    if (harsh(c)) plus(e <= 8 ? 1100 : 240);
    if (e <= 6 && second(c)) plus(260);
    if (d > 8) plus((d - 8) * 28);
    if (3 <= d && d <= 6) plus(-40);
  } else if (k == 1) {
    if (d < 6) plus(800);
    if (harsh(c)) plus(e <= 8 ? 760 : (e <= 12 ? 620 : 220));
    if (e <= 6 && second(c)) plus(140);
    if (d > 12) plus((d - 12) * 12);
    if (7 <= d && d <= 10) plus(-24);
  } else {
    if (d < 10) plus(260);
    if (harsh(c)) plus(e <= 8 ? 180 : (e <= 26 ? 460 : 120));
    if (x < 28) plus((28 - x) * 8);
    if (d > 15) plus((d - 15) * 10);
  }
  return t;
}

// The terms of the pair of voices a above b (pitches hi and lo) added to
// total, in the order the stack cost adds them.
double pair_terms(double total, double hi, double lo) {
  const double x = hi - lo;
  const double a = std::fabs(x);
  const double q = jsmath::js_rem12(a);
  if (lo >= hi) total += 2000;
  if (x == 0) total += 1600;
  if (a <= 8 && harsh(q)) total += 760;
  if (8 < a && a <= 10 && harsh(q)) total += 340;
  if (a <= 8 && soft(q)) total += 200;
  return total;
}

// The gap terms of the upper two voices s0 over s1 added to total.
double upper_gap_terms(double total, double s0, double s1) {
  const double g01 = s0 - s1;
  const double c01 = jsmath::js_rem12(std::fabs(g01));
  const double top_hi = std::max(s0, s1);
  if (g01 <= 1) total += 1600;
  if (g01 <= 2) total += 600;
  if (top_hi <= 60 && g01 <= 3 && std::min(s0, s1) <= 52) total += 1400;
  if (top_hi <= 60 && g01 <= 4) total += 620;
  if (top_hi <= 60 && g01 <= 5 && second(c01)) total += 220;
  if (top_hi <= 60 && 5 <= g01 && g01 <= 7) total -= 90;
  return total;
}

// The gap terms of the lower two voices s1 over s2 added to total.
double lower_gap_terms(double total, double s1, double s2) {
  const double g12 = s1 - s2;
  const double c12 = jsmath::js_rem12(std::fabs(g12));
  const double low_hi = std::max(s1, s2);
  if (g12 <= 2) total += 700;
  if (g12 <= 3 && low_hi <= 60 && std::min(s1, s2) <= 52) total += 900;
  if (low_hi <= 58 && g12 <= 4) total += 360;
  if (low_hi <= 58 && g12 <= 5 && harsh(c12)) total += 200;
  if (low_hi <= 58 && 5 <= g12 && g12 <= 9) total -= 48;
  return total;
}

// The doubled-class terms of the upper and of the lower two voices.
double upper_doubling_term(double total, double s0, double s1, double pc0, double pc1) {
  if (std::max(s0, s1) <= 60 && s0 - s1 <= 12 && pc0 == pc1) total += 260;
  return total;
}
double lower_doubling_term(double total, double s1, double s2, double pc1, double pc2) {
  if (std::max(s1, s2) <= 58 && s1 - s2 <= 12 && pc1 == pc2) total += 140;
  return total;
}

// The stack cost of s from its voices' own terms `t`: lower is a closer,
// cleaner stack under the melody.
double stack_cost_of(const std::array<const VoiceTerms*, 3>& t, const Stack& s, double m, const Triad& T) {
  double total = third_missing_of(T, m, {t[0]->pc, t[1]->pc, t[2]->pc}) ? 1500 : 0;
  for (const VoiceTerms* v : t)
    for (std::size_t j = 0; j < v->count; ++j) total += v->add[j];
  for (const auto& pair : kPairs) total = pair_terms(total, s[pair[0]], s[pair[1]]);
  total = upper_gap_terms(total, s[0], s[1]);
  total = lower_gap_terms(total, s[1], s[2]);
  total = upper_doubling_term(total, s[0], s[1], t[0]->pc, t[1]->pc);
  return lower_doubling_term(total, s[1], s[2], t[1]->pc, t[2]->pc);
}

// The stack cost of s against the reference stack r.
double stack_cost(const Context& cx, const Stack& s, const Stack& r, double m, const Triad& T) {
  std::array<VoiceTerms, 3> terms;
  for (std::size_t k = 0; k < 3; ++k) terms[k] = voice_terms(cx, k, s[k], r[k], m, T, cx.floor(k, m));
  return stack_cost_of({&terms[0], &terms[1], &terms[2]}, s, m, T);
}

// The terms of every candidate of each voice against the reference stack r.
std::array<std::vector<VoiceTerms>, 3> candidate_terms(const Context& cx, const std::array<std::vector<double>, 3>& lists,
                                                      const Stack& r, double m, const Triad& T) {
  std::array<std::vector<VoiceTerms>, 3> terms;
  for (std::size_t k = 0; k < 3; ++k) {
    terms[k].reserve(lists[k].size());
    const double f = cx.floor(k, m);
    for (const double x : lists[k]) terms[k].push_back(voice_terms(cx, k, x, r[k], m, T, f));
  }
  return terms;
}

bool needs_cleanup(const Triad& T, double m, const Stack& p) {
  if (third_missing(T, m, p)) return true;
  std::array<double, 3> d{}, e{}, c{};
  for (std::size_t k = 0; k < 3; ++k) {
    d[k] = m - p[k];
    e[k] = std::fabs(d[k]);
    c[k] = jsmath::js_rem12(e[k]);
  }
  if (d[2] < 10 || d[1] < 6 || d[0] < 3) return true;
  if (c[0] == 1 || c[0] == 11 || (e[0] <= 8 && c[0] == 6) || (e[0] <= 6 && soft(c[0]))) return true;
  if (c[1] == 1 || c[1] == 11 || (e[1] <= 8 && c[1] == 6) || (d[1] <= 12 && c[1] == 6) || (e[1] <= 6 && soft(c[1]))) {
    return true;
  }
  if (c[2] == 1 || c[2] == 11 || (e[2] <= 8 && c[2] == 6) || (d[2] <= 26 && (c[2] == 6 || c[2] == 11))) return true;
  const double g01 = p[0] - p[1];
  const double g12 = p[1] - p[2];
  const double c01 = jsmath::js_rem12(std::fabs(g01));
  const double c12 = jsmath::js_rem12(std::fabs(g12));
  if ((g01 <= 8 && harsh(c01)) || (g12 <= 8 && harsh(c12))) return true;
  const double top_hi = std::max(p[0], p[1]);
  if (g01 <= 2 || (g01 <= 3 && std::min(p[0], p[1]) <= 52 && top_hi <= 60) ||
      (top_hi <= 60 && (g01 <= 4 || (g01 <= 5 && second(c01))))) {
    return true;
  }
  const double low_hi = std::max(p[1], p[2]);
  if ((g12 <= 3 && std::min(p[1], p[2]) <= 52 && low_hi <= 60) || (low_hi <= 58 && g12 <= 3)) return true;
  return p[0] == p[1] || p[1] == p[2];
}

std::vector<double> stack_candidates(const Context& cx, std::size_t k, double p, double m, const Triad& T) {
  // The pitches the voice may take, each once, in the order they are first
  // offered.
  const double f = cx.floor(k, m);
  std::vector<double> kept;
  const auto offer = [&](double a) {
    if (cx.keeps(k, a, m, f)) add_unique(kept, a);
  };
  offer(p);
  for (const double mv : kStackMoves) offer(p + mv);
  for (const double g : targets(k)) {
    offer(m - g);
    offer(m - g - 12);
  }
  const auto add_triad = [&](double q) {
    const double o = std::floor(q / 12);
    for (const double t : *T) {
      for (int j = -2; j <= 2; ++j) offer((o + j) * 12 + pitch_class(t));
    }
  };
  if (T) {
    for (const double g : targets(k)) add_triad(m - g);
    add_triad(p);
  }
  if (kept.empty()) return {p};
  const auto key = [&](double a) {
    const double h = m - a;
    double v = kOrderWeight[k] * nearest_distance(h, preferred(k)) + std::fabs(a - p);
    if (T && !contains(*T, pitch_class(a))) v += 6;
    if (k == 0) {
      if (h < 3) v += 200;
      if (h > 8) v += (h - 8) * 14;
    } else if (k == 1) {
      if (h < 6) v += 140;
      if (h > 12) v += (h - 12) * 8;
    } else if (h < 10) {
      v += 90;
    }
    return v;
  };
  return output_adapter_ranking::lowest_by_key_nan_last(kept, key, kStackKeep);
}

}  // namespace

// The cost of a leap of d semitones under the three voices below; it jumps
// at 9, 12 and 24 semitones (a leap of 12 costs 489.2).
double close_3v_below_leap_cost(double d) {
  if (d < 9) return 1.2 * d;
  if (d < 12) return 0.7 * d + (d - 8) * 26 + 120;
  if (d < 24) return 1.1 * d + (d - 11) * 56 + 420;
  return 1.6 * d + (d - 23) * 72 + 980;
}

double close_3v_below_transition_cost(const std::array<double, 3>& x, const std::array<double, 3>& y) {
  std::array<double, 3> l{};
  for (std::size_t k = 0; k < 3; ++k) l[k] = std::fabs(y[k] - x[k]);
  double t = (kLeapWeight[0] * close_3v_below_leap_cost(l[0]) + kLeapWeight[1] * close_3v_below_leap_cost(l[1])) +
             kLeapWeight[2] * close_3v_below_leap_cost(l[2]);
  if (l[0] == 12) t += 220;
  if (l[1] == 12) t += 260;
  if (l[2] == 12) t += 300;
  const int big = (l[0] >= 12 ? 1 : 0) + (l[1] >= 12 ? 1 : 0) + (l[2] >= 12 ? 1 : 0);
  if (big >= 2) t += 420;
  if (big == 3) t += 260;
  return t;
}

namespace {

// The most the pair, gap and doubling terms of one stack add up to in size.
constexpr double kStackTermsBound = 25000;

// One position's stack search in tables: each candidate's own terms, their
// sum and their size, and the terms of the lower two voices' falling pairs
// (with the lowest voice's own), so that a stack's cost is a few additions.
// Summed in another order than the stack cost sums them, a table sum may
// differ from the cost in its last bits, never by a billionth of the terms'
// size: a stack whose table sum lies that much past the cost it has to beat
// cannot be taken, and only the others are priced in full, which leaves every
// choice as the full pricing of every stack makes it.
struct StackTables {
  std::array<std::vector<VoiceTerms>, 3> terms;
  std::array<std::vector<double>, 3> own;
  std::array<std::vector<char>, 3> third;
  std::vector<double> lower;
  bool can_miss = false;
  bool exact = false;
  double size = 0;

  void fill(const Context& cx, const std::array<std::vector<double>, 3>& lists, const Stack& r, double m,
            const Triad& T) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    can_miss = third_missing_of(T, m, {nan, nan, nan});
    size = 1500 + kStackTermsBound;
    for (std::size_t k = 0; k < 3; ++k) {
      terms[k].clear();
      own[k].clear();
      third[k].clear();
      double most = 0;
      const double f = cx.floor(k, m);
      for (const double x : lists[k]) {
        const VoiceTerms t = voice_terms(cx, k, x, r[k], m, T, f);
        double sum = 0;
        double abs = 0;
        for (std::size_t j = 0; j < t.count; ++j) {
          sum += t.add[j];
          abs += std::fabs(t.add[j]);
        }
        most = std::max(most, abs);
        terms[k].push_back(t);
        own[k].push_back(sum);
        third[k].push_back(can_miss && t.pc == (*T)[1] ? 1 : 0);
      }
      size += most;
    }
    exact = !std::isfinite(size);
    const std::size_t n1 = lists[1].size(), n2 = lists[2].size();
    lower.assign(n1 * n2, 0);
    for (std::size_t i = 0; i < n1; ++i) {
      for (std::size_t j = 0; j < n2; ++j) {
        const double b = lists[1][i], c = lists[2][j];
        if (!(c < b)) continue;
        lower[i * n2 + j] = own[2][j] + lower_doubling_term(lower_gap_terms(pair_terms(0, b, c), b, c), b, c,
                                                             terms[1][i].pc, terms[2][j].pc);
      }
    }
  }

  // The least table sum a stack needs to be left out when its cost must come
  // in under `best` by more than `margin`; NaN (nothing left out) when the
  // terms are not all finite.
  double cutoff(double best, double margin) const {
    if (exact) return std::numeric_limits<double>::quiet_NaN();
    return best - margin + 1e-9 * (size + std::fabs(best) + margin);
  }
};

// The falling stacks from the lists, each voice's pitches in list order (with
// `under`, only those wholly under the melody): a stack whose cost against
// the reference comes in under best_cost by more than `margin` becomes the
// best, and the later ones have to beat it.
void search_stacks(const Context& cx, const std::array<std::vector<double>, 3>& lists, const Stack& reference,
                   const Triad& T, double m, double margin, bool under, Stack& best, double& best_cost,
                   StackTables& tb) {
  tb.fill(cx, lists, reference, m, T);
  const std::size_t n1 = lists[1].size(), n2 = lists[2].size();
  std::array<double, kStackKeep> outer_row{};
  std::vector<double> outer_wide;
  double* outer = outer_row.data();
  if (n2 > outer_row.size()) {
    outer_wide.resize(n2);
    outer = outer_wide.data();
  }
  double cut = tb.cutoff(best_cost, margin);
  for (std::size_t i0 = 0; i0 < lists[0].size(); ++i0) {
    const double a = lists[0][i0];
    if (under && a >= m) continue;
    for (std::size_t i2 = 0; i2 < n2; ++i2) outer[i2] = pair_terms(0, a, lists[2][i2]);
    for (std::size_t i1 = 0; i1 < n1; ++i1) {
      const double b = lists[1][i1];
      if (!(b < a) || (under && b >= m)) continue;
      const double pair = upper_doubling_term(upper_gap_terms(pair_terms(0, a, b), a, b), a, b, tb.terms[0][i0].pc,
                                              tb.terms[1][i1].pc);
      const double row = tb.own[0][i0] + tb.own[1][i1] + pair;
      const bool third_row = tb.can_miss && !tb.third[0][i0] && !tb.third[1][i1];
      for (std::size_t i2 = 0; i2 < n2; ++i2) {
        const double c2 = lists[2][i2];
        if (!(c2 < b) || (under && c2 >= m)) continue;
        const double sum = row + outer[i2] + tb.lower[i1 * n2 + i2] + (third_row && !tb.third[2][i2] ? 1500 : 0);
        if (sum >= cut) continue;
        const Stack s{a, b, c2};
        const double c = stack_cost_of({&tb.terms[0][i0], &tb.terms[1][i1], &tb.terms[2][i2]}, s, m, T);
        if (c + margin < best_cost) {
          best = s;
          best_cost = c;
          cut = tb.cutoff(best_cost, margin);
        }
      }
    }
  }
}

// The cheapest strictly falling stack under the melody from the lists, each
// voice's pitches in list order, against the reference stack.
void search_local(const std::array<std::vector<double>, 3>& lists, const Stack& reference, const Triad& T, double m,
                  Stack& best, double& best_cost, const Context& cx, StackTables& tb) {
  search_stacks(cx, lists, reference, T, m, 1e-6, true, best, best_cost, tb);
}

// Melody rubs and cramped pairs that no new stack may have.
bool clashes_melody(double x, double m) {
  const double a = std::fabs(x - m);
  const double c = jsmath::js_rem12(a);
  return c == 1 || c == 11 || (a <= 8 && c == 6);
}
bool harsh_near(double x) {
  const double a = std::fabs(x);
  return a <= 8 && harsh(jsmath::js_rem12(a));
}

struct Leaps {
  int count = 0;
  double max = 0;
  int eq12 = 0;
};
Leaps leaps(const Stack& x, const Stack& prev) {
  Leaps l;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = std::fabs(x[k] - prev[k]);
    l.count += d >= 12 ? 1 : 0;
    l.max = std::max(l.max, d);
    l.eq12 += d == 12 ? 1 : 0;
  }
  return l;
}
bool better(const Leaps& a, const Leaps& b) {
  if (a.count != b.count) return a.count < b.count;
  if (a.max != b.max) return a.max < b.max;
  return a.eq12 < b.eq12;
}
bool same(const Leaps& a, const Leaps& b) { return a.count == b.count && a.max == b.max && a.eq12 == b.eq12; }

bool has_rub(const Stack& s) {
  for (const auto& pair : kPairs) {
    const double x = std::fabs(s[pair[0]] - s[pair[1]]);
    if (x <= 13 && jsmath::js_rem12(x) == 1) return true;
  }
  return false;
}

struct Voices {
  std::vector<output_adapter_types::OutputHarmonyVoice>& v;
  Stack at(std::size_t i) const { return {v[0].notes[i].pitch, v[1].notes[i].pitch, v[2].notes[i].pitch}; }
  void put(std::size_t i, const Stack& s) const {
    for (std::size_t k = 0; k < 3; ++k) v[k].notes[i].pitch = s[k];
  }
};

void smooth_leaps(const Context& cx, const Voices& vs, std::size_t n, const std::vector<double>& mel,
                  const std::vector<Triad>& triads) {
  for (std::size_t u = 1; u < n; ++u) {
    const double m = mel[u];
    const Triad& T = triads[u];
    const Stack A = vs.at(u);
    const Stack P = vs.at(u - 1);
    std::optional<Stack> N;
    if (u + 1 < n) N = vs.at(u + 1);
    if (std::max({std::fabs(A[0] - P[0]), std::fabs(A[1] - P[1]), std::fabs(A[2] - P[2])}) < 12) continue;
    std::array<std::vector<double>, 3> M;
    for (std::size_t k = 0; k < 3; ++k) {
      const double a = A[k];
      const double b = P[k];
      // The pitches the voice may take, each once, in the order they are
      // first offered.
      const double f = cx.floor(k, m);
      std::vector<double> kept;
      const auto offer = [&](double x) {
        if (cx.keeps(k, x, m, f)) add_unique(kept, x);
      };
      offer(a);
      for (const double x : {a - 24, a - 12, a + 12, a + 24, b}) offer(x);
      for (const double v : kTransitionMoves) {
        offer(b + v);
        if (N) offer((*N)[k] + v);
      }
      if (N) offer((*N)[k]);
      if (T) {
        std::vector<double> anchors{a, b};
        if (N) anchors.push_back((*N)[k]);
        for (const double q : anchors) {
          const double o = std::floor(q / 12);
          for (const double t : *T) {
            for (int j = -2; j <= 2; ++j) offer((o + j) * 12 + pitch_class(t));
          }
        }
      }
      if (kept.empty()) {
        kept.push_back(a);
      } else {
        const double w = kLeapWeight[k];
        kept = output_adapter_ranking::lowest_by_key_nan_last(
            kept,
            [&](double x) {
              double key = 0.42 * w * close_3v_below_leap_cost(std::fabs(x - b)) + std::fabs(x - a);
              if (N) key += 0.24 * w * close_3v_below_leap_cost(std::fabs((*N)[k] - x));
              if (std::fabs(x - b) == 12) key += 140;
              if (N && std::fabs((*N)[k] - x) == 12) key += 90;
              return key;
            },
            kTransitionKeep);
      }
      M[k] = std::move(kept);
    }
    const auto objective = [&](const Stack& x, double cost) {
      double o = 2.8 * close_3v_below_transition_cost(P, x) + 0.65 * cost;
      if (N) o += 0.55 * close_3v_below_transition_cost(x, *N);
      return o;
    };
    // Each candidate's terms against A, and whether they are all finite and
    // small enough that no stack of them can sum to more than a double holds.
    const auto terms = candidate_terms(cx, M, A, m, T);
    std::array<std::vector<char>, 3> bounded;
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < M[k].size(); ++i) {
        const VoiceTerms& t = terms[k][i];
        bool ok = std::isfinite(M[k][i]) && std::isfinite(t.pc);
        for (std::size_t j = 0; j < t.count; ++j) ok = ok && std::fabs(t.add[j]) < 1e300;
        bounded[k].push_back(ok ? 1 : 0);
      }
    }
    Stack best = A;
    Leaps best_leaps = leaps(A, P);
    double best_o = objective(A, stack_cost(cx, A, A, m, T));
    const Leaps own_leaps = best_leaps;
    const double own_o = best_o;
    // The candidates that rub against the melody, and the upper pairs that
    // clash or crowd, are passed over before their lower voices are tried.
    std::array<std::vector<char>, 3> clashes;
    for (std::size_t k = 0; k < 3; ++k) {
      for (const double x : M[k]) clashes[k].push_back(clashes_melody(x, m) ? 1 : 0);
    }
    for (std::size_t i0 = 0; i0 < M[0].size(); ++i0) {
      const double c0 = M[0][i0];
      if (clashes[0][i0]) continue;
      for (std::size_t i1 = 0; i1 < M[1].size(); ++i1) {
        const double c1 = M[1][i1];
        if (!(c1 < c0) || clashes[1][i1]) continue;
        if (harsh_near(c0 - c1) || (std::min(c0, c1) <= 55 && c0 - c1 <= 4)) continue;
        for (std::size_t i2 = 0; i2 < M[2].size(); ++i2) {
          const double c2 = M[2][i2];
          if (!(c2 < c1) || clashes[2][i2]) continue;
          const Stack X = {c0, c1, c2};
          if (harsh_near(c1 - c2) || (std::min(c1, c2) <= 52 && std::max(c1, c2) <= 60 && c1 - c2 <= 3)) continue;
          const std::array<const VoiceTerms*, 3> t = {&terms[0][i0], &terms[1][i1], &terms[2][i2]};
          if (!(bounded[0][i0] && bounded[1][i1] && bounded[2][i2]) && !std::isfinite(stack_cost_of(t, X, m, T))) {
            continue;
          }
          const Leaps l = leaps(X, P);
          if (better(l, best_leaps)) {
            best = X;
            best_leaps = l;
            best_o = objective(X, stack_cost_of(t, X, m, T));
          } else if (same(l, best_leaps)) {
            const double o = objective(X, stack_cost_of(t, X, m, T));
            if (o + 1e-6 < best_o) {
              best = X;
              best_o = o;
            }
          }
        }
      }
    }
    if (best != A && better(best_leaps, own_leaps) && (own_leaps.max - best_leaps.max >= 2 || own_o - best_o >= 20)) {
      vs.put(u, best);
    }
  }
}

void share_repeated_stacks(const Context& cx, const Voices& vs, std::size_t n, const std::vector<double>& mel,
                           const std::vector<Triad>& triads, StackTables& tb) {
  const auto key = [&](std::size_t i) {
    std::vector<double> k = triads[i].value_or(std::vector<double>{});
    tsr::stable_sort_by_key_nan_last(k, [](double x) { return x; });
    return k;
  };
  std::size_t s = 0;
  while (s < n) {
    std::size_t e = s + 1;
    while (e < n && mel[e] == mel[e - 1] && key(e) == key(e - 1)) ++e;
    if (e - s >= 3) {
      std::vector<std::pair<Stack, std::size_t>> tally;
      for (std::size_t i = s; i < e; ++i) {
        const Stack st = vs.at(i);
        auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == st; });
        if (it == tally.end()) {
          tally.emplace_back(st, 1);
        } else {
          ++it->second;
        }
      }
      std::stable_sort(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      const Stack R = tally.front().first;
      const double m = mel[s];
      const Triad& T = triads[s];
      std::array<std::vector<double>, 3> L;
      for (std::size_t k = 0; k < 3; ++k) L[k] = stack_candidates(cx, k, R[k], m, T);
      Stack chosen = R;
      double b = stack_cost(cx, R, R, m, T);
      search_stacks(cx, L, R, T, m, kRunMargin, false, chosen, b, tb);
      if (tally.size() > 1 || chosen != R) {
        for (std::size_t i = s; i < e; ++i) vs.put(i, chosen);
      }
    }
    s = e;
  }
}

void repair_rubs(const Context& cx, const Voices& vs, std::size_t n, const std::vector<double>& mel,
                 const std::vector<Triad>& triads) {
  for (std::size_t u = 0; u < n; ++u) {
    const Stack p = vs.at(u);
    if (!has_rub(p)) continue;
    const double m = mel[u];
    const Triad& T = triads[u];
    std::optional<Stack> best;
    double best_score = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 3; ++k) {
      for (const double delta : kRubMoves) {
        Stack X = p;
        X[k] = p[k] + delta;
        if (!(X[1] < X[0] && X[2] < X[1]) || X[k] >= m || X[k] < cx.floor(k, m) || !cx.scale_tone(X[k])) continue;
        if (has_rub(X) || clashes_melody(X[0], m) || clashes_melody(X[1], m) || clashes_melody(X[2], m)) continue;
        if (harsh_near(X[0] - X[1]) || harsh_near(X[1] - X[2])) continue;
        if (std::min(X[0], X[1]) <= 55 && std::fabs(X[0] - X[1]) <= 4) continue;
        if (std::min(X[1], X[2]) <= 52 && std::max(X[1], X[2]) <= 60 && std::fabs(X[1] - X[2]) <= 3) continue;
        double score = std::fabs(delta);
        if (T && !contains(*T, pitch_class(X[k]))) score += 2.5;
        if (score < best_score) {
          best = X;
          best_score = score;
        }
      }
    }
    if (best) vs.put(u, *best);
  }
}

}  // namespace

void run_output_adapter_close_harmony_3v_below_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                            std::size_t, const CloseHarmony3vBelowCleanupArgs& args) {
  // Keeps the three voices below the melody as close, clean chord stacks and smooths their leaps.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "below" || voices.size() != 3) {
    return;
  }
  const Context cx = context_of(args);
  const double tonic = args.tonic.value_or(0);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 7200)) return;
  std::vector<double> mel;
  std::vector<Triad> triads;
  const output_adapter_close_harmony_3v_above::ChordTriadTable chords(args.chordStates, tonic);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    mel.push_back(tune_lookup::tune_by_index(args.melodyNotes, i, t));
    triads.push_back(chords.at(t));
  }
  const Voices vs{voices};
  StackTables tb;

  for (std::size_t i = 0; i < n; ++i) {
    const double m = mel[i];
    const Triad& T = triads[i];
    const Stack p = vs.at(i);
    if (!needs_cleanup(T, m, p)) continue;
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) lists[k] = stack_candidates(cx, k, p[k], m, T);
    Stack best = p;
    double best_cost = stack_cost(cx, p, p, m, T);
    search_local(lists, p, T, m, best, best_cost, cx, tb);
    if (best != p && stack_cost(cx, p, p, m, T) - best_cost >= kMinGain) vs.put(i, best);
  }
  if (n >= 2) smooth_leaps(cx, vs, n, mel, triads);
  share_repeated_stacks(cx, vs, n, mel, triads, tb);
  repair_rubs(cx, vs, n, mel, triads);
}

namespace detail {

double close_3v_below_stack_cost(const CloseHarmony3vBelowCleanupArgs& args, const std::array<double, 3>& s,
                                 const std::array<double, 3>& r, double m,
                                 const std::optional<std::vector<double>>& triad) {
  return stack_cost(context_of(args), s, r, m, triad);
}

std::array<double, 3> close_3v_below_search(const CloseHarmony3vBelowCleanupArgs& args,
                                            const std::array<std::vector<double>, 3>& lists,
                                            const std::array<double, 3>& r, double m,
                                            const std::optional<std::vector<double>>& triad) {
  const Context cx = context_of(args);
  Stack best = r;
  double best_cost = stack_cost(cx, r, r, m, triad);
  StackTables tb;
  search_local(lists, r, triad, m, best, best_cost, cx, tb);
  return best;
}

}  // namespace detail

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_below_cleanup
