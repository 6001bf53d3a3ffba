/*
 * Re-voices the two voices under the melody in three steps that share one list of positions, each
 * holding the melody pitch, start time and chord facts. Step 1 builds priced pitch pairs for each
 * position and, if some position shows a fault, searches for the cheapest path through them. Step
 * 2 walks the result from left to right and repairs single positions against their neighbours, so
 * it must run after step 1 has written its pitches. The last step only swaps crossed pitches.
 * Costs are sums of charges and rewards, can be negative, and lower is better.
 */
#include "families/quartal/output_adapter_quartal_2v_below_final_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "adapter/output_adapter_range_semantics.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup {

// With a present total of 1000, a best of 952 is adopted and 953 is not. The margin keeps a small
// gain from rewriting the whole sequence.
bool adopts_sequence(double present, double best) { return present - best >= 48; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds the work: 16 candidates per voice give at most 256 pairs for a position, plus the present
// one.
constexpr std::size_t kVoiceCandidates = 16;
// With 80 pairs kept per position, the path search prices at most 6400 transitions between two
// neighbours.
constexpr std::size_t kPairsKept = 80;
// Replaces a price that is not finite, so that the present sequence can still be summed and
// compared.
constexpr double kUnpricedPair = 3200;

bool in_chord(const BelowChordFacts& c, double x) { return contains(c.pcs, pc(x)); }

double min_distance(double d, std::initializer_list<double> targets) { return nearest_distance(d, targets); }

// d is the melody minus the upper voice. Under a high melody a gap of 7 gives -64, while a gap of
// 5 gives 40 + 96 + 260 = 396. Otherwise a gap of 5 or 7 gives -56 and a gap of 8 gives 18 + 42 =
// 60.
double upper_gap_shape(double d, bool high) {
  double cost = 0;
  if (high) {
    cost += 20 * min_distance(d, {7, 8, 9, 12});
    if (d < 6) cost += (6 - d) * 96 + 260;
    if (d > 12) cost += 60 * (d - 12) + 220;
    if (7 <= d && d <= 9) cost -= 64;
    if (d == 12) cost -= 28;
    return cost;
  }
  cost += 18 * min_distance(d, {5, 7});
  if (d < 4) cost += (4 - d) * 36 + 170;
  if (d == 8) cost += 42;
  if (10 <= d && d <= 12) cost += (d - 10) * 44 + 72;
  if (d > 12) cost += (d - 12) * 24 + 180;
  if (d == 5 || d == 7) cost -= 56;
  return cost;
}

// d is the melody minus the lower voice, and x is that voice's own pitch, needed for the charge
// below 33. Being a target does not make a gap cheap: under a high melody 19 costs 40 + 96 - 12 =
// 124, while 12 earns 38.
double lower_gap_shape(double d, double x, bool high) {
  double cost = 0;
  if (high) {
    cost += 9 * min_distance(d, {12, 14, 17, 19});
    if (d < 10) cost += (10 - d) * 42 + 160;
  } else {
    cost += 9 * min_distance(d, {12, 14, 17});
    if (d < 8) cost += (8 - d) * 30 + 120;
  }
  if (d > 17) cost += 20 * (d - 17) + 96;
  if (x < 33) cost += (33 - x) * 10 + 52;
  if (11 <= d && d <= 14) cost -= 26;
  if (high && 12 <= d && d <= 19) cost -= 12;
  return cost;
}

// The tests run from the largest step down, so only one tier applies: a step of 14 costs 260, not
// 260 + 90.
double step_cost(double x) {
  if (x >= 24) return 900;
  if (x >= 19) return 540;
  if (x >= 12) return 260;
  if (x >= 9) return 90;
  return 0;
}

// What stays fixed at one position during the pass. The voices' pitches are left out because steps
// 1 and 2 rewrite them.
struct Position {
  std::size_t index = 0;
  double melody = 0;
  double time = 0;
  BelowChordFacts chord;
};

// Holds the arguments by reference, so it must not outlive the call. An empty scale option
// switches off the scale tests in the filter and in the price.
struct Pass {
  const Quartal2vBelowFinalCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  // Collects pitches near the present one and chord tones near useful gaps, filters them by range,
  // melody and scale, then keeps the best by below_candidate_key. The result is never empty.
  std::vector<double> candidates(std::size_t v, double p0, const Position& at) const {
    const double m = at.melody;
    const bool high = m >= 88;
    const double floor =
        output_adapter_range_semantics::resolve_quartal_below_subgroup_min_pitch(
            std::nullopt, 2, static_cast<double>(v), m, args.harmonyMinPitchBass, args.harmonyMinPitchUpper)
            .first;
    // Without a callback the ceiling is infinite, and only the melody limits the voice from above.
    double ceiling = args.voiceCeilingCallback ? args.voiceCeilingCallback(v, "below") : kInf;
    // Only the upper voice under a melody of 88 or more gets the adapted ceiling, which takes the
    // ordinary one as its default.
    if (high && v == 0 && args.maxPitch) {
      output_adapter_range_semantics::QuartalBelowMaxArgs q;
      if (args.placement) q.placement = std::string(*args.placement);
      q.belowVoiceCount = 2;
      q.belowVoiceIndex = 0;
      q.melodyPitch = m;
      q.defaultMaxPitch = ceiling;
      q.harmonyMaxAboveStrictParallel = *args.maxPitch;
      ceiling = output_adapter_range_semantics::resolve_quartal_adaptive_below_max_pitch(q);
    }
    std::vector<double> list{p0};
    for (const double o : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0,
                           8.0, 9.0, 10.0, 12.0})
      push_unique(list, p0 + o);
    std::vector<double> targets{p0};
    if (v == 0) {
      for (const double t : high ? std::vector<double>{7, 8, 9, 12, 14} : std::vector<double>{3, 5, 7, 9, 12})
        targets.push_back(m - t);
    } else {
      for (const double t : high ? std::vector<double>{12, 14, 17, 19, 21} : std::vector<double>{7, 10, 12, 15, 19})
        targets.push_back(m - t);
    }
    // Puts class q into five octaves around t. For t = 62 and q = 7 the octave is 5, which gives
    // 43, 55, 67, 79 and 91.
    const auto place = [&](double t, double q) {
      const double k = std::floor(t / 12);
      for (double j = -2; j <= 2; ++j) push_unique(list, (k + j) * 12 + q);
    };
    for (const double t : targets)
      for (const double q : at.chord.pcs) place(t, q);
    // The lower voice also gets root and fifth around further gaps, even if the chord's class list
    // lacks them.
    if (v == 1) {
      if (at.chord.root_pc)
        for (const double t : {p0, m - 8, m - 12, m - 15, m - 19}) place(t, *at.chord.root_pc);
      if (at.chord.fifth_pc)
        for (const double t : {p0, m - 7, m - 10, m - 14}) place(t, *at.chord.fifth_pc);
    }
    std::vector<double> kept;
    for (const double p : list) {
      // Written as a negated conjunction so that a NaN pitch or bound fails the test and is
      // dropped.
      if (!(floor <= p && p <= ceiling && p < m)) continue;
      if (scale && !contains(*scale, pc(p))) continue;
      kept.push_back(p);
    }
    // With no pitch left, the present one is returned even though it failed the filter, so callers
    // still have something to pair.
    if (kept.empty()) return {p0};
    if (kept.size() == 1) return kept;
    std::vector<std::pair<double, double>> keyed;
    for (const double p : kept) keyed.emplace_back(below_candidate_key(v, p, p0, m, at.chord), p);
    sort_by_key(keyed);
    // The cut can drop p0 itself. Step 1 therefore adds the present pair to its list separately.
    if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }

  // The reference pitches decide whether movement is charged. Step 1 passes the present pair, so
  // distance from it costs; step 2 passes the candidate itself, so that term is zero.
  double cost(double a, double b, double ra, double rb, const Position& at) const {
    return below_pair_cost(a, b, ra, rb, at.melody, at.chord, scale, at.time);
  }
};

