/*
 * Searches for a cheaper sequence of two-note voicings over a melody and writes it back into the
 * first two voices. Each position gets a short list of pitch pairs, built per voice by
 * build_pair_voice_candidates and priced by score_pair; a shortest-path search then joins the
 * lists with the transition cost between neighbours. Nothing is written unless some position is in
 * trouble and the new path beats the present one by the margin in adopts_sequence. After that, the
 * pass repairs single positions, then leaps, and lastly reorders the voices, in that order,
 * because each step reads the pitches left by the one before. Until the reordering, voice 0 is
 * treated as the lower of the two.
 */
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "adapter/chord_metadata.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup {

// The margin is inclusive: 520 against 500 is adopted, 519 against 500 is not, so near ties leave
// the music as it was.
bool adopts_sequence(double present, double best) { return present - best >= 20; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Two full lists give at most 22 * 22 = 484 pairs to score at a position. kPairsKept then limits
// the path search to 72 * 72 = 5184 transitions between two neighbouring positions.
constexpr std::size_t kVoiceCandidates = 22;
constexpr std::size_t kPairsKept = 72;
constexpr double kUnpricedPair = 2400;

// Interval-class price: 5 or 7 best, then 8, 3/4/9, 0, 2/10, 1/6/11; a
// fractional class sits between.
double class_price(double d, double unit) {
  if (d == 5 || d == 7) return 0;
  if (d == 8) return 20 * unit;
  if (d == 3 || d == 4 || d == 9) return 40 * unit;
  if (d == 0) return 80 * unit;
  if (d == 2 || d == 10) return 100 * unit;
  if (d == 1 || d == 6 || d == 11) return 140 * unit;
  return 60 * unit;
}

// score_pair merely adds 1300 or 280 for these two tests. Here they rule a pitch out, which makes
// has_feasible_above_pair stricter than the score itself.
bool harsh_to_melody(double x, double m) {
  const double d = std::abs(x - m);
  return harsh_within(d, 8) || rub_within(d, 5);
}

// Inclusive pitch limits, indexed by voice number.
struct Bounds {
  double floor[2];
  double ceiling[2];
};

// Without a bass voice index both voices use the upper floor, and without a callback the ceiling
// is infinite.
Bounds bounds_at(const Quartal2vAboveCleanupArgs& a, double m) {
  Bounds b{};
  for (std::size_t v = 0; v < 2; ++v) {
    b.floor[v] = a.bassVoiceIdx && *a.bassVoiceIdx == v ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
    double c = a.voiceCeilingCallback ? a.voiceCeilingCallback(v, false) : kInf;
    // At a melody pitch of exactly 85 the ceiling is at least 96 for both voices. NaN is tested
    // first because std::max(NaN, 96.0) would return the NaN, and a NaN ceiling rejects every
    // pitch.
    if (m == 85) c = std::isnan(c) ? 96 : std::max(c, 96.0);
    b.ceiling[v] = c;
  }
  return b;
}

std::optional<std::vector<double>> scale_of(const Quartal2vAboveCleanupArgs& a) {
  return scale_classes(a.scalePitchClasses);
}

// Pools pitches from three sources: fixed steps around the present pitch p, fixed intervals around
// the melody m, and chord tones in the octaves around each of those anchors. The pool is filtered
// by range, side of the melody and scale, then ordered by above_pair_candidate_key and cut. The
// result is never empty: when nothing passes, p comes back alone even if it breaks the filters, so
// callers must still check or score it.
std::vector<double> build_pair_voice_candidates(const Quartal2vAboveCleanupArgs& a,
                                                const std::optional<std::vector<double>>& scale, std::size_t v,
                                                std::span<const double> chord, bool allow_below, double p, double m) {
  const Bounds b = bounds_at(a, m);
  std::vector<double> pool{p};
  for (const double o : {-24.0, -19.0, -14.0, -12.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0,
                         4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0, 19.0, 24.0})
    push_unique(pool, p + o);
  std::vector<double> anchors;
  for (const double t : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0, 16.0, 19.0}) anchors.push_back(m + t);
  if (allow_below)
    for (const double t : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0, 17.0, 19.0}) anchors.push_back(m - t);
  for (const double t : anchors) push_unique(pool, t);
  // p and m join the anchors only after the anchors have gone into the pool. They serve just as
  // octave centres for the chord tones below, so the melody pitch is not added as a candidate of
  // its own.
  anchors.push_back(p);
  anchors.push_back(m);
  for (const double anchor : anchors) {
    // An anchor of 67 has base 5, so chord class 0 yields 36, 48, 60, 72 and 84.
    const double base = std::floor(anchor / 12);
    for (const double q : chord)
      for (double k = -2; k <= 2; ++k) push_unique(pool, (base + k) * 12 + q);
  }
  std::vector<std::pair<double, double>> keyed;
  for (const double x : pool) {
    if (!(b.floor[v] <= x && x <= b.ceiling[v])) continue;
    // With leave to go below, only the melody's own pitch is refused; otherwise the candidate must
    // lie strictly above it.
    if (allow_below ? x == m : !(x > m)) continue;
    if (scale && !contains(*scale, pc(x))) continue;
    keyed.emplace_back(above_pair_candidate_key(x, m, p, allow_below, v, chord), x);
  }
  if (keyed.empty()) return {p};
  sort_by_key(keyed);
  // The cut must follow the sort, or it would drop candidates by the order in which they were
  // pooled.
  if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
  std::vector<double> out;
  for (const auto& e : keyed) out.push_back(e.second);
  return out;
}

