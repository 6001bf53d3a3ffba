/*
 * Scores candidate pitches for three cleanups and trims a list to its best entries. Each penalty
 * function adds up distance from usual intervals, movement from the current pitch, and surcharges
 * for clashes or foreign tones; sort_and_cut then ranks the list by whichever penalty it is
 * handed. Ceilings are priced, not enforced, so a pitch over one can still be kept.
 */
#include "families/basic_triads/output_adapter_basic_triads_candidate_orders.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_candidate_orders {

namespace {

using pitch_arithmetic::pitch_class;

// Distance to the nearest target, so 0 on a target; an empty list would give infinity.
double dist(double x, std::initializer_list<double> targets) {
  double best = INFINITY;
  for (const double s : targets) best = std::min(best, std::fabs(x - s));
  return best;
}

// Whether the chord list counts (present, not empty) and misses the class of c.
bool foreign_to(std::optional<std::span<const double>> chord_pcs, double c) {
  return chord_pcs && !chord_pcs->empty() && !pitch_arithmetic::contains(*chord_pcs, pitch_class(c));
}

// Not the opposite of foreign_to: without a chord list, or with an empty one, both are false.
bool holds(std::optional<std::span<const double>> chord_pcs, double c) {
  return chord_pcs && !chord_pcs->empty() && pitch_arithmetic::contains(*chord_pcs, pitch_class(c));
}

// The price rises in steps at 10, 12 and 24 semitones: 9 costs 7.65, 10 costs 198.5, 12 costs
// 1096.2 and 24 costs 1798.4.
double leap(double x) {
  double cost = 0.85 * x;
  if (x >= 24) {
    cost += 1700 + 78 * (x - 23);
  } else if (x >= 12) {
    cost += 1020 + 66 * (x - 11);
  } else if (x >= 10) {
    cost += 170 + 20 * (x - 9);
  }
  return cost;
}

}  // namespace

double above_cleanup_sort_penalty(double c, double m, double h, double ceiling,
                                  std::optional<std::span<const double>> chord_pcs) {
  const double d = c - m;
  double penalty = 9 * dist(d, {3, 4, 5, 7, 8, 9, 12}) + std::fabs(c - h);
  if (d < 3) penalty += 220;
  if (foreign_to(chord_pcs, c)) penalty += 52;
  // Two semitones over the ceiling cost a chord tone 36 and another pitch 156, besides the 52 for
  // being foreign. Without a chord list every pitch pays the higher rate.
  if (c > ceiling) penalty += holds(chord_pcs, c) ? 24 + 6 * (c - ceiling) : 120 + 18 * (c - ceiling);
  return penalty;
}

double below_cleanup_sort_penalty(double c, double m, double h, bool usual_chord_tone_below,
                                  std::optional<std::span<const double>> chord_pcs, std::optional<double> r1,
                                  std::optional<double> r2) {
  const double a = std::fabs(c - m);
  const bool above = c > m;
  const bool low_melody = m <= 52;
  double fit = 0;
  if (above) {
    fit = low_melody ? dist(a, {3, 4, 5, 7, 8, 9}) : dist(a, {3, 4, 5, 7, 8});
  } else {
    fit = low_melody ? dist(a, {5, 7, 8, 9, 12, 15}) : dist(a, {3, 4, 5, 7, 8, 9, 12});
  }
  double penalty = 28 * fit + std::fabs(c - h);
  // Crossing over the melody costs twice as much when a usual chord tone is available below. A
  // unison is not above, so it takes the 1600 of the next test instead.
  if (above) penalty += usual_chord_tone_below ? 220 : 110;
  if (!above && a < 3) penalty += 1600;
  const double ic = jsmath::js_rem12(a);
  if (a <= 8 && (ic == 1 || ic == 6 || ic == 11)) penalty += above ? 1200 : 1700;
  if (a <= 8 && (ic == 2 || ic == 10)) penalty += above ? 360 : 600;
  if (foreign_to(chord_pcs, c)) {
    const double pc = pitch_class(c);
    // The root and fifth are excused even when the chord list lacks them. They are compared with a
    // pitch class directly, so they must already be classes.
    const bool root_or_fifth = (r1 && pc == *r1) || (r2 && pc == *r2);
    if (!root_or_fifth) penalty += above ? 56 : 180;
  }
  return penalty;
}

double transition_sort_penalty(double c, double m, double h, std::optional<double> previous,
                               std::optional<std::span<const double>> chord_pcs, double ceiling) {
  const double a = std::fabs(c - m);
  const bool above = c > m;
  double penalty = above ? 10 * dist(a, {3, 4, 5, 7, 8, 9}) : 18 * dist(a, {7, 8, 9, 12});
  penalty += std::fabs(c - h);
  if (previous) penalty += 0.45 * leap(std::fabs(c - *previous));
  if (!above) penalty += 980;
  // The close-interval charges stack. A candidate 2 over the melody pays 7200 + 4200 here and 3400
  // further down; at 1 semitone both class tests apply, adding 3200 + 3400.
  if (above && a <= 2) penalty += 7200;
  if (above && a < 3) penalty += 4200;
  const double ic = jsmath::js_rem12(a);
  if (a <= 8 && (ic == 1 || ic == 6 || ic == 11)) penalty += above ? 3200 : 2100;
  if (a <= 8 && (ic == 1 || ic == 2 || ic == 10 || ic == 11)) penalty += above ? 3400 : 2400;
  // An octave above already costs 640, and each further semitone adds 120.
  if (above && a >= 12) penalty += 520 + 120 * (a - 11);
  if (foreign_to(chord_pcs, c)) penalty += above ? 40 : 28;
  if (c > ceiling) penalty += 6 + 3 * (c - ceiling);
  return penalty;
}

void sort_and_cut(std::vector<double>& candidates, const std::function<double(double)>& penalty, std::size_t keep) {
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(candidates.size());
  // Each penalty is computed once, before sorting, so the comparison works on fixed keys.
  for (const double c : candidates) keyed.emplace_back(penalty(c), c);
  // A NaN key sorts last, so the comparison stays a strict weak order.
  const auto key_less = [](const std::pair<double, double>& x, const std::pair<double, double>& y) {
    if (std::isnan(x.first)) return false;
    if (std::isnan(y.first)) return true;
    return x.first < y.first;
  };
  std::stable_sort(keyed.begin(), keyed.end(), key_less);
  candidates.clear();
  // A keep larger than the list retains everything, and 0 empties it.
  for (std::size_t i = 0; i < keyed.size() && i < keep; ++i) candidates.push_back(keyed[i].second);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_candidate_orders
