/*
 * Re-chooses the pitches of two upper voices and a bass around a melody and writes them back into
 * the voices in place. The entry function checks that the shape applies and fills one cost
 * context. A whole-piece stage then lists candidate stacks per position and lets an optimizer pick
 * the path. Three left-to-right repairs follow, for crossings, octave leaps and repeated notes,
 * and they must run in that order because each reads the pitches the earlier ones wrote. The
 * stages share one stack cost, one movement cost and one candidate builder, and each writes after
 * its own acceptance test has passed.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "request/vl1_voicing.hpp"
#include "request/work_count.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family {

namespace {

using output_adapter_basic_triads_3v_above_shared::AboveStackLookups;
using output_adapter_basic_triads_3v_above_shared::bass_floor;
using output_adapter_basic_triads_3v_above_shared::weigh_stacks;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;
using Args = BasicTriads3vAboveRedistributedFinalizationArgs;

constexpr double kInf = std::numeric_limits<double>::infinity();
// How many transitions between neighbouring stacks the sequence optimizer
// weighs in the time of one stack.
constexpr std::size_t kPairsPerStack = 8;
constexpr double kBassTargets[] = {5, 7, 9, 12, 15};
// Zero is left out because the candidate pool already starts from the current pitch. Repairs that
// want the neighbour's own pitch add it themselves.
constexpr double kOffsets[] = {-24, -19, -17, -15, -12, -10, -9, -7, -5, -4, -3, -2, -1,
                               1,   2,   3,   4,   5,   7,   9,  10, 12, 15, 17, 19, 24};
constexpr double kNearOffsets[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

// The tables are static, so the returned span stays valid after the call. The flag matters for
// role 0 alone: a voice that may stand below the melody loses the gap of 3 from its preferred
// distances.
std::span<const double> gap_table(int role, bool w) {
  static constexpr double kUpper[] = {7, 9, 12, 15, 19};
  static constexpr double kLowW[] = {4, 5, 7, 9, 12};
  static constexpr double kLow[] = {3, 4, 5, 7, 9, 12};
  if (role == 2) return kBassTargets;
  if (role == 1) return kUpper;
  return w ? std::span<const double>(kLowW) : std::span<const double>(kLow);
}

// The limit of 8 keeps this to close clashes: 60 against 61 or 66 is harsh, while 60 against 73 is
// not, although 13 also leaves remainder 1.
bool harsh(double x, double y) {
  const double d = std::fabs(x - y);
  const double k = jsmath::js_rem12(d);
  return d <= 8 && (k == 1 || k == 6 || k == 11);
}

// With a distance of at most 3, the lower pitch decides: 50 and 53 are too close, while 53 and 55
// pass because 53 is above 52.
bool low_close(double x, double y) {
  return std::fabs(x - y) <= 3 && std::min(x, y) <= 52 && std::max(x, y) <= 60;
}

}  // namespace

// Faults are judged relative to the reference, so a stack compared with itself is not refused, and
// a fault that is already there does not block a repair. Harsh pairs are compared slot by slot: a
// clash between voice 0 and the melody in the reference does not excuse one between voice 1 and
// the melody.
bool refuse(const Stack& c, const Stack& r, double m) {
  const auto pairs = [&](const Stack& s, std::size_t i) -> std::pair<double, double> {
    switch (i) {
      case 0: return {s[0], m};
      case 1: return {s[1], m};
      case 2: return {s[2], m};
      case 3: return {s[0], s[1]};
      default: return {s[1], s[2]};
    }
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const auto [a, b] = pairs(c, i);
    const auto [x, y] = pairs(r, i);
    if (harsh(a, b) && !harsh(x, y)) return true;
  }
  // Unlike the harsh test, this one is not tied to a slot: a low close pair anywhere in the
  // reference permits one elsewhere in the candidate.
  const auto any_close = [](const Stack& s) {
    return low_close(s[0], s[1]) || low_close(s[1], s[2]) || low_close(s[0], s[2]);
  };
  if (any_close(c) && !any_close(r)) return true;
  return c[1] - c[0] > 12 && r[1] - r[0] <= 12;
}

// The steps between bands are deliberately steep in effect: 8 semitones cost 6.8, 9 cost 106, and
// 12 cost 574 for an upper voice or 814 for the bass. Searches therefore accept several small
// moves before one wide one.
double leap_price(double l, bool bass) {
  if (l < 9) return 0.85 * l;
  if (l < 12) return 90 + 16 * (l - 8);
  if (l < 24) return (bass ? 760 : 520) + 54 * (l - 11);
  return (bass ? 1250 : 980) + 72 * (l - 23);
}

double trans(const Stack& p, const Stack& s, double mp, double m) {
  double c = 0;
  int big = 0;
  for (std::size_t j = 0; j < 3; ++j) {
    const double l = std::fabs(s[j] - p[j]);
    c += leap_price(l, j == 2);
    if (l >= 12) ++big;
  }
  // Wide leaps in several voices at once cost extra on top of their own prices: two add 320, three
  // add 320 + 180 + 260 = 760.
  if (big >= 2) c += 320 + 180 * (big - 2) + (big == 3 ? 260 : 0);
  // These three lines measure how far a voice's distance to the melody changes, not the voice's
  // own motion. A held voice under a melody that jumps 12 has no leap price but still pays here.
  if (std::fabs((s[0] - m) - (p[0] - mp)) >= 12) c += 120;
  if (std::fabs((s[1] - m) - (p[1] - mp)) >= 12) c += 140;
  if (std::fabs((m - s[2]) - (mp - p[2])) >= 12) c += 140;
  return c;
}

// The reference stack pulls the result towards itself at 1.1 per semitone and is also handed to
// the sophistication term. The charges are additive, so their relative sizes set the priorities:
// pitches outside the chord or close to the melody cost thousands, spacing preferences tens or
// hundreds.
double redistributed_cost(const Stack& s, const Stack& r, std::span<const double> chord, const Flags& flags, double m,
                          const CostContext& ctx) {
  const double mpc = pitch_class(m);
  // A melody note outside the chord changes the weights further down: a missing chord tone costs
  // 320 instead of 180, and upper voices close to the melody cost far more.
  const bool mnc = !contains(chord, mpc);
  const std::vector<double> chord_list(chord.begin(), chord.end());
  const auto covered = vl1_voicing::with_melody_coverage(
      ctx.melodyCoverage, {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])}, chord_list, mpc);
  double c = 0;
  for (const double t : chord)
    if (!contains(covered, t)) c += mnc ? 320 : 180;
  for (std::size_t j = 0; j < 3; ++j) {
    const double v = s[j];
    const double a = std::fabs(v - m);
    const double e = jsmath::js_rem12(a);
    c += 1.1 * std::fabs(v - r[j]);
    if (!ctx.scale.empty() && !contains(ctx.scale, pitch_class(v))) c += 1400;
    if (!contains(chord, pitch_class(v))) c += j < 2 ? 2200 : 1600;
    // The bass uses the signed distance below the melody, so standing above it gives a negative d
    // and pays the 2400 as well as a growing shortfall. At d = 3 the shortfall is 900 + 160 * 2 =
    // 1220; at d = 17 the excess is 320 + 64 * 2 = 448.
    if (j == 2) {
      const double d = m - v;
      if (!(v < m)) c += 2400;
      c += 16 * nearest_distance(d, kBassTargets);
      if (d < 5) c += 900 + 160 * (5 - d);
      if (d > 15) c += 320 + 64 * (d - 15);
      if (m <= 54 && d <= 3) c += 760;
      if (e == 1 || e == 11) c += v <= 52 ? 3200 : 2400;
      else if (e == 6) c += a > 12 ? 180 : v <= 52 ? 920 : 560;
      if (a <= 6 && (e == 1 || e == 11 || e == 2 || e == 10)) c += v <= 50 ? 260 : 110;
      if (v < bass_floor(m, ctx.harmonyMinPitchBass)) c += 700;
      // The bass is finished here; the remaining charges in the loop are meant for the two upper
      // voices.
      continue;
    }
    const bool w = flags[j];
    // The gap is taken as an absolute distance, so one table serves a voice above the melody and a
    // flagged voice below it.
    c += 12 * nearest_distance(a, gap_table(static_cast<int>(j), w));
    if (!w) {
      if (v <= m) c += 1800;
    } else {
      if (v > m && v - m < 3) c += 640;
      // A flagged voice may go below the melody at a price. Voice 1 pays from the first semitone,
      // 520 + 48 * 4 = 712 at four below, while voice 0 pays for depth only beyond 9, for example
      // 240 + 46 * 2 = 332 at eleven below.
      if (v <= m) {
        const double d = m - v;
        c += d < 3 ? 420 : d < 5 ? 180 : 0;
        if (j == 1) c += 48 * d + 520;
        else if (d > 9) c += 46 * (d - 9) + 240;
      }
    }
    // The closeness tiers overlap and add up. Voice 0 two semitones from a melody note outside the
    // chord pays 7200 here, then 900 and 280 from the next two tests.
    if (a <= 2) c += mnc ? (j == 0 ? 7200 : 6600) : (j == 0 ? 3200 : 2600);
    if (mnc) {
      if (a <= 3) c += j == 0 ? 900 : 780;
      if (a <= 5) c += j == 0 ? 280 : 200;
    }
    if (e == 1 || e == 6 || e == 11) c += a <= 12 ? 980 : 260;
    if (a <= 6 && (e == 1 || e == 11 || e == 2 || e == 10)) c += 260;
    // High upper voices are discouraged unless the melody itself is above 88. A voice at 82 pays
    // 40 + 16 * 3 = 88.
    if (m <= 88 && v >= 79) c += 40 + 16 * (v - 79);
  }
  // The tests overlap, so one interval can be charged several times: the upper pair a semitone
  // apart pays 1100 + 280, plus 620 when it is also low. Pairs with the bass use the lighter
  // rates.
  const auto pair = [&](double x, double y, bool upper) {
    const double h = std::fabs(x - y);
    const double k = jsmath::js_rem12(h);
    double p = 0;
    if (x == y) p += upper ? 900 : 360;
    if (h <= 8 && (k == 1 || k == 6 || k == 11)) p += upper ? 1100 : 280;
    if (h <= 6 && (k == 1 || k == 2 || k == 10 || k == 11)) p += upper ? 280 : 120;
    if (low_close(x, y)) p += upper ? 620 : 340;
    return p;
  };
  c += pair(s[0], s[1], true) + pair(s[0], s[2], false) + pair(s[1], s[2], false);
  c += output_adapter_basic_triads_3v_above_shared::upper_pair_order_cost(s[0], s[1]);
  const double top = std::max(s[0], s[1]);
  const double d0 = std::fabs(s[0] - m);
  const double d1 = std::fabs(s[1] - m);
  // The difference is signed, so voice 0 standing below the melody is caught too, even where its
  // flag permits it. The 1500 for both upper voices crowding a melody note outside the chord
  // applies in either branch, giving 5700 in the first.
  if (s[0] - m <= 2) {
    c += mnc ? 4200 + (d0 <= 5 && d1 <= 5 ? 1500 : 0) : 1800;
  } else if (mnc && d0 <= 5 && d1 <= 5) {
    c += 1500;
  }
  // The nearer upper voice decides whether the stack has drifted from the melody: with distances
  // 12 and 16, g is 12 and the charge is 260 + 42 * 3 = 386.
  const double g = std::min(d0, d1);
  if (g > 9) c += 260 + 42 * (g - 9);
  if (top <= m) c += 620 + 44 * (m - top);
  c += output_adapter_basic_triads_3v_above_shared::open_stack_sophistication(s, chord, std::span<const double>(r), m);
  return c;
}

// Gathers a wide pool, filters it by range, side and scale, then ranks what is left. The result
// holds one to ten pitches: if nothing passes, the current pitch comes back even when it is
// inadmissible, so callers must repeat their own side checks.
std::vector<double> redistributed_candidates(int role, std::span<const double> chord, double cur, double m,
                                             std::optional<double> ref, bool w, const CostContext& ctx) {
  const auto table = gap_table(role, w);
  std::vector<double> pool{cur};
  for (const double o : kOffsets) add_unique(pool, cur + o);
  if (ref)
    for (const double o : kOffsets) add_unique(pool, *ref + o);
  // Pitches at the preferred distances from the melody go in regardless of where the voice stands
  // now. A flagged upper voice gets them on both sides.
  for (const double t : table) {
    if (role == 2) {
      add_unique(pool, m - t);
    } else {
      add_unique(pool, m + t);
      if (w) add_unique(pool, m - t);
    }
  }
  if (!chord.empty()) {
    std::vector<double> anchors;
    if (role == 2) anchors = {cur, m - 5, m - 7, m - 9, m - 12, m - 15};
    else if (w) anchors = {cur, m + 3, m + 5, m + 7, m - 3, m - 5, m - 8, m - 12};
    else anchors = {cur, m + 3, m + 5, m + 7, m + 9, m + 12};
    // Chord tones are placed in octaves around each anchor. Anchor 67 gives b = 5, and in octave 5
    // the chord class 4 becomes pitch 64.
    for (const double a : anchors) {
      const double b = std::floor(a / 12);
      for (const double c : chord)
        for (const double o : pitch_arithmetic::octave_indices(b, 2)) add_unique(pool, o * 12 + c);
    }
  }
  std::vector<double> kept;
  for (const double x : pool)
    if (admissible(role, x, m, w, ctx)) kept.push_back(x);
  // Lower keys come first: distance from the current pitch, a quarter of the distance from the
  // neighbour, the spacing misfit, and 35 or 45 for a pitch outside the chord. This is a cheap
  // preselection; the full stack cost is applied later by the callers.
  const auto key = [&](double x) {
    double f = 0;
    double pen = 0;
    const bool tone = contains(chord, pitch_class(x));
    if (role == 2) {
      const double d = m - x;
      // The first term grows once the bass is less than 5 below the melody: at 3 below it adds 26
      // * 2 = 52. At 17 below, the last term adds 42 * 2 + 220 = 304.
      f = 26 * std::max(0.0, x - m + 5) + 10 * nearest_distance(d, kBassTargets) + (d <= 3 && m <= 54 ? 180 : 0) +
          (d > 15 ? 42 * (d - 15) + 220 : 0);
      pen = tone ? 0 : 35;
    } else {
      const double a = std::fabs(x - m);
      f = 8 * nearest_distance(a, table) + (w && x < m && m - x < 3 ? 150 : 0) + (w && x > m && x - m < 3 ? 90 : 0);
      pen = tone ? 0 : 45;
    }
    return std::fabs(x - cur) + (ref ? 0.25 * std::fabs(x - *ref) : 0) + f + pen;
  };
  tsr::stable_sort_by_key_nan_last(kept, key);
  // The cut comes before the bass filter, so a bass list can end up shorter than ten; pitches cut
  // here are not brought back to refill it.
  if (kept.size() > 10) kept.resize(10);
  if (role == 2) keep_near_bass(kept, m);
  if (kept.empty()) kept.push_back(cur);
  return kept;
}

bool admissible(int role, double x, double m, bool w, const CostContext& ctx) {
  double lo = 0;
  double hi = 0;
  if (role == 2) {
    lo = bass_floor(m, ctx.harmonyMinPitchBass);
    hi = ctx.bassCeiling;
  } else {
    // An upper voice takes the bass minimum when its index is the one named as the bass voice in
    // the arguments; otherwise it takes the upper minimum.
    lo = static_cast<double>(role) == ctx.bassVoiceIdx ? ctx.harmonyMinPitchBass : ctx.harmonyMinPitchUpper;
    hi = ctx.aboveCeiling;
  }
  // Written as a negated conjunction so that a NaN pitch fails it.
  if (!(lo <= x && x <= hi)) return false;
  // The bass must be strictly below the melody whatever the flag says. An unflagged upper voice
  // must be strictly above, and a flagged one may be on either side but not on the melody itself.
  const bool side = role == 2 ? x < m : w ? x != m : x > m;
  return side && (ctx.scale.empty() || contains(ctx.scale, pitch_class(x)));
}

// There is no check that a pitch is below the melody; both callers filter with admissible first.
// When every bass is further than 15 down, the list stays as it was, so the filter cannot empty
// it.
void keep_near_bass(std::vector<double>& list, double m) {
  std::vector<double> near;
  for (const double x : list)
    if (m - x <= 15) near.push_back(x);
  if (!near.empty()) list = std::move(near);
}

// Looks at the six pairs among melody and voices. A pair counts when both lines move the same way
// and the distance modulo 12 is 0 both times or 7 both times. Melody 60 to 62 over bass 53 to 55
// counts as one; a held line excludes its pairs, and an octave closing to a unison still counts.
int parallel_perfects(const Stack& p, const Stack& s, double mp, double ms) {
  const std::array<double, 4> a{mp, p[0], p[1], p[2]};
  const std::array<double, 4> b{ms, s[0], s[1], s[2]};
  int count = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) {
      const double di = b[i] - a[i];
      const double dj = b[j] - a[j];
      if (!((di > 0 && dj > 0) || (di < 0 && dj < 0))) continue;
      const double before = jsmath::js_rem12(std::fabs(a[i] - a[j]));
      const double after = jsmath::js_rem12(std::fabs(b[i] - b[j]));
      if ((before == 0 || before == 7) && after == before) ++count;
    }
  }
  return count;
}

namespace {

// One pass call: the lookups, the cost context and the stack accessors.
struct Pass {
  const Args& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  // Held by reference, like the voices, so a Pass must not outlive the call that built it.
  const AboveStackLookups& lookups;
  CostContext ctx;
  std::size_t n = 0;

  // Voice 0 supplies the timing for the whole stack; the other two voices are matched to it by
  // note index.
  double start(std::size_t j) const { return voices[0].notes[j].start; }
  double melody(std::size_t j) const { return lookups.melody_at(j, start(j)); }
  // An empty result means no triad was found at this start, and the stages leave such a position
  // alone.
  std::vector<double> chord(std::size_t j) const {
    const auto t = lookups.triad_at(start(j));
    if (!t) return {};
    return {t->begin(), t->end()};
  }
  Stack stack(std::size_t j) const {
    return {voices[0].notes[j].pitch, voices[1].notes[j].pitch, voices[2].notes[j].pitch};
  }
  // The crossing repair passes a count of 2 to rewrite the upper pair and leave the bass
  // untouched.
  void write(std::size_t j, const Stack& s, std::size_t count = 3) {
    for (std::size_t v = 0; v < count; ++v) voices[v].notes[j].pitch = s[v];
  }
  double cost(const Stack& s, const Stack& r, std::span<const double> chord, const Flags& f, double m) const {
    return redistributed_cost(s, r, chord, f, m, ctx);
  }
  std::vector<double> build(int role, std::span<const double> chord, double cur, double m, std::optional<double> ref,
                            bool w) const {
    return redistributed_candidates(role, chord, cur, m, ref, w, ctx);
  }
};

// Turns NaN and either infinity into plus infinity, so a later isfinite test drops the stack
// instead of comparing with NaN.
double finite_or_inf(double x) { return std::isfinite(x) ? x : kInf; }

// One position of the sequence stage.
struct SeqState {
  std::vector<double> chord;
  std::vector<Stack> stacks;
  // Positions without a chord get no state, so the place in the state list can differ from the
  // note index kept here.
  std::size_t index = 0;
  double m = 0;
  Stack cur{};
  Flags flags{};
};

// Re-chooses one stack per position over the whole piece.
void sequence_stage(Pass& pass) {
  // Nothing is written until the optimizer's path has been accepted, so each early return leaves
  // the voices as they were.
  std::vector<SeqState> states;
  std::optional<Stack> previous;
  for (std::size_t j = 0; j < pass.n; ++j) {
    SeqState st;
    st.chord = pass.chord(j);
    if (st.chord.empty()) continue;
    st.index = j;
    st.cur = pass.stack(j);
    st.m = pass.melody(j);
    const double m = st.m;
    const Stack& c = st.cur;
    st.flags = {pass.lookups.below_allowed(c[0], m), pass.lookups.below_allowed(c[1], m), false};
    const bool misplaced = (m >= c[0] || m >= c[1]) && pass.lookups.room(m);
    // The current stack is priced against itself, which makes the displacement term zero and
    // leaves its own faults.
    const double c0 = pass.cost(c, c, st.chord, st.flags, m);
    bool leap = false;
    if (previous)
      for (std::size_t v = 0; v < 3; ++v) leap = leap || std::fabs(c[v] - (*previous)[v]) >= 12;
    // A stack with no fault and no octave leap from its predecessor is offered as the single
    // choice. That fixes it in place and keeps the search small.
    if (!(misplaced || c0 >= 900 || c[0] >= c[1] || c[2] >= m || leap)) {
      st.stacks.push_back(c);
    } else {
      const auto ref = [&](std::size_t v) { return previous ? std::optional<double>((*previous)[v]) : std::nullopt; };
      const auto l0 = pass.build(0, st.chord, c[0], m, ref(0), st.flags[0]);
      const auto l1 = pass.build(1, st.chord, c[1], m, ref(1), st.flags[1]);
      const auto l2 = pass.build(2, st.chord, c[2], m, ref(2), false);
      // With at most ten pitches per voice this asks for at most 1000 stacks. A refusal abandons
      // the whole stage, not just this position.
      if (!weigh_stacks(l0.size() * l1.size() * l2.size())) return;
      std::vector<std::pair<Stack, double>> scored;
      // Entered first, the current stack stays ahead of others with the same cost under the stable
      // sort.
      const bool kept_current = std::isfinite(c0);
      if (kept_current) scored.push_back({c, c0});
      // The three lists hold distinct pitches, so only the current stack can
      // come up twice.
      for (const double a : l0) {
        // The side of the melody is tested again because the builder can fall back to an
        // inadmissible current pitch. The test on b also keeps voice 1 strictly above voice 0.
        if (a == m || (a <= m && !st.flags[0])) continue;
        for (const double b : l1) {
          if (b <= a || b == m || (b <= m && !st.flags[1])) continue;
          for (const double d : l2) {
            if (d >= m) continue;
            const Stack s{a, b, d};
            if (kept_current && s == c) continue;
            const double sc = pass.cost(s, c, st.chord, st.flags, m);
            if (std::isfinite(sc)) scored.push_back({s, sc});
          }
        }
      }
      tsr::stable_sort_by_key_nan_last(scored, [](const auto& e) { return e.second; });
      // Eighteen stacks per position bound the optimizer to 18 * 18 = 324 transitions between two
      // neighbours.
      if (scored.size() > 18) scored.resize(18);
      for (const auto& e : scored) st.stacks.push_back(e.first);
    }
    // Leaps are judged against the original neighbour, since no new stack has been chosen yet.
    previous = st.cur;
    states.push_back(std::move(st));
  }
  if (states.empty()) return;
  std::vector<std::vector<double>> candidates;
  for (const auto& st : states) {
    std::vector<double> idx;
    for (std::size_t i = 0; i < st.stacks.size(); ++i) idx.push_back(static_cast<double>(i));
    candidates.push_back(std::move(idx));
  }
  // The optimizer weighs every pair of neighbouring candidates.
  std::size_t pairs = 0;
  // Transitions are cheaper than stacks, so 324 of them are charged as 324 / 8 = 40 in whole
  // numbers.
  for (std::size_t i = 1; i < states.size(); ++i) pairs += states[i - 1].stacks.size() * states[i].stacks.size();
  if (!weigh_stacks(pairs / kPairsPerStack)) return;
  // NaN marks the position's own stack, which pick maps back to cur. The starting sequence can
  // thus be priced even where its stack did not survive among the candidates.
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto pick = [&](std::size_t pos, double v) -> const Stack& {
    return std::isnan(v) ? states[pos].cur : states[pos].stacks[static_cast<std::size_t>(v)];
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, current,
      [&](std::size_t pos, double v) {
        const auto& st = states[pos];
        return pass.cost(pick(pos, v), st.cur, st.chord, st.flags, st.m);
      },
      [&](std::size_t prev, std::size_t pos, double pv, double v) {
        // Neighbours here are consecutive states; where positions without a chord were skipped,
        // the movement is priced across the gap.
        return trans(pick(prev, pv), pick(pos, v), states[prev].m, states[pos].m);
      });
  if (!result.bestPath || !sequence_path_accepts(result.improvement)) return;
  for (std::size_t i = 0; i < states.size(); ++i)
    pass.write(states[i].index, states[i].stacks[static_cast<std::size_t>((*result.bestPath)[i])]);
}

// Re-voices the upper pair one position back where it jumps an octave from at-or-below the melody to above it.
void crossing_repair(Pass& pass, std::size_t j) {
  // The leap is removed by moving the stack at j - 1 towards the one at j, which stays fixed. For
  // melody 60 to 62 and voice 0 going 57 to 69, lifting 57 to 64 cuts the leap from 12 to 5.
  const Stack p = pass.stack(j - 1);
  const Stack c = pass.stack(j);
  const double mp = pass.melody(j - 1);
  const double m = pass.melody(j);
  if (!(std::fabs(m - mp) <= 3)) return;
  const bool x0 = std::fabs(c[0] - p[0]) >= 12 && c[0] > m && p[0] <= mp;
  const bool x1 = std::fabs(c[1] - p[1]) >= 12 && c[1] > m && p[1] <= mp;
  if (!x0 && !x1) return;
  const auto chord = pass.chord(j - 1);
  if (chord.empty()) return;
  const auto& lk = pass.lookups;
  // A voice already at or below the melody is flagged even where the lookup would not allow it, so
  // the builder can still offer pitches around its present place.
  const Flags flags{lk.below_allowed(p[0], mp) || p[0] <= mp, lk.below_allowed(p[1], mp) || p[1] <= mp, false};
  std::optional<Stack> q;
  double mq = 0;
  // The stack before the one being changed is priced too, if there is one, so that a repair does
  // not simply push the leap one step back.
  if (j >= 2) {
    q = pass.stack(j - 2);
    mq = pass.melody(j - 2);
  }
  const auto widen = [&](std::size_t v) {
    std::vector<double> list = pass.build(static_cast<int>(v), chord, p[v], mp, c[v], flags[v]);
    std::vector<double> anchors{c[v], p[v]};
    if (q) anchors.push_back((*q)[v]);
    for (const double a : anchors) {
      add_unique(list, a);
      for (const double o : kNearOffsets) add_unique(list, a + o);
    }
    std::vector<double> kept;
    for (const double x : list)
      if ((flags[v] ? x != mp : x > mp) && (pass.ctx.scale.empty() || contains(pass.ctx.scale, pitch_class(x))))
        kept.push_back(x);
    // Closeness to the following pitch decides what survives the cut, since shortening that move
    // is the purpose of the repair.
    tsr::stable_sort_by_key_nan_last(kept, [&](double y) { return std::fabs(y - c[v]); });
    if (kept.size() > 18) kept.resize(18);
    return kept;
  };
  const auto l0 = widen(0);
  const auto l1 = widen(1);
  if (l0.empty() || l1.empty()) return;
  if (!weigh_stacks(l0.size() * l1.size())) return;
  const auto score = [&](const Stack& s) {
    // The move into j weighs 1.9 and the move from j - 2 weighs 0.9, so easing the crossing counts
    // more than a smooth arrival.
    double v = finite_or_inf(pass.cost(s, p, chord, flags, mp)) + 1.9 * trans(s, c, mp, m);
    if (q) v += 0.9 * trans(*q, s, mq, mp);
    return v;
  };
  const double b = score(p);
  if (!std::isfinite(b)) return;
  const int k0 = (std::fabs(c[0] - p[0]) >= 12 ? 1 : 0) + (std::fabs(c[1] - p[1]) >= 12 ? 1 : 0);
  const double m0 = std::max(std::fabs(c[0] - p[0]), std::fabs(c[1] - p[1]));
  Stack best = p;
  int best_k = k0;
  double best_m = m0;
  double best_score = b;
  for (const double a : l0) {
    // A voice that made the crossing must end up less than an octave from its next pitch; the
    // other voice is merely kept from raising the leap count.
    if (x0 && !(std::fabs(c[0] - a) < 12)) continue;
    for (const double bb : l1) {
      if (!(bb > a)) continue;
      if (x1 && !(std::fabs(c[1] - bb) < 12)) continue;
      const Stack s{a, bb, p[2]};
      if (refuse(s, p, mp)) continue;
      const int k = (std::fabs(c[0] - a) >= 12 ? 1 : 0) + (std::fabs(c[1] - bb) >= 12 ? 1 : 0);
      const double g = std::max(std::fabs(c[0] - a), std::fabs(c[1] - bb));
      if (k > k0) continue;
      const double sc = score(s);
      if (!std::isfinite(sc)) continue;
      // Candidates are ranked by octave leaps, then by the largest leap, then by score. The small
      // margin stops rounding noise from replacing an equal score.
      if (k < best_k || (k == best_k && g < best_m) || (k == best_k && g == best_m && sc + 1e-6 < best_score)) {
        best = s;
        best_k = k;
        best_m = g;
        best_score = sc;
      }
    }
  }
  // Fewer leaps are required but not sufficient: the score must also improve by the accepted
  // margin. The bass was held throughout, so two voices are written.
  if (best != p && best_k < k0 && std::isfinite(best_score) && crossing_repair_accepts(b, best_score))
    pass.write(j - 1, best, 2);
}

// The neighbour stack after position j, when there is one.
struct Next {
  std::optional<Stack> stack;
  double m = 0;
};

Next next_of(const Pass& pass, std::size_t j) {
  if (j + 1 >= pass.n) return {};
  return {pass.stack(j + 1), pass.melody(j + 1)};
}

// Re-voices a whole stack where a voice leaps an octave or more into it.
void leap_repair(Pass& pass, std::size_t j) {
  // Here the stack at j changes and its predecessor stays. Moving left to right, p already carries
  // the repair made one step earlier.
  const Stack c = pass.stack(j);
  const Stack p = pass.stack(j - 1);
  const double m = pass.melody(j);
  const double mp = pass.melody(j - 1);
  const auto chord = pass.chord(j);
  if (chord.empty()) return;
  std::array<double, 3> l{};
  for (std::size_t r = 0; r < 3; ++r) l[r] = std::fabs(c[r] - p[r]);
  // Yields the number of leaps of 12 or more, the largest leap and the number of exact octaves.
  // Leaps of 12, 3 and 14 give (2, 14, 1).
  const auto count = [](const std::array<double, 3>& ls) {
    int k = 0;
    int e = 0;
    for (const double x : ls) {
      k += x >= 12 ? 1 : 0;
      e += x == 12 ? 1 : 0;
    }
    return std::make_tuple(k, *std::max_element(ls.begin(), ls.end()), e);
  };
  const auto [k0, m0, e0] = count(l);
  if (k0 == 0) return;
  const auto& lk = pass.lookups;
  const Flags flags{lk.below_allowed(c[0], m), lk.below_allowed(c[1], m), false};
  const Next nx = next_of(pass, j);
  std::array<std::vector<double>, 3> lists;
  for (std::size_t r = 0; r < 3; ++r) {
    const int role = static_cast<int>(r);
    std::vector<double> list = pass.build(role, chord, c[r], m, p[r], flags[r]);
    // Pitches around both neighbours are added because the builder ranks mainly by closeness to
    // the current pitch, which is the one that causes the leap.
    add_unique(list, p[r]);
    if (nx.stack) add_unique(list, (*nx.stack)[r]);
    for (const double o : kNearOffsets) {
      add_unique(list, p[r] + o);
      if (nx.stack) add_unique(list, (*nx.stack)[r] + o);
    }
    std::vector<double> anchors{p[r]};
    if (nx.stack) anchors.push_back((*nx.stack)[r]);
    for (const double a : anchors) {
      const double b = std::floor(a / 12);
      for (const double pc : chord)
        for (const double o : pitch_arithmetic::octave_indices(b, 2)) add_unique(list, o * 12 + pc);
    }
    std::vector<double> kept;
    for (const double x : list)
      if (admissible(role, x, m, flags[r], pass.ctx)) kept.push_back(x);
    const auto key = [&](double x) {
      const bool bass = r == 2;
      // The move from the previous stack weighs more than the move into the next one, and exact
      // octaves cost extra on either side.
      double v = std::fabs(x - c[r]) + 0.4 * leap_price(std::fabs(x - p[r]), bass);
      if (nx.stack) v += 0.22 * leap_price(std::fabs((*nx.stack)[r] - x), bass);
      if (std::fabs(x - p[r]) == 12) v += 120;
      if (nx.stack && std::fabs((*nx.stack)[r] - x) == 12) v += 80;
      return v;
    };
    tsr::stable_sort_by_key_nan_last(kept, key);
    if (kept.size() > 12) kept.resize(12);
    if (r == 2) keep_near_bass(kept, m);
    // Falling back to the current pitch keeps the three-way search from being empty because of one
    // voice. With twelve pitches per voice it covers at most 1728 stacks.
    if (kept.empty()) kept.push_back(c[r]);
    lists[r] = std::move(kept);
  }
  const auto score = [&](const Stack& s) {
    const double base = finite_or_inf(pass.cost(s, c, chord, flags, m));
    double h = 0.72 * base + 2.35 * trans(p, s, mp, m);
    if (nx.stack) h += 0.58 * trans(s, *nx.stack, m, nx.m);
    for (std::size_t r = 0; r < 3; ++r) {
      const double lr = std::fabs(s[r] - p[r]);
      // These charges come on top of those inside trans. An exact octave in voice 0 adds 420 + 130
      // + 140 = 690.
      if (lr >= 12) h += 420;
      if (lr == 12) h += 130;
    }
    if (std::fabs(s[0] - p[0]) >= 12) h += 140;
    if (std::fabs(s[1] - p[1]) >= 12) h += 90;
    return h;
  };
  if (!weigh_stacks(lists[0].size() * lists[1].size() * lists[2].size())) return;
  const double s0 = score(c);
  Stack best = c;
  auto best_key = std::make_tuple(k0, m0, e0);
  double best_score = s0;
  for (const double a : lists[0]) {
    if (a == m || (a <= m && !flags[0])) continue;
    for (const double b : lists[1]) {
      if (b <= a || b == m || (b <= m && !flags[1])) continue;
      for (const double v : lists[2]) {
        if (!(v < m)) continue;
        const Stack s{a, b, v};
        if (refuse(s, c, m)) continue;
        const double sc = score(s);
        if (!std::isfinite(sc)) continue;
        std::array<double, 3> ls{};
        for (std::size_t r = 0; r < 3; ++r) ls[r] = std::fabs(s[r] - p[r]);
        const auto key = count(ls);
        // Tuples compare from left to right, so (1, 12, 1) beats (1, 14, 0); the score decides
        // between equal keys.
        if (key < best_key || (key == best_key && sc + 1e-6 < best_score)) {
          best = s;
          best_key = key;
          best_score = sc;
        }
      }
    }
  }
  const auto [k, mm, e] = best_key;
  (void)e;
  // The leap key must be strictly better than at the start, so a lower score alone does not change
  // the stack. When the leap count is unchanged, a largest leap at least 2 smaller or a score at
  // least 14 lower is needed as well.
  if (best != c && std::isfinite(best_score) && best_key < std::make_tuple(k0, m0, e0) &&
      leap_repair_gains(k, k0, mm, m0, best_score, s0))
    pass.write(j, best);
}

bool same_chord(std::vector<double> a, std::vector<double> b) {
  // The copies are sorted so that order does not matter: {0, 4, 7} equals {7, 0, 4}.
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Re-voices a stack where voice 1 or the bass repeats its pitch under a melody step inside one chord.
void repetition_refresh(Pass& pass, std::size_t j) {
  const Stack c = pass.stack(j);
  const Stack p = pass.stack(j - 1);
  const double m = pass.melody(j);
  const double mp = pass.melody(j - 1);
  const bool r1 = c[1] == p[1];
  const bool r2 = c[2] == p[2];
  const double step = std::fabs(m - mp);
  // Applies to a melody step of 1 to 5 semitones with both notes below 76, where voice 1 or the
  // bass stood still.
  if (!(m < 76 && mp < 76 && step >= 1 && step <= 5 && (r1 || r2))) return;
  const auto chord = pass.chord(j);
  if (chord.empty()) return;
  const auto chord_prev = pass.chord(j - 1);
  const auto& lk = pass.lookups;
  // Where either upper voice may go below the melody the repair stands aside, which is why the
  // flags can all be false from here on.
  if (lk.below_allowed(c[0], m) || lk.below_allowed(c[1], m)) return;
  const Flags flags{false, false, false};
  const Next nx = next_of(pass, j);
  const auto chord_next = nx.stack ? pass.chord(j + 1) : std::vector<double>{};
  // The chord must be shared with at least one neighbour, so a held note across two chord changes
  // is left alone.
  if (!same_chord(chord_prev, chord) && !(nx.stack && same_chord(chord_next, chord))) return;
  const auto l0 = pass.build(0, chord, c[0], m, p[0], false);
  const auto l1 = pass.build(1, chord, c[1], m, p[1], false);
  const auto l2 = pass.build(2, chord, c[2], m, p[2], false);
  if (!weigh_stacks(l0.size() * l1.size() * l2.size())) return;
  const int pp_cur = parallel_perfects(p, c, mp, m);
  const int pp_next_cur = nx.stack ? parallel_perfects(c, *nx.stack, m, nx.m) : 0;
  const auto score = [&](const Stack& s) {
    double v = finite_or_inf(pass.cost(s, c, chord, flags, m)) + 1.35 * trans(p, s, mp, m);
    if (nx.stack) v += 0.3 * trans(s, *nx.stack, m, nx.m);
    const int pp = parallel_perfects(p, s, mp, m);
    // More parallels than the current stack has, before or after j, rule a candidate out. Each one
    // removed on the way into j earns 70.
    if (pp > pp_cur) return kInf;
    v -= 70.0 * (pp_cur - pp);
    if (nx.stack && parallel_perfects(s, *nx.stack, m, nx.m) > pp_next_cur) return kInf;
    // Since a repeated voice has equal previous and current pitches, both parts of a bonus are
    // earned together: 340 for moving voice 1, 220 for moving the bass.
    if (r1) v -= (s[1] != p[1] ? 260 : 0) + (s[1] != c[1] ? 80 : 0);
    if (r2) v -= (s[2] != p[2] ? 180 : 0) + (s[2] != c[2] ? 40 : 0);
    const bool t0 = contains(chord, pitch_class(s[0]));
    const bool t1 = contains(chord, pitch_class(s[1]));
    // Rewards a close upper third made of chord tones when the stack and melody cover the chord.
    // Over melody 60 with chord {0, 4, 7}, voices 64 and 67 with bass 48 cover three tones and
    // earn 220.
    if (s[0] > m && s[1] > m && s[2] < m && s[0] - m >= 3 && s[0] - m <= 9 && s[1] - m >= 6 && s[1] - m <= 12 &&
        s[1] - s[0] >= 3 && s[1] - s[0] <= 4 && t0 && t1) {
      std::vector<double> present{pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
      if (contains(chord, pitch_class(m))) present.push_back(pitch_class(m));
      std::size_t covered = 0;
      for (const double t : chord) covered += contains(present, t) ? std::size_t{1} : std::size_t{0};
      if (covered >= std::min<std::size_t>(3, chord.size())) v -= 220;
    }
    return v;
  };
  // The current stack gets a handicap of 280, so a fresh one may cost somewhat more. With the
  // final margin of 18, a current score of 500 gives a bar of 780 and admits scores up to 762.
  const double bar = score(c) + 280;
  Stack best = c;
  double best_score = bar;
  for (const double a : l0) {
    if (!(a > m)) continue;
    for (const double b : l1) {
      if (!(b > a && b > m)) continue;
      for (const double v : l2) {
        if (!(v < m)) continue;
        // At least one repeated voice has to change pitch, otherwise the candidate would not cure
        // the repetition.
        if (!((r1 && b != c[1]) || (r2 && v != c[2]))) continue;
        const Stack s{a, b, v};
        if (refuse(s, c, m)) continue;
        const double sc = score(s);
        if (sc + 1e-6 < best_score) {
          best = s;
          best_score = sc;
        }
      }
    }
  }
  if (best != c && std::isfinite(best_score) && bar >= best_score + 18) pass.write(j, best);
}

}  // namespace

bool sequence_path_accepts(double improvement) { return improvement >= 28; }

bool crossing_repair_accepts(double current_score, double best_score) { return current_score - best_score >= 16; }

bool leap_repair_gains(int leaps, int leaps_before, double largest, double largest_before, double score,
                       double score_before) {
  return leaps < leaps_before || largest_before - largest >= 2 || score_before - score >= 14;
}

// Re-chooses the two-above-one-below stacks over the piece, then repairs crossings, leaps and repeated notes.
void run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveRedistributedFinalizationArgs& args) {
  if (args.melodyNotes.empty() || !args.placement || !args.preset || *args.preset != "basic-triads") return;
  if (voice_count != 3 || voices.size() < 3 || args.chordStates.empty()) return;
  double above = 0;
  if (*args.placement == "both") above = 1;
  else if (*args.placement == "above") above = 3;
  else return;
  // The defaults of 1 and 3 both fail the next test, so the passes run when an explicit count
  // comes to exactly 2 after clamping.
  if (args.aboveVoiceCount) above = *args.aboveVoiceCount;
  if (!(std::clamp(above, 0.0, 3.0) == 2)) return;
  const AboveStackLookups lookups(args.melodyNotes, args.chordStates, args.tonic, args.scalePitchClasses,
                                  args.rangeContext.harmonyMaxAbove, voices[0].notes);
  Pass pass{args, voices, lookups, {}, 0};
  pass.ctx.scale = lookups.scale;
  pass.ctx.melodyCoverage = args.melodyCoverage;
  pass.ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  pass.ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  pass.ctx.bassVoiceIdx = args.bassVoiceIdx;
  pass.ctx.aboveCeiling = args.rangeContext.harmonyMaxAbove;
  pass.ctx.bassCeiling =
      output_adapter_range_policy::get_voice_max_pitch(args.rangeContext, output_adapter_range_policy::VoiceDir::Below, 2);
  // The shortest voice sets the length, so one index is valid in all three.
  pass.n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  sequence_stage(pass);
  // The repairs start at 1 because they read position j - 1. The work limit is checked between
  // positions, so stopping early keeps the repairs already written.
  for (std::size_t j = 1; j < pass.n && !work_count::request_spent(); ++j) crossing_repair(pass, j);
  for (std::size_t j = 1; j < pass.n && !work_count::request_spent(); ++j) leap_repair(pass, j);
  for (std::size_t j = 1; j < pass.n && !work_count::request_spent(); ++j) repetition_refresh(pass, j);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family