// Declared ahead because has_feasible_above_pair calls it before its definition further down.
double score_pair(const Quartal2vAboveCleanupArgs& args, const std::optional<std::vector<double>>& scale,
                  std::span<const double> chord_pcs, bool a0, bool a1, double x, double y, double q0, double q1,
                  double m);

// Tells whether both voices can stay above the melody without a harsh or rubbing interval to it.
// It searches with crossing switched off for both voices and stops at the first pair with a finite
// score.
bool has_feasible_above_pair(const Quartal2vAboveCleanupArgs& a, const std::optional<std::vector<double>>& scale,
                             std::span<const double> chord, double p0, double p1, double m) {
  const auto l0 = build_pair_voice_candidates(a, scale, 0, chord, false, p0, m);
  const auto l1 = build_pair_voice_candidates(a, scale, 1, chord, false, p1, m);
  for (const double x : l0) {
    // The list can hold the unfiltered present pitch as its fallback, so the side of the melody is
    // tested again here.
    if (!(x > m) || harsh_to_melody(x, m)) continue;
    for (const double y : l1) {
      if (!(y > m) || harsh_to_melody(y, m)) continue;
      if (std::isfinite(score_pair(a, scale, chord, false, false, x, y, p0, p1, m))) return true;
    }
  }
  return false;
}

struct Allowance {
  bool a0 = false;
  bool a1 = false;
};

// Decides for each voice whether it may go under the melody. A voice qualifies once the melody is
// within 4 of its ceiling or beyond: with a ceiling of 84, from 80 up. Unless `plain` is set, the
// leave is withdrawn when an acceptable pair above the melody still exists. An infinite ceiling
// never gives leave.
Allowance allowances(const Quartal2vAboveCleanupArgs& a, const std::optional<std::vector<double>>& scale,
                     std::span<const double> chord, double p0, double p1, double m, bool plain) {
  const Bounds b = bounds_at(a, m);
  const bool over0 = m >= b.ceiling[0] - 4, over1 = m >= b.ceiling[1] - 4;
  if (!over0 && !over1) return {};
  if (plain) return {over0, over1};
  const bool feasible = has_feasible_above_pair(a, scale, chord, p0, p1, m);
  return {over0 && !feasible, over1 && !feasible};
}