// A position without chord classes does not count as off the chord, although in_chord finds no
// member there.
bool off_chord(const BelowChordFacts& c, double lower) { return !c.pcs.empty() && !in_chord(c, lower); }

}  // namespace

// Ranks one voice's pitch before pairs are formed, so it knows nothing of the other voice. For
// voice 0 with melody 72, an unmoved chord tone 65 gets -56, while moving to chord tone 64 gets
// 1.25 + 60 = 61.25.
double below_candidate_key(std::size_t voice, double x, double p0, double m, const BelowChordFacts& chord) {
  const bool high = m >= 88;
  const double d = m - x;
  if (voice == 0) {
    double key = 1.25 * std::abs(x - p0);
    if (!in_chord(chord, x)) key += 18;
    if (high && harsh_within(d, 12)) key += 1400;
    return key + upper_gap_shape(d, high);
  }
  double key = 0.9 * std::abs(x - p0);
  if (!in_chord(chord, x)) key += 26;
  if (chord.root_pc && chord.fifth_pc) {
    const double q = pc(x);
    if (q == *chord.root_pc || q == *chord.fifth_pc) key += 0;
    else if (q == pc(m)) key += 4;
    else key += 12;
  }
  return key + lower_gap_shape(d, x, high);
}

// Adds charges for each voice against the melody, then for the spread between the voices. Crossed
// or equal pitches are charged heavily but not refused, since the present pair must be priced too.
double below_pair_cost(double a, double b, double ra, double rb, double m, const BelowChordFacts& chord,
                       const std::optional<std::vector<double>>& scale, double t) {
  const bool high = m >= 88;
  const double da = m - a, db = m - b, s = a - b, sc = interval_class(std::abs(s));
  // Marks a pair lying low in pitch, where narrow spreads are charged more.
  const bool low = std::min(a, b) <= 54 && std::max(a, b) <= 62;
  const bool a_in = in_chord(chord, a), b_in = in_chord(chord, b);
  double cost = 0;
  if (a >= m) cost += 2200;
  if (a <= b) cost += 2400;

  const double du = std::abs(m - a);
  cost += 1.25 * std::abs(a - ra);
  if (scale && !contains(*scale, pc(a))) cost += 1600;
  if (!a_in) cost += (5 <= da && da <= 8) ? 68 : 120;
  if (harsh_within(du, 8)) cost += 1200;
  // Adds to the charge above it: a harsh gap within 8 under a high melody can cost 1200 + 1800 =
  // 3000.
  if (high && harsh_within(du, 12)) cost += 1800;
  if (rub_within(du, 5)) cost += 220;
  cost += upper_gap_shape(da, high);

  const double dl = std::abs(m - b);
  // For whole semitones this means a gap of exactly 12. It earns 56, and another 44 when root and
  // fifth are both known.
  const bool doubles_melody = 12 <= db && db <= 17 && pc(b) == pc(m);
  cost += 0.9 * std::abs(b - rb);
  if (scale && !contains(*scale, pc(b))) cost += 1600;
  if (!b_in) cost += (11 <= db && db <= 17) ? 160 : 280;
  if (chord.root_pc && chord.fifth_pc) {
    if (pc(b) == *chord.root_pc) cost -= 34;
    else if (pc(b) == *chord.fifth_pc) cost -= 22;
    else if (!b_in) cost += 96;
    if (doubles_melody) cost -= 44;
  }
  if (harsh_within(dl, 8)) cost += 380;
  if (rub_within(dl, 5)) cost += 90;
  cost += lower_gap_shape(db, b, high);
  if (doubles_melody) cost -= 56;

  if (a == b) cost += 1200;
  if (s <= 2) cost += low ? 2600 : 1200;
  // Stacks on the charge for spreads up to 2. In the low case a spread of 2 costs 2600 + 1100 +
  // 280 = 3980, a spread of 3 costs 1240 and a spread of 4 costs 420.
  if (low && s <= 3) cost += 1100 + 140 * (4 - s);
  else if (low && s <= 4) cost += 420;
  if (s <= 8 && is_harsh_class(sc)) cost += 620;
  if (low && s <= 6 && is_rub_class(sc)) cost += 320;
  if (low && 5 <= s && s <= 10) cost -= 78;
  // Overlaps with the next reward, so a spread of 5 or 7 earns 96 + 64 = 160, and 78 more in the
  // low case.
  if (5 <= s && s <= 10 && (sc == 5 || sc == 7)) cost -= 96;
  if (4 <= s && s <= 10 && (sc == 5 || sc == 7)) cost -= 64;
  if (low && chord.root_pc && pc(b) == *chord.root_pc && 6 <= s && s <= 12) cost -= 28;
  if (pc(a) == pc(b)) cost += s == 12 ? 80 : 160;

  // The remainder of the time modulo 4. At time 6 it is 2 and a pair of chord tones earns 16; at
  // 6.5 it earns nothing.
  const double r = t - 4 * std::trunc(t / 4);
  if (a_in && b_in && (r == 0 || r == 2)) cost -= 16;
  return cost;
}

