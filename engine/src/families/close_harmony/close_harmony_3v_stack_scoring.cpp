#include "families/close_harmony/close_harmony_3v_stack_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "request/score_once_sort.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::close_harmony_3v_stack_scoring {
namespace {

namespace rp = output_adapter_range_policy;

constexpr std::size_t kStackCounter = 7;

double pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool contains(std::span<const double> values, double x) {
  return std::find(values.begin(), values.end(), x) != values.end();
}

// Interval class 1, 6 or 11: semitone, tritone, major seventh.
bool harsh_class(double k) { return k == 1 || k == 6 || k == 11; }
// Interval class 1, 2, 10 or 11: a second or its inversion.
bool rub_class(double k) { return k == 1 || k == 2 || k == 10 || k == 11; }

double gap_distance(double gap, std::span<const double> table) {
  double best = std::numeric_limits<double>::infinity();
  for (const double e : table) best = rp::math_min(best, std::fabs(gap - e));
  return best;
}

// Preferred gaps above the melody of the stack cost and the cleanup key.
constexpr double kTopClear[] = {10, 12, 14, 15, 16};
constexpr double kTopNear[] = {7, 8, 9, 10, 12};
constexpr double kMiddleClear[] = {7, 8, 9, 10, 12};
constexpr double kMiddleNear[] = {5, 7, 8, 9, 10};
constexpr double kLowClear[] = {3, 4, 5, 7, 8};
constexpr double kLowNear[] = {3, 4, 5, 7};

std::span<const double> above_gaps(std::size_t voice, bool near) {
  switch (voice) {
    case 0:
      return near ? std::span<const double>(kTopNear) : std::span<const double>(kTopClear);
    case 1:
      return near ? std::span<const double>(kMiddleNear) : std::span<const double>(kMiddleClear);
    case 2:
      return near ? std::span<const double>(kLowNear) : std::span<const double>(kLowClear);
    default:
      tsr::panic("close stack voice index");
  }
}

// Preferred gaps below the melody of the overflow key.
constexpr double kOverflowTop[] = {2, 3, 4, 5, 7, 9, 12};
constexpr double kOverflowMiddle[] = {5, 7, 8, 9, 12, 14};
constexpr double kOverflowLow[] = {9, 12, 14, 16, 19, 24};

// Preferred gaps above the melody of the final scale list.
constexpr double kScaleTop[] = {7, 8, 9, 12};
constexpr double kScaleMiddle[] = {9, 12, 14, 16};
constexpr double kScaleLow[] = {3, 4, 5, 7};

std::span<const double> final_scale_gaps(std::size_t voice) {
  switch (voice) {
    case 0:
      return kScaleTop;
    case 1:
      return kScaleMiddle;
    case 2:
      return kScaleLow;
    default:
      tsr::panic("close stack voice index");
  }
}

constexpr double kFinalScaleMoves[] = {-24, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 24};

// Distances from the melody of the one-above, two-below lists.
constexpr double kCloseTop[] = {3, 4, 5, 7, 8};
constexpr double kCloseMiddle[] = {3, 4, 5, 7, 8, 9};
constexpr double kCloseLow[] = {7, 8, 9, 10, 12, 15};
constexpr double kWideTop[] = {3, 4, 5, 7, 8, 10, 12, 15, 16, 17, 19};
constexpr double kWideMiddle[] = {3, 4, 5, 7, 8, 9, 10, 12, 15, 16, 17};
constexpr double kWideLow[] = {7, 8, 9, 10, 12, 14, 15, 17, 19, 22};

void add_unique(std::vector<double>& list, double x) {
  if (!contains(list, x)) list.push_back(x);
}

}  // namespace

bool close_3v_above_near_ceiling(double ceiling, double melody, double lowest) {
  return ceiling - 7 <= lowest || ceiling - 7 <= melody;
}

namespace {

void add_amount(Close3vAboveVoiceTerms& t, double x) { t.amounts[t.count++] = x; }

// Voice i of a stack above the melody at pitch p: its class and the amounts
// its terms add, in cost order.
void voice_terms(Close3vAboveVoiceTerms& t, std::size_t i, double p, const Close3vAboveStackContext& c) {
  const double m = c.melody;
  const bool near = c.nearCeiling;
  const bool chord_known = c.chordTriad && !c.chordTriad->empty();
  t.count = 0;
  const double g = p - m;
  const double a = std::fabs(g);
  const double k = jsmath::js_rem12(a);
  const double h = pc(p);
  t.pc = h;
  add_amount(t, 1.15 * std::fabs(p - c.current[i]));
  add_amount(t, (i == 0 ? 16.0 : 22.0) * gap_distance(g, above_gaps(i, near)));
  if (p <= m) add_amount(t, 2200);
  if (c.scaleSet && !contains(*c.scaleSet, h)) add_amount(t, 1400);
  if (chord_known && !contains(*c.chordTriad, h)) add_amount(t, 14);
  if (i == 0 && !near && g < 9) add_amount(t, 280);
  if (i == 1 && g < 5) add_amount(t, 700);
  if (i == 2 && g < 3) add_amount(t, 1800);
  if (a <= 8 && harsh_class(k)) add_amount(t, 1200);
  if (a <= 6 && rub_class(k)) add_amount(t, i == 2 ? 280 : 140);
  if (p >= 84) add_amount(t, 12 * (p - 84));
}

// The cost of stack s from its voices' terms: every term is added to the
// running total one at a time in one fixed order, so the total is the same
// however the terms were come by.
double stack_total(const std::array<const Close3vAboveVoiceTerms*, 3>& v, const Stack3& s,
                   const Close3vAboveStackContext& c) {
  const double m = c.melody;
  const bool near = c.nearCeiling;
  double total = 0;

  if (c.chordTriad && c.chordTriad->size() >= 2) {
    const double third = (*c.chordTriad)[1];
    const double pm = pc(m);
    const double around = rp::math_min(jsmath::js_rem12(third - pm + 12), jsmath::js_rem12(pm - third + 12));
    if (pm != third && around != 1 && v[0]->pc != third && v[1]->pc != third && v[2]->pc != third) total = 1500;
  }

  for (const Close3vAboveVoiceTerms* t : v)
    for (std::size_t k = 0; k < t->count; ++k) total += t->amounts[k];

  constexpr std::array<std::array<std::size_t, 2>, 3> kPairs{{{0, 1}, {0, 2}, {1, 2}}};
  for (const auto& [hi, lo] : kPairs) {
    const double u = s[hi];
    const double l = s[lo];
    const double d = u - l;
    const double a = std::fabs(d);
    const double k = jsmath::js_rem12(a);
    const bool top_pair = hi == 0 && lo == 1;
    if (u < l) total += 2200;
    if (d == 0) total += near ? (top_pair ? 40 : 120) : 220;
    if (a <= 8 && harsh_class(k)) total += 1200;
    if (a <= 4) {
      if (rub_class(k)) total += 220;
      if (top_pair && near && a >= 2) total -= 20;
    }
  }

  const double x = s[0];
  const double y = s[1];
  const double z = s[2];
  const double d01 = x - y;
  const double d12 = y - z;
  const double upper_min = rp::math_min(x, y);
  const double lower_min = rp::math_min(y, z);
  const bool low_upper = upper_min <= 52 && rp::math_max(x, y) <= 60 && d01 <= 3;
  const bool low_lower = lower_min <= 55 && d12 <= 4;
  if (near) {
    if (low_upper) total += 520;
    if (low_lower) total += d12 <= 3 ? 780 : 360;
    if (x == y && y <= z) total += 400;
  } else {
    if (d01 < 2) total += 220;
    if (d12 < 2) total += 180;
    if (low_upper) {
      total += 520;
    } else if (upper_min <= 52 && d01 <= 4) {
      total += 120;
    }
    if (low_lower) {
      total += d12 <= 3 ? 780 : 360;
    } else if (lower_min <= 55 && d12 <= 5) {
      total += 120;
    }
    if (d12 >= 6 && d12 <= 8 && z <= 55) total -= 28;
  }
  return total;
}

}  // namespace

double close_3v_above_stack_cost(const Stack3& s, const Close3vAboveStackContext& c) {
  work_count::advance(kStackCounter);
  std::array<Close3vAboveVoiceTerms, 3> terms;
  for (std::size_t i = 0; i < 3; ++i) voice_terms(terms[i], i, s[i], c);
  return stack_total({&terms[0], &terms[1], &terms[2]}, s, c);
}

Close3vAboveScorer::Close3vAboveScorer(const Close3vAboveStackContext& context) : context_(context) {}

double Close3vAboveScorer::operator()(const Stack3& s) const {
  work_count::advance(kStackCounter);
  std::array<Close3vAboveVoiceTerms, 3> own;
  const auto terms =
      made_.values(s, [&](Close3vAboveVoiceTerms& t, std::size_t i) { voice_terms(t, i, s[i], context_); }, own);
  return stack_total(terms, s, context_);
}

void rank_close_3v_above_stacks(std::vector<Stack3>& stacks, const Close3vAboveStackContext& context) {
  const Close3vAboveScorer score(context);
  score_once_sort::score_once_sort(
      stacks, [&](const Stack3& s) { return score(s); },
      [](const Stack3& s) { return std::vector<double>(s.begin(), s.end()); });
}

void order_and_cut(std::vector<double>& pitches, std::size_t keep, const std::function<double(double)>& key) {
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(pitches.size());
  for (const double p : pitches) {
    const double k = key(p);
    if (std::isnan(k)) tsr::panic("candidate key is not a number");
    keyed.emplace_back(k, p);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  pitches.clear();
  for (std::size_t i = 0; i < keyed.size() && i < keep; ++i) pitches.push_back(keyed[i].second);
}

double close_3v_above_voice_pitch_key(double p, std::size_t voice, double current, double m, bool near,
                                      std::span<const double> triad, bool chord_known) {
  const double g = p - m;
  double key = std::fabs(p - current) + 16 * gap_distance(g, above_gaps(voice, near));
  if (voice == 2 && g < 3) key += 240;
  if (voice == 1 && g < 5) key += 160;
  if (voice == 0 && !near && g < 9) key += 120;
  if (chord_known && !contains(triad, pc(p))) key += 12;
  return key;
}

double close_3v_above_overflow_pitch_key(double p, std::size_t voice, double current, double m,
                                         std::span<const double> triad, bool chord_known) {
  const std::span<const double> gaps = voice == 0   ? std::span<const double>(kOverflowTop)
                                       : voice == 1 ? std::span<const double>(kOverflowMiddle)
                                                    : std::span<const double>(kOverflowLow);
  double key = std::fabs(p - current) + 18 * gap_distance(m - p, gaps);
  if (chord_known && !contains(triad, pc(p))) key += 18;
  return key;
}

double close_3v_above_final_scale_pitch_key(double p, std::size_t voice, double current, double m) {
  return std::fabs(p - current) + 12 * gap_distance(p - m, final_scale_gaps(voice));
}

std::vector<double> close_3v_above_final_scale_voice_candidates(std::size_t voice, double current, double m,
                                                                const rp::OutputAdapterRangeContext& range,
                                                                double floor, std::span<const double> scale_set) {
  const std::span<const double> gaps = final_scale_gaps(voice);
  double ceiling = rp::get_voice_max_pitch(range, rp::VoiceDir::Above, voice);
  if (m <= 88) ceiling = rp::math_max(ceiling, rp::math_min(m + 9, 96));

  std::vector<double> raw;
  add_unique(raw, current);
  for (const double move : kFinalScaleMoves) add_unique(raw, current + move);
  for (const double e : gaps) {
    add_unique(raw, m + e);
    add_unique(raw, m + e + 12);
  }
  std::vector<double> kept;
  for (const double p : raw)
    if (floor <= p && p <= ceiling && p > m && contains(scale_set, pc(p))) kept.push_back(p);
  order_and_cut(kept, 18, [&](double p) { return close_3v_above_final_scale_pitch_key(p, voice, current, m); });
  return kept;
}

std::span<const double> close_3v_both_close_targets(std::size_t voice) {
  switch (voice) {
    case 0:
      return kCloseTop;
    case 1:
      return kCloseMiddle;
    case 2:
      return kCloseLow;
    default:
      tsr::panic("close stack voice index");
  }
}

std::span<const double> close_3v_both_wide_targets(std::size_t voice) {
  switch (voice) {
    case 0:
      return kWideTop;
    case 1:
      return kWideMiddle;
    case 2:
      return kWideLow;
    default:
      tsr::panic("close stack voice index");
  }
}

double close_3v_both_close_candidate_key(double x, std::size_t voice, double current, double m,
                                         std::span<const double> pcs, std::optional<double> root) {
  const double d = std::fabs(x - m);
  const double h = pc(x);
  double key =
      std::fabs(x - current) + (voice == 2 ? 10.0 : 16.0) * gap_distance(d, close_3v_both_close_targets(voice));
  if (!contains(pcs, h)) key += voice == 0 ? 18 : 28;
  if (voice == 2 && root && h != *root) key += 18;
  if (voice == 0 && d < 3) key += 240;
  if (voice == 1 && d < 3) key += 220;
  if (voice == 2 && d < 7) key += 90;
  return key;
}

double close_3v_both_wide_candidate_key(double x, std::size_t voice, double current, double m,
                                        std::span<const double> pcs) {
  const double d = std::fabs(x - m);
  double key =
      0.8 * std::fabs(x - current) + (voice == 2 ? 8.0 : 10.0) * gap_distance(d, close_3v_both_wide_targets(voice));
  if (!contains(pcs, pc(x))) key += voice == 0 ? 8 : 14;
  if (voice == 0 && d > 22) key += 24 * (d - 22);
  if (voice == 1 && d > 22) key += 20 * (d - 22);
  if (voice == 2 && d > 26) key += 14 * (d - 26);
  return key;
}

std::vector<double> order_close_3v_both_close_candidates(std::vector<double> list, std::size_t voice, double current,
                                                         double m, std::span<const double> pcs,
                                                         std::optional<double> root) {
  order_and_cut(list, 16, [&](double x) { return close_3v_both_close_candidate_key(x, voice, current, m, pcs, root); });
  return list;
}

std::vector<double> order_close_3v_both_wide_candidates(std::vector<double> list, std::size_t voice, double current,
                                                        double m, std::span<const double> pcs) {
  order_and_cut(list, voice == 2 ? 18 : 20,
                [&](double x) { return close_3v_both_wide_candidate_key(x, voice, current, m, pcs); });
  return list;
}

}  // namespace harmony_core::engine::close_harmony_3v_stack_scoring