// Merge key for pairs that differ only in their fractions: 64.0/69.0 and 64.5/69.0 share the key
// {64, 69}.
std::array<double, 2> whole(const PairCandidate& c) { return {std::trunc(c.lower), std::trunc(c.upper)}; }

}  // namespace

double above_pair_candidate_key(double x, double m, double v, bool may_cross, std::size_t voice,
                                std::span<const double> chord_pcs) {
  // Under a high melody the two voices aim for different depths: voice 1 for 7 to 12 below, voice
  // 0 for 12 to 19 below. Outside a tolerated band the price jumps and then grows: for voice 1, a
  // distance of 5 adds 280 + 120 * 1 = 400 on top of the nearest-distance term. Below 88 a
  // crossing candidate is priced by the general formula further down.
  if (may_cross && m >= 88 && x <= m) {
    const double q = m - x, f = interval_class(q);
    double key = (voice == 1 ? 0.65 : 0.5) * std::abs(x - v);
    if (!chord_pcs.empty() && !contains(chord_pcs, pc(x))) key += 18;
    if (harsh_within(q, 8)) key += 700;
    if (q <= 6 && is_rub_class(f)) key += 220;
    if (voice == 1) {
      key += 28 * nearest_distance(q, {7, 8, 9, 12});
      if (q < 6) key += 280 + 120 * (6 - q);
      if (q > 12) key += 260 + 72 * (q - 12);
    } else {
      key += 18 * nearest_distance(q, {12, 14, 17, 19});
      if (q < 10) key += 240 + 90 * (10 - q);
      if (q > 21) key += 180 + 42 * (q - 21);
    }
    return key;
  }
  // The general key balances interval quality against movement: one semitone away from the present
  // pitch costs 1, while a class of 3, 4 or 9 to the melody costs 40.
  const double g = std::abs(x - m), d = interval_class(g);
  double key = class_price(d, 1) + std::abs(x - v);
  if (harsh_within(g, 8)) key += 700;
  if (rub_within(g, 5)) key += 180;
  if (x <= m && !may_cross) key += 1600;
  if (!chord_pcs.empty() && !contains(chord_pcs, pc(x))) key += 14;
  if (x >= 84 && g <= 4) key += 140;
  return key;
}