// Prices the size of both moves and the change of the gaps to the melody. If melody 74 to 72,
// upper 67 to 65 and lower 60 to 58 all fall by 2, the moves cost 4.2, small steps earn 18 and the
// unchanged gaps add 500, giving 486.2.
double below_pair_transition_cost(const BelowPair& p, const BelowPair& q) {
  const double ua = std::abs(q.upper - p.upper), ub = std::abs(q.lower - p.lower);
  double cost = 1.15 * ua + 0.95 * ub + step_cost(ua) + step_cost(ub);
  if (ua >= 12 && ub >= 12) cost += 220;
  const double w = std::abs((q.upper - q.lower) - (p.upper - p.lower));
  if (w >= 10) cost += 120;
  else if (w >= 7) cost += 56;
  if (ua <= 4 && ub <= 4) cost -= 18;
  const double m = q.melody_pitch, mp = p.melody_pitch;
  const double ga = m - q.upper, gpa = mp - p.upper, gb = m - q.lower, gpb = mp - p.lower;
  if (m != mp) {
    if (ga == gpa && gb == gpb) cost += 500;
    if (q.upper == p.upper && std::max(ga, gpa) > 12) cost += 220;
  }
  // Also applies when the melody repeats, so simply holding a pair at gaps 7 and 12 costs 220.
  if (gb == 12 && gpb == 12 && ga == gpa && (ga == 5 || ga == 7)) cost += 220;
  if (std::abs(ga - gpa) <= 3 && std::abs(gb - gpb) <= 5 && !(ga == gpa && gb == gpb)) cost -= 24;
  return cost;
}

void apply_output_adapter_quartal_2v_below_final_cleanup(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                         const Quartal2vBelowFinalCleanupArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "below" ||
      voices.size() != 2 || args.chordStates.empty())
    return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  auto& v0 = voices[0].notes;
  auto& v1 = voices[1].notes;
  // Notes are paired by index, so notes of the longer voice beyond the shorter one's end stay as
  // they are.
  const std::size_t n = std::min(v0.size(), v1.size());
  if (n == 0) return;
  std::vector<Position> at;
  for (std::size_t k = 0; k < n; ++k) {
    // Voice 0's start time sets melody, chord and beat for both voices of the pair.
    const double t = v0[k].start;
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic);
    at.push_back({k, melody_pitch_at(args.melodyNotes, k, t), t, {info.pcs, info.rootPc, info.fifthPc}});
  }

  // Step 1: the cheapest path of pairs when some position shows a fault.
  std::vector<std::vector<BelowPair>> lists(n);
  std::vector<BelowPair> current(n);
  // One fault anywhere is enough to open the path search over all positions, because changing one
  // pair alters the cost of its neighbours.
  bool triggered = false;
  for (std::size_t k = 0; k < n; ++k) {
    const Position& p = at[k];
    const double m = p.melody, h0 = v0[k].pitch, h1 = v1[k].pitch, s = h0 - h1;
    const bool low = std::min(h0, h1) <= 54 && std::max(h0, h1) <= 62;
    double price = pass.cost(h0, h1, h0, h1, p);
    if (!std::isfinite(price)) price = kUnpricedPair;
    current[k] = {h0, h1, price, m};
    if (m - h1 > 20 || m - h0 > 12 || h1 >= h0 || h0 >= m || h1 >= m || harsh_within(std::abs(m - h0), 8) ||
        harsh_within(std::abs(m - h1), 8) || (s <= 8 && is_harsh_class(interval_class(std::abs(s)))) ||
        off_chord(p.chord, h1) || (low && s <= 4) ||
        (k > 0 && (std::abs(h0 - v0[k - 1].pitch) >= 12 || std::abs(h1 - v1[k - 1].pitch) >= 12)))
      triggered = true;
    std::vector<BelowPair> pairs;
    std::map<std::pair<double, double>, std::size_t> where;
    // Keeps one entry per pitch pair, the cheaper one.
    const auto merge = [&](const BelowPair& bp) {
      const auto key = std::make_pair(bp.upper, bp.lower);
      const auto it = where.find(key);
      if (it == where.end()) {
        where.emplace(key, pairs.size());
        pairs.push_back(bp);
      } else if (bp.cost < pairs[it->second].cost) {
        pairs[it->second] = bp;
      }
    };
    // Without chord classes the list holds only the present pair, which pins this position in the
    // path.
    if (!p.chord.pcs.empty()) {
      const auto c0 = pass.candidates(0, h0, p);
      const auto c1 = pass.candidates(1, h1, p);
      for (const double a : c0) {
        if (!(a < m)) continue;
        for (const double b : c1) {
          if (!(b < a)) continue;
          const double c = pass.cost(a, b, h0, h1, p);
          if (std::isfinite(c)) merge({a, b, c, m});
        }
      }
    }
    // NaN would break the ordering of the map's keys, so a pair that is not finite bypasses it.
    // Either way the list has at least one entry.
    if (std::isfinite(current[k].upper) && std::isfinite(current[k].lower)) merge(current[k]);
    else pairs.push_back(current[k]);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& l, const auto& r) { return key_less(l.cost, r.cost); });
    if (pairs.size() > kPairsKept) pairs.resize(kPairsKept);
    lists[k] = std::move(pairs);
  }
  // value holds the cheapest total of a path ending in each pair, and back holds the index of its
  // predecessor in the previous list.
  if (triggered) {
    std::vector<std::vector<double>> value(n);
    std::vector<std::vector<std::size_t>> back(n);
    for (std::size_t k = 0; k < n; ++k) {
      value[k].assign(lists[k].size(), kInf);
      back[k].assign(lists[k].size(), 0);
      for (std::size_t r = 0; r < lists[k].size(); ++r) {
        const BelowPair& rec = lists[k][r];
        if (k == 0) {
          value[k][r] = rec.cost;
          continue;
        }
        for (std::size_t j = 0; j < lists[k - 1].size(); ++j) {
          if (!std::isfinite(value[k - 1][j])) continue;
          const double v = value[k - 1][j] + rec.cost + below_pair_transition_cost(lists[k - 1][j], rec);
          // The strict comparison keeps the earlier, cheaper-sorted predecessor on a tie and lets
          // NaN totals fall through.
          if (v < value[k][r]) {
            value[k][r] = v;
            back[k][r] = j;
          }
        }
      }
    }
    std::size_t end = 0;
    double best = kInf;
    for (std::size_t r = 0; r < value[n - 1].size(); ++r)
      if (value[n - 1][r] < best) {
        best = value[n - 1][r];
        end = r;
      }
    // The present sequence is summed with the same pair and transition prices, so both totals are
    // comparable.
    double present = 0;
    for (std::size_t k = 0; k < n; ++k) {
      present += current[k].cost;
      if (k > 0) present += below_pair_transition_cost(current[k - 1], current[k]);
    }
    if (std::isfinite(best) && !lists[n - 1].empty() && adopts_sequence(present, best)) {
      std::size_t r = end;
      // Walks from the last position to the first. back[k][r] indexes the list of position k - 1,
      // so r must be used for the pitches before it is replaced.
      for (std::size_t k = n; k-- > 0;) {
        v0[k].pitch = lists[k][r].upper;
        v1[k].pitch = lists[k][r].lower;
        r = back[k][r];
      }
    }
  }

  // Step 2: local repair of the positions still at fault.
  for (std::size_t l = 0; l < n; ++l) {
    const Position& p = at[l];
    const double m = p.melody, h0 = v0[l].pitch, h1 = v1[l].pitch, s = h0 - h1;
    const double sc = interval_class(std::abs(s));
    const bool low = std::min(h0, h1) <= 54 && std::max(h0, h1) <= 62;
    const bool off = off_chord(p.chord, h1);
    const bool wide = m - h1 > 20 || m - h0 > 12;
    // A spread of 2 or less also covers crossed and equal voices. In the low case, off-chord or
    // wide pairs are repaired only up to a spread of 6.
    bool repair = s <= 2 || (low && s <= 4);
    if (low) repair = repair || (s <= 6 && (is_rub_class(sc) || off || wide));
    else repair = repair || off || wide;
    if (!repair) continue;
    std::optional<BelowPair> prev, next;
    // The left neighbour already carries its own repair, while the right one still has the pitches
    // from step 1.
    if (l > 0) prev = BelowPair{v0[l - 1].pitch, v1[l - 1].pitch, 0, at[l - 1].melody};
    if (l + 1 < n) next = BelowPair{v0[l + 1].pitch, v1[l + 1].pitch, 0, at[l + 1].melody};
    const auto links = [&](double a, double b) {
      const BelowPair here{a, b, 0, m};
      double c = 0;
      if (prev) c += below_pair_transition_cost(*prev, here);
      if (next) c += below_pair_transition_cost(here, *next);
      return c;
    };
    // The present pair starts with its price plus surcharges for its faults, which makes it easier
    // to beat. An upper gap of 14, for example, adds 220 * 2 = 440.
    double best = pass.cost(h0, h1, h0, h1, p) + links(h0, h1);
    if (s <= 2) best += low ? 2400 : 1600;
    if (s <= 4 && low) best += 1200;
    if (s <= 6 && low && is_rub_class(sc)) best += 760;
    if (m - h0 > 12) best += 220 * (m - h0 - 12);
    if (m - h1 > 20) best += 160 * (m - h1 - 20);
    if (off) {
      best += 320;
      if (p.chord.root_pc && p.chord.fifth_pc && pc(h1) != *p.chord.root_pc && pc(h1) != *p.chord.fifth_pc)
        best += 180;
    }
    std::optional<std::pair<double, double>> chosen;
    const auto c0 = pass.candidates(0, h0, p);
    const auto c1 = pass.candidates(1, h1, p);
    for (const double a : c0) {
      if (!(a < m)) continue;
      for (const double b : c1) {
        if (!(b < a)) continue;
        const double gap = a - b;
        // Replacements must not bring back the narrow spreads that call for a repair.
        if (gap <= 2) continue;
        if (std::min(a, b) <= 54 && std::max(a, b) <= 62 && (gap <= 4 || (gap <= 6 && is_rub_class(interval_class(gap)))))
          continue;
        const double score = pass.cost(a, b, a, b, p) + links(a, b);
        // The small margin stops rounding noise from replacing a pair of equal price. If nothing
        // wins, the pair stays.
        if (best > score + 1e-6) {
          best = score;
          chosen = std::make_pair(a, b);
        }
      }
    }
    if (chosen) {
      v0[l].pitch = chosen->first;
      v1[l].pitch = chosen->second;
    }
  }

  // Step 3: the higher pitch in voice 0.
  for (std::size_t k = 0; k < n; ++k)
    if (v1[k].pitch > v0[k].pitch) std::swap(v0[k].pitch, v1[k].pitch);
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup
