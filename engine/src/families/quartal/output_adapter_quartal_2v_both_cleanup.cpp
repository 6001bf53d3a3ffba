/*
 * Re-chooses the two voices of a quartal pair, one above and one below a melody that stays at
 * pitch 96 or higher. For each position it gathers pitches near the present voices and the melody,
 * ranks them per voice, combines them into priced pairs and keeps the cheapest. A forward pass
 * over those lists then adds the price of moving from pair to pair, and a walk back from the
 * cheapest end picks the path. The notes are written in that last walk, so a return at an earlier
 * point leaves both voices as they were.
 */
#include "families/quartal/output_adapter_quartal_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "adapter/output_adapter_range_semantics.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_both_cleanup {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
namespace rp = output_adapter_range_policy;

constexpr double kInf = std::numeric_limits<double>::infinity();
// With at most 14 pitches per voice a position prices up to 196 pairs; keeping 18 of them holds
// the path search to 18 * 18 = 324 transitions per step.
constexpr std::size_t kVoiceCandidates = 14;
constexpr std::size_t kPairsKept = 18;

// The cost covers one position by itself. The melody pitch travels with the pair so that
// transition() can compare intervals on both sides of a move.
struct PairCandidate {
  double upper = 0;
  double lower = 0;
  double cost = 0;
  double melody_pitch = 0;
};

double upper_shape(double d) { return nearest_distance(d, {3, 4, 5, 7, 8, 9, 12}); }
double lower_shape(double d) { return nearest_distance(d, {5, 7, 8, 9, 12}); }

// Distance key shared by both sides: g is the signed distance on the voice's side.
double side_key(double x, double g, double c, double motion, double shape, double far_base, double far_step,
                std::span<const double> chord) {
  const double r = interval_class(g);
  // Shape outweighs motion: one unit of shape misfit costs 18, as much as 24 semitones of motion
  // at the upper voice's weight of 0.75.
  double key = motion * std::abs(x - c) + 18 * shape;
  if (g <= 8 && is_harsh_class(r)) key += 1200;
  if (g <= 5 && is_rub_class(r)) key += 260;
  // The flat part applies as soon as g passes 12. With the upper voice's 160 and 32, g = 14 adds
  // 160 + 32 * 2 = 224.
  if (g > 12) key += far_base + far_step * (g - 12);
  if (!contains(chord, pc(x))) key += 16;
  return key;
}

// A NaN limit gives way to the other one, where std::min would depend on the argument order. If
// both are NaN the result is NaN, range tests against it fail, and ranked() returns its fallback.
double ecma_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double ecma_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Adds up separate charges, lower being better. No rule here refuses a pair outright, so a harsh
// pair can still win when the alternatives cost more.
double pair_cost(double u, double l, double m, double c0, double c1, std::span<const double> chord) {
  const double du = u - m, dl = m - l, w = std::abs(u - l);
  const double ru = interval_class(du), rl = interval_class(dl), rw = interval_class(w);
  double cost = 0.75 * std::abs(u - c0) + 0.75 * std::abs(l - c1) + 20 * upper_shape(du) + 20 * lower_shape(dl);
  // The flat part makes leaving the range expensive at once, and the slope still ranks the
  // offenders: du = 2 adds 460, du = 1 adds 600.
  if (du < 3) cost += 140 * (3 - du) + 320;
  if (du > 12) cost += 40 * (du - 12) + 180;
  if (dl < 5) cost += 120 * (5 - dl) + 320;
  if (dl > 12) cost += 56 * (dl - 12) + 220;
  if (du <= 8 && is_harsh_class(ru)) cost += 1600;
  if (dl <= 8 && is_harsh_class(rl)) cost += 1600;
  if (du <= 5 && is_rub_class(ru)) cost += 360;
  if (dl <= 5 && is_rub_class(rl)) cost += 360;
  if (w <= 8 && is_harsh_class(rw)) cost += 1800;
  if (w <= 6 && is_rub_class(rw)) cost += 420;
  if (w < 7) cost += 80 * (7 - w) + 260;
  if (w > 19) cost += 20 * (w - 19) + 160;
  // Both voices on chord tones earn -18, one alone costs 18 and none costs 36.
  const bool ui = contains(chord, pc(u)), li = contains(chord, pc(l));
  if (!ui) cost += 18;
  if (!li) cost += 18;
  if (ui && li) cost -= 18;
  return cost;
}