namespace {

// score_above_pair with the request's scale classes read once by the caller.
double score_pair(const Quartal2vAboveCleanupArgs& args, const std::optional<std::vector<double>>& scale,
                  std::span<const double> chord_pcs, bool a0, bool a1, double x, double y, double q0, double q1,
                  double m) {
  const Bounds b = bounds_at(args, m);
  // Hard limits come first and return infinity, which callers filter with isfinite. Everything
  // after them only raises or lowers a finite cost.
  if (!(b.floor[0] <= x && x <= b.ceiling[0] && b.floor[1] <= y && y <= b.ceiling[1])) return kInf;
  // Voice 0 must be strictly lower than voice 1, and neither may double the melody pitch. A voice
  // under the melody needs its own allowance, a0 or a1.
  if (x >= y || x == m || y == m || (x <= m && !a0) || (y <= m && !a1)) return kInf;
  if (scale && (!contains(*scale, pc(x)) || !contains(*scale, pc(y)))) return kInf;
  const double k = std::abs(x - m), mm = std::abs(y - m), l = interval_class(k), n = interval_class(mm);
  const double w = y - x, r = interval_class(w);
  // Costs can fall below zero, so only differences between them mean anything. With melody 72 and
  // an unmoved pair 77/81, the classes 5 and 9 cost 0 + 48, the bonuses for 5, for 9 and for the
  // spacing of 4 take off 44, 18 and 14, and the sum is -28 before the harsh, rub and chord terms.
  double cost = std::abs(x - q0) + std::abs(y - q1) + class_price(l, 1.2) + class_price(n, 1.2);
  if (k <= 3) cost += 220;
  else if (k == 4 || k == 5) cost -= 44;
  if (mm == 12) cost += 70;
  else if (mm == 8 || mm == 9) cost -= 18;
  if (harsh_within(k, 8)) cost += 1300;
  if (harsh_within(mm, 8)) cost += 1300;
  if (rub_within(k, 5)) cost += 280;
  if (rub_within(mm, 5)) cost += 280;
  if (x >= 84 && k <= 4) cost += 180;
  if (y >= 84 && mm <= 4) cost += 180;
  if (harsh_within(w, 8)) cost += 1500;
  if (rub_within(w, 6)) cost += 360;
  // Spacing of 3 or less is charged by register: 260 when the upper note is at 74 or higher, 760
  // when the pair lies low. A middle pair such as 60/63 pays neither.
  if (y >= 74 && w <= 3) cost += 260;
  if (w <= 3 && y <= 60 && x <= 52) cost += 760;
  if (r == 5 || r == 7) cost -= 32;
  if (r == 4 || r == 8 || r == 9) cost -= 14;
  // Applies only when the whole pair sits under a high melody. With melody 90 and the pair 76/82,
  // du is 8 and dl is 14; both are listed distances, the spacing of 6 is free, and the block
  // contributes -64 - 28 = -92.
  if (x < m && y < m && a0 && a1 && m >= 88) {
    const double du = m - y, dl = m - x;
    cost += 28 * nearest_distance(du, {7, 8, 9, 12}) + 16 * nearest_distance(dl, {12, 14, 17, 19});
    if (du < 6) cost += 120 * (6 - du) + 360;
    if (du > 12) cost += 72 * (du - 12) + 260;
    if (dl < 10) cost += 88 * (10 - dl) + 260;
    if (dl > 21) cost += 42 * (dl - 21) + 180;
    if (w < 5) cost += 260;
    if (w > 12) cost += 24 * (w - 12) + 220;
    if (7 <= du && du <= 9) cost -= 64;
    if (12 <= dl && dl <= 19) cost -= 28;
  }
  // An unknown chord adds nothing, so pairs are then ranked by intervals and movement alone. With
  // a chord, moving from both notes outside it to both inside is worth 52.
  if (!chord_pcs.empty()) {
    const bool xi = contains(chord_pcs, pc(x)), yi = contains(chord_pcs, pc(y));
    if (!xi) cost += 20;
    if (!yi) cost += 20;
    if (xi && yi) cost -= 12;
  }
  return cost;
}

}  // namespace

double score_above_pair(const Quartal2vAboveCleanupArgs& args, std::span<const double> chord_pcs, bool a0, bool a1,
                        double x, double y, double q0, double q1, double m) {
  return score_pair(args, scale_of(args), chord_pcs, a0, a1, x, y, q0, q1, m);
}

namespace {

// above_pair_transition_cost, inlined into the path search that weighs it for
// every pair of neighbouring lists.
[[gnu::always_inline]] inline double pair_transition_cost(const PairCandidate& from, const PairCandidate& to) {
  const double x = from.lower, y = from.upper, m = from.melody_pitch;
  const double x2 = to.lower, y2 = to.upper, m2 = to.melody_pitch;
  const double e = std::abs(x2 - x), g = std::abs(y2 - y), s = m2 - m;
  // The price is not monotonic: an exact octave costs more than any wider leap. A move of 12 costs
  // 9 + 960 = 969 with the distance term, a move of 14 costs 10.5 + 260 = 270.5.
  const auto leap = [](double d) {
    if (d < 9) return 0.0;
    if (d < 12) return 70.0;
    if (d == 12) return 960.0;
    if (d < 19) return 260.0;
    if (d < 24) return 460.0;
    return 700.0;
  };
  double cost = 0.75 * e + 0.75 * g + leap(e) + leap(g);
  if (e >= 12 && g >= 12) cost += 220;
  // When the melody moves by 2 or less, a voice moving more than 7 pays extra: a move of 9 adds 40
  // * 2 + 420 = 500.
  if (std::abs(s) <= 2) {
    if (e > 7) cost += 40 * (e - 7) + 420;
    if (g > 7) cost += 40 * (g - 7) + 420;
  }
  // Discourages carrying the pair along with a melody leap. If the melody goes from 72 to 76 and
  // the pair from 77/81 to 81/85, both charges apply and add 860.
  if (std::abs(s) > 2 && m2 != m && x2 - m2 == x - m && y2 - m2 == y - m) {
    cost += 340;
    if (x2 - x == s && y2 - y == s && s != 0) cost += 520;
  }
  if (y2 == y && y < m && y2 < m2 && m >= 88 && m2 >= 88 && std::max(m - y, m2 - y2) > 12) cost += 240;
  if (y - m == y2 - m2 && (std::abs(y - m) == 7 || std::abs(y - m) == 12) && std::abs(x - y) <= 5 &&
      std::abs(x2 - y2) <= 5)
    cost += 260;
  // Rewards small changes in the distances to the melody, but not exact parallels, where dx and dy
  // are both 0. Holding 77/81 while the melody steps from 72 to 74 gives -2 and -2, so that
  // transition costs -20 in total.
  const double dx = (x2 - m2) - (x - m), dy = (y2 - m2) - (y - m);
  if (std::abs(dx) <= 3 && std::abs(dy) <= 3 && (dx != 0 || dy != 0)) cost -= 20;
  return cost;
}

}  // namespace

