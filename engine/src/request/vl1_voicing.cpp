/*
 * Picks the voicing switches a request runs with and finds replacement pitches for a generated
 * voice that has no candidate. `resolve` tests the cell first, and only inside it looks at the
 * request's own set or the cached process-wide one. The two fill fallbacks share
 * `fill_candidates`, whose ascending order matters: both replace their best pitch only on a
 * strictly better one, so the lower pitch survives a tie. Pitches become classes through
 * `rounded_pc` before they are compared there, whereas `with_melody_coverage` compares the classes
 * it is given as they are.
 */
#include "request/vl1_voicing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>

#include "request/input_adapter.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::vl1_voicing {

Vl1Voicing Vl1Voicing::from_env() {
  // The static is initialised once, so a later change to the environment has no effect on this
  // set.
  static const Vl1Voicing process_set = from_env_rule();
  return process_set;
}

Vl1Voicing Vl1Voicing::from_env_rule() { return from_env_rule(defaults::process_env); }

Vl1Voicing Vl1Voicing::from_env_rule(const defaults::EnvLookup& env) {
  using defaults::is_set;
  if (is_set(env("QV_NO_VL1_VOICING"))) return Vl1Voicing{};
  Vl1Voicing set;
  // The seven kill switches are negated, so an empty environment turns these features on;
  // `fill_keep_order` below is read without negation and stays off until asked for.
  set.fill_guard = !is_set(env("QV_NO_VL1_FILL_GUARD"));
  set.melody_coverage = !is_set(env("QV_NO_VL1_MELODY_COVERAGE"));
  set.answer2_octaves = !is_set(env("QV_NO_VL1_ANSWER2_OCTAVES"));
  set.answer2_fifths = !is_set(env("QV_NO_VL1_ANSWER2_FIFTHS"));
  set.six_four = !is_set(env("QV_NO_VL1_SIX_FOUR"));
  set.third_guard = !is_set(env("QV_NO_VL1_THIRD_GUARD"));
  set.part_order = !is_set(env("QV_NO_VL1_PART_ORDER"));
  set.fill_keep_order = is_set(env("QV_VL1_FILL_KEEP_ORDER"));
  return set;
}

bool cell_applies(std::string_view preset, const std::optional<std::string>& placement, double voice_count) {
  // The count is compared unrounded, so 2.9 falls outside the cell; `placement` is tested before
  // it is dereferenced.
  return preset == "basic-triads" && placement && *placement == "both" && voice_count == 3.0;
}

Vl1Voicing resolve(const OracleInput& request) {
  if (!cell_applies(request.preset, request.placement, request.voiceCount)) return Vl1Voicing{};
  // A set that is present wins even when all its switches are off; the environment fills in only
  // for an absent one.
  return request.vl1_voicing ? *request.vl1_voicing : Vl1Voicing::from_env();
}

namespace {

// Pitch class of the pitch rounded half away from zero.
double rounded_pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(std::round(x)) + 12.0); }

// Exact equality, so a NaN matches nothing, not even another NaN.
bool holds(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// The qualifying fill pitches in ascending order. The window is kept inside
// the MIDI range so that no bound makes the scan run away.
std::vector<double> fill_candidates(const std::vector<double>& chord_pcs, double upper, double floor) {
  std::vector<double> chord_classes;
  chord_classes.reserve(chord_pcs.size());
  for (const double c : chord_pcs) chord_classes.push_back(rounded_pc(c));
  const double low_end = std::round(upper - 24.0);
  double start = std::isnan(low_end) ? floor : std::max(floor, low_end);
  const double end = std::min(upper - 1.0, 127.0);
  std::vector<double> out;
  // A NaN or infinite `upper` or NaN `floor` ends here with no candidates, and the callers then
  // fall back to `current`.
  if (!std::isfinite(start) || !std::isfinite(end)) return out;
  // Lifts a negative start by whole steps to zero or just above: -2.5 gains 3 and becomes 0.5.
  if (start < 0) start += std::ceil(-start);
  const double upper_pc = rounded_pc(upper);
  for (double p = start; p <= end; p += 1.0) {
    const double pc = rounded_pc(p);
    // With chord classes 0, 4, 7, upper 64 and floor 48 the scan runs from 48 to 63 and keeps 48,
    // 55 and 60; 52 is dropped because it shares class 4 with the upper pitch.
    if (pc != upper_pc && holds(chord_classes, pc)) out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<double> with_melody_coverage(bool enabled, std::vector<double> covered,
                                         const std::vector<double>& chord_pcs, double melody_pc) {
  if (enabled && holds(chord_pcs, melody_pc) && !holds(covered, melody_pc)) covered.push_back(melody_pc);
  return covered;
}

double guarded_fill_fallback(const std::vector<double>& chord_pcs, double upper, double current, double floor) {
  std::optional<double> best;
  for (const double p : fill_candidates(chord_pcs, upper, floor)) {
    // From 48, 55 and 60 a `current` of 58 picks 60, while 57.5 is equally far from 55 and 60 and
    // keeps 55.
    if (!best || std::abs(p - current) < std::abs(*best - current)) best = p;
  }
  return best.value_or(current);
}

double keep_order_fill_fallback(const std::vector<double>& chord_pcs, const std::vector<double>& existing,
                                double upper, double current, double floor) {
  if (chord_pcs.empty()) return current;
  const double root = rounded_pc(chord_pcs.front());
  std::vector<double> classes;
  for (const double c : chord_pcs) classes.push_back(rounded_pc(c));
  // Returns the first listed offset above the root that the chord contains, so a chord holding
  // both 4 and 3 offers only 4 as its third.
  const auto first_present = [&](std::initializer_list<double> offsets) -> std::optional<double> {
    for (const double o : offsets) {
      const double pc = jsmath::js_rem12(root + o);
      if (holds(classes, pc)) return pc;
    }
    return std::nullopt;
  };
  std::vector<double> priority{root};
  for (const auto& tone : {first_present({4, 3}), first_present({10, 11}), first_present({7, 6, 8})}) {
    if (tone) priority.push_back(*tone);
  }
  std::vector<double> sounding;
  for (const double e : existing) {
    if (std::isfinite(e)) sounding.push_back(rounded_pc(e));
  }
  std::vector<double> missing;
  for (const double pc : priority) {
    if (!holds(sounding, pc)) missing.push_back(pc);
  }
  // Lower is better: missing tones come first in priority order, then priority tones already
  // sounding, then chord tones outside the priority list. For classes 0, 4, 7, 10 with 0 and 4
  // sounding, `missing` is 10, 7, so the ranks are 10: 0, 7: 1, 0: 2 and 4: 3.
  const auto rank = [&](double p) {
    const double pc = rounded_pc(p);
    const auto in_missing = std::find(missing.begin(), missing.end(), pc);
    if (in_missing != missing.end()) return static_cast<std::size_t>(in_missing - missing.begin());
    const auto in_priority = std::find(priority.begin(), priority.end(), pc);
    return missing.size() + static_cast<std::size_t>(in_priority - priority.begin());
  };
  std::optional<double> best;
  std::size_t best_rank = 0;
  for (const double p : fill_candidates(chord_pcs, upper, floor)) {
    const std::size_t r = rank(p);
    // Rank decides before distance, so a missing tone far from `current` beats a sounding one
    // right beside it.
    if (!best || r < best_rank || (r == best_rank && std::abs(p - current) < std::abs(*best - current))) {
      best = p;
      best_rank = r;
    }
  }
  return best.value_or(current);
}

}  // namespace harmony_core::engine::vl1_voicing