double transition(const PairCandidate& p, const PairCandidate& q) {
  const double du = std::abs(q.upper - p.upper), dl = std::abs(q.lower - p.lower);
  double cost = 0.65 * du + 0.65 * dl;
  // The thresholds stack: a leap of 12 costs 7.8 + 220 + 60 = 287.8, a leap of 9 costs 5.85 + 60 =
  // 65.85.
  if (du >= 12) cost += 220;
  if (dl >= 12) cost += 220;
  if (du >= 9) cost += 60;
  if (dl >= 9) cost += 60;
  // Holding a voice is charged just when the melody moves; over a repeated melody pitch it is
  // free.
  if (q.melody_pitch != p.melody_pitch) {
    if (q.upper == p.upper) cost += 220;
    if (q.lower == p.lower) cost += 320;
    const double a = q.upper - q.melody_pitch, a0 = p.upper - p.melody_pitch;
    const double b = q.melody_pitch - q.lower, b0 = p.melody_pitch - p.lower;
    // Exact parallel motion also meets the looser test that follows, so it costs 180 - 16 = 164
    // net.
    if (a == a0 && b == b0) cost += 180;
    if (std::abs(a - a0) <= 2 && std::abs(b - b0) <= 2) cost -= 16;
  }
  return cost;
}

std::vector<double> ranked(std::vector<double> pool, const std::function<bool(double)>& keep,
                           const std::function<double(double)>& key, double fallback) {
  std::vector<std::pair<double, double>> keyed;
  for (const double x : pool)
    if (keep(x)) keyed.emplace_back(key(x), x);
  // The fallback has not passed `keep`, so it can lie out of range or on the wrong side of the
  // melody; the pair loop tests the sides again.
  if (keyed.empty()) return {fallback};
  sort_by_key(keyed);
  if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
  std::vector<double> out;
  for (const auto& e : keyed) out.push_back(e.second);
  return out;
}

std::vector<double> pool_around(double c, double m, std::initializer_list<double> anchor_offsets,
                                std::span<const double> chord) {
  std::vector<double> pool{c};
  for (const double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0})
    push_unique(pool, c + o);
  std::vector<double> anchors;
  for (const double o : anchor_offsets) anchors.push_back(m + o);
  anchors.push_back(c);
  anchors.push_back(m);
  for (const double a : anchors) {
    push_unique(pool, a);
    // Chord tones are laid out over five octaves around the anchor: a = 100 gives b = 8, and class
    // 4 yields 76, 88, 100, 112 and 124.
    const double b = std::floor(a / 12);
    for (const double q : chord)
      for (double k = -2; k <= 2; ++k) push_unique(pool, (b + k) * 12 + q);
  }
  return pool;
}

}  // namespace

double cleanup_upper_candidate_key(double x, double m, double c, std::span<const double> chord_pcs) {
  return side_key(x, x - m, c, 0.75, upper_shape(x - m), 160, 32, chord_pcs);
}

double cleanup_lower_candidate_key(double x, double m, double c, std::span<const double> chord_pcs) {
  return side_key(x, m - x, c, 0.65, lower_shape(m - x), 180, 42, chord_pcs);
}

void run_output_adapter_quartal_2v_both_cleanup_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                                     const Quartal2vBothCleanupArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "both" || voice_count != 2 ||
      voices.size() < 2)
    return;
  // NaN pitches do not take part in the minimum. A single melody note under 96 turns the pass off
  // for the whole run.
  double lowest = kInf;
  for (const auto& n : args.melodyNotes)
    if (!std::isnan(n.pitch)) lowest = std::min(lowest, n.pitch);
  if (lowest < 96) return;
  const auto scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const double cap = args.maxPitch.value_or(96);
  auto& v0 = voices[0].notes;
  auto& v1 = voices[1].notes;
  // Notes past the end of the shorter voice have no partner and stay as they are.
  const std::size_t n = std::min(v0.size(), v1.size());
  if (n == 0) return;

  const auto chord_index = output_adapter_quartal_2v_above_cleanup::chord_times(args.chordStates);
  std::vector<std::vector<PairCandidate>> lists(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = v0[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    const auto chord =
        output_adapter_quartal_2v_above_cleanup::chord_pitch_classes_at_time(chord_index, args.chordStates, tonic, t);
    const double c0 = v0[i].pitch, c1 = v1[i].pitch;
    const auto in_scale = [&](double x) { return !scale || contains(*scale, pc(x)); };
    const double up_floor = args.harmonyMinPitchUpper;
    // The voice's range limit can raise this ceiling but not lower it: with m = 98 the second term
    // is min(110, 108) = 108.
    const double up_ceiling = ecma_max(rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Above, 0),
                                       std::min(m + 12, 108.0));
    const auto ups = ranked(
        pool_around(c0, m, {3, 4, 5, 7, 8, 9, 12}, chord),
        [&](double x) { return up_floor <= x && x <= up_ceiling && x > m && in_scale(x); },
        [&](double x) { return cleanup_upper_candidate_key(x, m, c0, chord); }, c0);
    const double low_floor = output_adapter_range_semantics::resolve_quartal_below_subgroup_min_pitch(
                                 std::string("both"), 1, 0, m, args.harmonyMinPitchBass, args.harmonyMinPitchUpper)
                                 .first;
    // A range limit above m - 5 wins here, which is why the filter below still tests x < m.
    const double low_ceiling =
        ecma_max(ecma_min(m - 5, cap), rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1));
    const auto lows = ranked(
        pool_around(c1, m, {-5, -7, -8, -9, -12, -14}, chord),
        [&](double x) { return low_floor <= x && x <= low_ceiling && x < m && in_scale(x); },
        [&](double x) { return cleanup_lower_candidate_key(x, m, c1, chord); }, c1);
    std::vector<PairCandidate> pairs;
    for (const double u : ups)
      for (const double l : lows) {
        if (u <= m || l >= u || l >= m) continue;
        const double c = pair_cost(u, l, m, c0, c1, chord);
        if (std::isfinite(c)) pairs.push_back({u, l, c, m});
      }
    // One position without a usable pair ends the whole pass, since the path needs a pair at every
    // position.
    if (pairs.empty()) return;
    // The sort must come before the trim, or cheap pairs would be lost; being stable, it keeps
    // equal costs in the order of the ranked lists.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return key_less(a.cost, b.cost); });
    if (pairs.size() > kPairsKept) pairs.resize(kPairsKept);
    lists[i] = std::move(pairs);
  }

  std::vector<std::vector<double>> total(n);
  std::vector<std::vector<std::size_t>> back(n);
  for (std::size_t k = 0; k < n; ++k) {
    total[k].assign(lists[k].size(), kInf);
    back[k].assign(lists[k].size(), 0);
  }
  for (std::size_t e = 0; e < lists[0].size(); ++e) total[0][e] = lists[0][e].cost;
  for (std::size_t k = 1; k < n; ++k)
    for (std::size_t e = 0; e < lists[k].size(); ++e)
      for (std::size_t p = 0; p < lists[k - 1].size(); ++p) {
        const double t = total[k - 1][p] + lists[k][e].cost + transition(lists[k - 1][p], lists[k][e]);
        // The strict comparison keeps the first of equal predecessors, which is the one earlier in
        // the cost-sorted list.
        if (total[k][e] > t) {
          total[k][e] = t;
          back[k][e] = p;
        }
      }
  std::size_t at = 0;
  for (std::size_t e = 1; e < lists[n - 1].size(); ++e)
    if (total[n - 1][e] < total[n - 1][at]) at = e;
  // The index `at` is used for position k before being replaced by its predecessor's index, so the
  // write must precede the step back.
  for (std::size_t k = n; k-- > 0;) {
    v0[k].pitch = lists[k][at].upper;
    v1[k].pitch = lists[k][at].lower;
    at = back[k][at];
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_both_cleanup