double above_pair_transition_cost(const PairCandidate& from, const PairCandidate& to) {
  return pair_transition_cost(from, to);
}

namespace {

// Builds a triad when both root and quality are known; a quality other than minor, diminished or
// augmented counts as major. With tonic 2, root interval 7 and a minor quality the classes are 9,
// 0 and 4. Failing that, the classes come from the voicing. No value, rather than an empty list,
// lets a lookup pass over the state and keep an earlier chord.
std::optional<std::vector<double>> chord_pitch_classes_of(const output_adapter_chord_metadata::MetaChordState& s,
                                                          double tonic) {
  std::vector<double> got;
  const auto r = chord_metadata::chord_root_interval(s.chord);
  const auto q = chord_metadata::chord_quality(s.chord);
  if (r && q) {
    const double root = pc(tonic + *r);
    const bool minor = *q == "minor" || *q == "diminished";
    const double fifth = *q == "diminished" ? 6 : *q == "augmented" ? 8 : 7;
    got = {root, pc(root + (minor ? 3 : 4)), pc(root + fifth)};
  } else if (s.voicing && !s.voicing->empty()) {
    for (const double p : *s.voicing) push_unique(got, pc(p));
  }
  if (got.empty()) return std::nullopt;
  return got;
}

}  // namespace

// The states by time, indexed once: with every start known and in order a
// lookup searches them, else it reads them all (a state without a start
// counts at any time).
ChordTimes chord_times(std::span<const output_adapter_chord_metadata::MetaChordState> states) {
  return ChordTimes(states, [](const output_adapter_chord_metadata::MetaChordState& s) {
    return s.position.value_or(std::numeric_limits<double>::quiet_NaN());
  });
}

std::vector<double> chord_pitch_classes_at_time(const ChordTimes& index,
                                                std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                                double tonic, double time) {
  // The 0.01 tolerance, here and in the scan below, lets a chord that starts just after the note
  // count as already sounding.
  if (index.ordered()) {
    return index.find(time + 0.01, [&](const output_adapter_chord_metadata::MetaChordState& s) {
                  return chord_pitch_classes_of(s, tonic);
                })
        .value_or(std::vector<double>{});
  }
  std::vector<double> current;
  // The scan keeps the latest start seen so far: with starts 0, 8, 4 and time 9, the state at 8
  // stays. Among equal starts the later entry wins. A state without a start replaces the current
  // chord and resets the reference, so any later entry that has begun can replace it in turn.
  double reference = -kInf;
  for (const auto& s : states) {
    if (s.position && !(*s.position <= time + 0.01 && *s.position >= reference)) continue;
    auto got = chord_pitch_classes_of(s, tonic);
    if (!got) continue;
    current = std::move(*got);
    reference = s.position.value_or(-kInf);
  }
  return current;
}

// Builds the index anew on each call; repeated lookups should build it once and use the overload
// above.
std::vector<double> chord_pitch_classes_at_time(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                                double tonic, double time) {
  return chord_pitch_classes_at_time(chord_times(states), states, tonic, time);
}

// Re-chooses the pair above the melody along the cheapest path when the
// present voicing is in trouble, then polishes single positions.
void run_output_adapter_quartal_2v_above_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const Quartal2vAboveCleanupArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "above" || voice_count != 2 ||
      voices.size() < 2)
    return;
  const auto scale = scale_of(args);
  const double tonic = args.tonic.value_or(0);
  auto& v0 = voices[0].notes;
  auto& v1 = voices[1].notes;
  // Notes beyond the shorter voice are left alone.
  const std::size_t n = std::min(v0.size(), v1.size());
  if (n == 0) return;
  // Melody and chord are looked up by the start of voice 0's note. The pass changes pitches but no
  // starts, so these lookups give the same answer in every later step.
  const auto melody_at = [&](std::size_t i) { return melody_pitch_at(args.melodyNotes, i, v0[i].start); };
  const ChordTimes chord_index = chord_times(args.chordStates);
  const auto chord_at = [&](std::size_t i) {
    return chord_pitch_classes_at_time(chord_index, args.chordStates, tonic, v0[i].start);
  };

  std::vector<std::vector<PairCandidate>> lists(n);
  std::vector<PairCandidate> present(n);
  bool troubled = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = melody_at(i), p0 = v0[i].pitch, p1 = v1[i].pitch;
    const auto chord = chord_at(i);
    const Allowance al = allowances(args, scale, chord, p0, p1, m, false);
    const auto l0 = build_pair_voice_candidates(args, scale, 0, chord, al.a0, p0, m);
    const auto l1 = build_pair_voice_candidates(args, scale, 1, chord, al.a1, p1, m);
    std::vector<PairCandidate> pairs;
    for (const double x : l0)
      for (const double y : l1) {
        const double c = score_pair(args, scale, chord, al.a0, al.a1, x, y, p0, p1, m);
        if (std::isfinite(c)) pairs.push_back({x, y, c, m});
      }
    // The present pair is measured against itself, so it pays nothing for movement. It is also
    // added to the node list, which therefore always has at least one entry.
    double own = score_pair(args, scale, chord, al.a0, al.a1, p0, p1, p0, p1, m);
    if (!std::isfinite(own)) own = kUnpricedPair;
    present[i] = {p0, p1, own, m};
    pairs.push_back(present[i]);
    const double w = p1 - p0;
    // One bad position is enough to start the search over the whole line: wrong order or not above
    // the melody, a harsh interval, a rub or low crowding between the voices, or a jump of 12 or
    // more from the previous note. Being off the scale or the chord does not count here; that is
    // tested only in the repair after adoption.
    if (!(m < p0 && p0 < p1) || harsh_within(std::abs(p0 - m), 8) || harsh_within(std::abs(p1 - m), 8) ||
        harsh_within(w, 8) || rub_within(w, 6) || (w <= 3 && std::min(p0, p1) <= 52 && std::max(p0, p1) <= 60) ||
        (i > 0 && (std::abs(p0 - v0[i - 1].pitch) >= 12 || std::abs(p1 - v1[i - 1].pitch) >= 12)))
      troubled = true;
    std::vector<PairCandidate> merged;
    std::map<std::array<double, 2>, std::size_t> where;
    for (const PairCandidate& c : pairs) {
      const auto key = whole(c);
      // NaN has no place in the map's ordering and would break its lookups, so such pairs are kept
      // without merging.
      if (std::isnan(key[0]) || std::isnan(key[1])) {
        merged.push_back(c);
        continue;
      }
      const auto it = where.find(key);
      if (it == where.end()) {
        where.emplace(key, merged.size());
        merged.push_back(c);
      } else if (c.cost < merged[it->second].cost) {
        merged[it->second] = c;
      }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return key_less(a.cost, b.cost); });
    // The present pair can be cut here like any other, which is why `present` holds it separately
    // for the final comparison.
    if (merged.size() > kPairsKept) merged.resize(kPairsKept);
    lists[i] = std::move(merged);
  }
  // No pitch has been written up to this point, so an untroubled line comes out unchanged.
  if (!troubled) return;

  // total[k][e] is the cheapest cost of any path ending in pair e at position k, and back[k][e] is
  // the pair before it on that path, with -1 for none. Position 0 pays only its own node cost.
  std::vector<std::vector<double>> total(n);
  std::vector<std::vector<long>> back(n);
  for (std::size_t k = 0; k < n; ++k) {
    total[k].assign(lists[k].size(), kInf);
    back[k].assign(lists[k].size(), -1);
  }
  for (std::size_t e = 0; e < lists[0].size(); ++e) total[0][e] = lists[0][e].cost;
  for (std::size_t k = 1; k < n; ++k)
    for (std::size_t e = 0; e < lists[k].size(); ++e)
      for (std::size_t p = 0; p < lists[k - 1].size(); ++p) {
        if (!std::isfinite(total[k - 1][p])) continue;
        const double t = total[k - 1][p] + lists[k][e].cost + pair_transition_cost(lists[k - 1][p], lists[k][e]);
        // The strict comparison keeps the first predecessor on a tie, so the result is
        // deterministic.
        if (total[k][e] > t) {
          total[k][e] = t;
          back[k][e] = static_cast<long>(p);
        }
      }
  if (lists[n - 1].empty()) return;
  std::size_t end = 0;
  for (std::size_t e = 1; e < lists[n - 1].size(); ++e)
    if (total[n - 1][e] < total[n - 1][end]) end = e;
  const double best = total[n - 1][end];
  std::vector<std::size_t> path(n);
  std::size_t at = end;
  // Follows the back links from the cheapest end to position 0. A missing link ends the pass
  // before anything is written.
  for (std::size_t k = n; k-- > 0;) {
    path[k] = at;
    if (k == 0) break;
    if (back[k][at] < 0) return;
    at = static_cast<std::size_t>(back[k][at]);
  }
  // Priced with the same node and transition costs as the path, so the two totals are comparable.
  double present_cost = 0;
  for (std::size_t i = 0; i < n; ++i) {
    present_cost += present[i].cost;
    if (i > 0) present_cost += above_pair_transition_cost(present[i - 1], present[i]);
  }
  if (!std::isfinite(best) || !adopts_sequence(present_cost, best)) return;
  for (std::size_t i = 0; i < n; ++i) {
    v0[i].pitch = lists[i][path[i]].lower;
    v1[i].pitch = lists[i][path[i]].upper;
  }

  // Local repair of positions still harsh, off the chord or out of order.
  for (std::size_t i = 0; i < n; ++i) {
    // Works on the adopted pitches, so movement is now counted from them and not from the original
    // voicing. Each position is chosen without regard to its neighbours, which can open new leaps;
    // the leap repair therefore has to come afterwards.
    const double m = melody_at(i), p0 = v0[i].pitch, p1 = v1[i].pitch;
    const auto chord = chord_at(i);
    const double w = std::abs(p1 - p0);
    const bool off_scale = scale && (!contains(*scale, pc(p0)) || !contains(*scale, pc(p1)));
    const bool off_chord = !chord.empty() && (!contains(chord, pc(p0)) || !contains(chord, pc(p1)));
    if (!(p0 >= p1 || off_scale || off_chord || harsh_within(std::abs(p0 - m), 8) ||
          harsh_within(std::abs(p1 - m), 8) || harsh_within(w, 8) || rub_within(w, 6)))
      continue;
    const Allowance al = allowances(args, scale, chord, p0, p1, m, false);
    const auto l0 = build_pair_voice_candidates(args, scale, 0, chord, al.a0, p0, m);
    const auto l1 = build_pair_voice_candidates(args, scale, 1, chord, al.a1, p1, m);
    double best_cost = score_pair(args, scale, chord, al.a0, al.a1, p0, p1, p0, p1, m);
    double bx = p0, by = p1;
    for (const double x : l0)
      for (const double y : l1) {
        const double c = score_pair(args, scale, chord, al.a0, al.a1, x, y, p0, p1, m);
        // If the current pair is forbidden, its cost is infinite and any finite pair wins.
        // Otherwise the small threshold stops rounding differences from causing a change.
        if (std::isfinite(c) && best_cost > c + 1e-6) {
          best_cost = c;
          bx = x;
          by = y;
        }
      }
    if (bx != p0 || by != p1) {
      v0[i].pitch = bx;
      v1[i].pitch = by;
    }
  }

  // Leap repair.
  for (std::size_t j = 1; j < n; ++j) {
    // Runs from left to right, so the previous note already carries its own repair. Position 0 is
    // never moved here, only used as the first reference.
    const double p0 = v0[j].pitch, p1 = v1[j].pitch, q0 = v0[j - 1].pitch, q1 = v1[j - 1].pitch;
    if (!(std::abs(p0 - q0) >= 12 || std::abs(p1 - q1) >= 12)) continue;
    const double m = melody_at(j);
    const auto chord = chord_at(j);
    // The plain form gives leave to cross by the ceiling test alone, without looking for a pair
    // above first, which widens the choice near the ceiling.
    const Allowance al = allowances(args, scale, chord, p0, p1, m, true);
    const auto l0 = build_pair_voice_candidates(args, scale, 0, chord, al.a0, p0, m);
    const auto l1 = build_pair_voice_candidates(args, scale, 1, chord, al.a1, p1, m);
    const PairCandidate prev{q0, q1, 0, melody_at(j - 1)};
    std::optional<PairCandidate> next;
    if (j + 1 < n) next = PairCandidate{v0[j + 1].pitch, v1[j + 1].pitch, 0, melody_at(j + 1)};
    const auto links = [&](double x, double y) {
      const PairCandidate here{x, y, 0, m};
      double c = above_pair_transition_cost(prev, here);
      if (next) c += above_pair_transition_cost(here, *next);
      return c;
    };
    // The total covers the node and the links to both neighbours, so mending one leap is weighed
    // against what it does to the next move.
    double best_total = score_pair(args, scale, chord, al.a0, al.a1, p0, p1, p0, p1, m) + links(p0, p1);
    double bx = p0, by = p1;
    for (const double x : l0) {
      if (!(std::abs(x - q0) < 12)) continue;
      for (const double y : l1) {
        const double c = score_pair(args, scale, chord, al.a0, al.a1, x, y, p0, p1, m);
        if (!std::isfinite(c) || !(std::abs(y - q1) < 12)) continue;
        // Both voices must stay under 12 from both neighbours. With a previous pitch of 77 and a
        // next one of 90, only whole pitches 79 to 88 qualify; if no pair does, the leap stays.
        if (next && !(std::abs(next->lower - x) < 12 && std::abs(next->upper - y) < 12)) continue;
        const double t = c + links(x, y);
        if (best_total > t + 1e-6) {
          best_total = t;
          bx = x;
          by = y;
        }
      }
    }
    if (bx != p0 || by != p1) {
      v0[j].pitch = bx;
      v1[j].pitch = by;
    }
  }

  // The voice nearer to the melody becomes voice 0 on either side.
  for (std::size_t i = 0; i < n; ++i) {
    // This has to be last: score_pair forbids voice 0 above voice 1, and a pair under the melody
    // ends up just that way. Under melody 90, 76/83 becomes 83/76; a pair with the melody between
    // its notes is left as it is.
    const double a = v0[i].pitch, b = v1[i].pitch, m = melody_at(i);
    if ((a < b && b < m) || (m < b && b < a)) std::swap(v0[i].pitch, v1[i].pitch);
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup
