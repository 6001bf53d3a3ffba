#include "families/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"
#include "harmony_core/jsmath.hpp"
#include "support/smooth_pop_support.hpp"

namespace cb = harmony_core::engine::output_adapter_close_harmony_3v_below_cleanup;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

struct Below {
  std::vector<double> melody;
  Lines lines;
  std::vector<cm::MetaChordState> chords = {{0.0, "I", {}}};
  std::string preset = "close-harmony";
  std::string placement = "below";

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = melody.empty() ? std::vector<Note>{} : voices_of({melody})[0].notes;
    cb::CloseHarmony3vBelowCleanupArgs a;
    smooth_pop_support::fill_request(a, chords, preset, placement, mel);
    a.voiceCeilingCallback = [](std::size_t, std::string_view) { return 84.0; };
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    cb::run_output_adapter_close_harmony_3v_below_cleanup_pass(voices, voices.size(), a);
    return pitches(voices);
  }
};

TEST(CloseHarmony3vBelow, LeapCostJumpsAtItsBandEdges) {
  struct Case {
    double leap;
    double cost;
  };
  for (const auto& c : std::vector<Case>{{0, 0}, {8.5, 10.2}, {9, 152.3}, {11, 205.7}, {12, 489.2}, {23, 1117.3},
                                         {24, 1090.4}}) {
    EXPECT_NEAR(cb::close_3v_below_leap_cost(c.leap), c.cost, 1e-9) << c.leap;
  }
  EXPECT_EQ(cb::close_3v_below_transition_cost({72, 67, 64}, {72, 67, 64}), 0);
  EXPECT_NEAR(cb::close_3v_below_transition_cost({72, 67, 64}, {60, 55, 52}), 3294.5, 1e-9);
  // One octave leap alone: its weight times L(12) plus the bare-octave extra of its voice.
  EXPECT_NEAR(cb::close_3v_below_transition_cost({72, 67, 64}, {72, 55, 64}), 1.25 * 489.2 + 260, 1e-9);
}

TEST(CloseHarmony3vBelow, GateLeavesTheVoicesAlone) {
  const Below base{{72, 72}, {{71, 71}, {67, 67}, {64, 64}}};
  ASSERT_NE(base(), base.lines);
  auto other = base;
  other.preset = "smooth-pop-chords";
  auto both = base;
  both.placement = "both";
  auto above = base;
  above.placement = "above";
  auto two = base;
  two.lines.pop_back();
  auto four = base;
  four.lines.push_back({52, 52});
  auto no_melody = base;
  no_melody.melody.clear();
  for (const auto& run : {other, both, above, two, four, no_melody}) EXPECT_EQ(run(), run.lines);
}

TEST(CloseHarmony3vBelow, DefectiveStacksAreRechosenAndGoodOnesStay) {
  // G4 E4 C4 under C5 shows no defect.
  const Below good{{72}, {{67}, {64}, {60}}};
  EXPECT_EQ(good(), good.lines);
  // B4 a semitone under C5 is re-chosen into a clean close stack.
  const Below rub{{72}, {{71}, {67}, {64}}};
  const Lines out = rub();
  ASSERT_NE(out, rub.lines);
  const double m = 72;
  for (const auto& v : out) {
    const double f = std::fmod(m - v[0], 12.0);
    EXPECT_TRUE(v[0] < m && f != 1 && f != 6 && f != 11) << v[0];
  }
  EXPECT_GT(out[0][0], out[1][0]);
  EXPECT_GT(out[1][0], out[2][0]);
}

TEST(CloseHarmony3vBelow, MinorNinthBetweenVoicesTakesTheSmallestCleanMove) {
  // F5 C5 E4 under A5 over IV: the outer voices are a minor ninth apart.
  // Moving the lowest voice up to F (a chord tone, one semitone) beats
  // moving the top voice down to E (one semitone, but off the chord).
  Below rub{{81}, {{77}, {72}, {64}}};
  rub.chords = {{0.0, "IV", {}}};
  EXPECT_EQ(rub(), (Lines{{77}, {72}, {65}}));
  // 25 semitones apart is no rub.
  Below wide{{81}, {{77}, {72}, {52}}};
  wide.chords = {{0.0, "IV", {}}};
  EXPECT_EQ(wide()[0][0], 77);
}

TEST(CloseHarmony3vBelow, RepeatedMelodyNotesShareOneStack) {
  // Three repeats of C5 under one chord: A, A, B all take one stack.
  const Below run{{72, 72, 72}, {{67, 67, 64}, {64, 64, 60}, {60, 60, 55}}};
  const Lines out = run();
  for (const auto& v : out) {
    EXPECT_EQ(v[0], v[1]);
    EXPECT_EQ(v[1], v[2]);
  }
  // Two repeats are not a run.
  const Below pair{{72, 72}, {{67, 64}, {64, 60}, {60, 55}}};
  EXPECT_EQ(pair(), pair.lines);
}

TEST(CloseHarmony3vBelow, OctaveLeapsOfTheWholeStackAreSmoothed) {
  // The second stack sits an octave under the first in every voice; the
  // melody does not move, so the stack comes back up.
  const Below leap{{76, 76, 79}, {{72, 60, 74}, {67, 55, 71}, {60, 48, 67}}};
  const Lines out = leap();
  for (std::size_t k = 0; k < 3; ++k) EXPECT_LT(std::fabs(out[k][1] - out[k][0]), 12) << "voice " << k;
}

}  // namespace

namespace {

using Stack3 = std::array<double, 3>;
using Triad3 = std::optional<std::vector<double>>;

// The stack cost as one plain pass over the voices and pairs, every class
// worked out where it is used.
double plain_stack_cost(const cb::CloseHarmony3vBelowCleanupArgs& args, const Stack3& s, const Stack3& r, double m,
                        const Triad3& T) {
  namespace pa = harmony_core::engine::pitch_arithmetic;
  namespace js = harmony_core::jsmath;
  const auto harsh = [](double c) { return c == 1 || c == 6 || c == 11; };
  const auto soft = [](double c) { return c == 2 || c == 10; };
  const auto second = [](double c) { return c == 1 || c == 2 || c == 10 || c == 11; };
  const auto has = [](const std::vector<double>& v, double x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  const std::vector<double> preferred[3] = {{3, 4, 5, 7}, {8, 9, 10, 12}, {12, 14, 15}};
  const double gap_weight[3] = {24, 24, 10};
  double total = 0;
  if (T) {
    const double third = (*T)[1];
    const double pm = pa::pitch_class(m);
    const double up = js::js_rem12(third - pm + 12);
    const double down = js::js_rem12(pm - third + 12);
    if (pm != third && std::min(up, down) != 1 && pa::pitch_class(s[0]) != third && pa::pitch_class(s[1]) != third &&
        pa::pitch_class(s[2]) != third)
      total += 1500;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = m - s[k];
    const double e = std::fabs(d);
    const double c = js::js_rem12(e);
    total += gap_weight[k] * pa::nearest_distance(d, preferred[k]);
    total += 1.3 * std::fabs(s[k] - r[k]);
    if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
      const auto& sc = *args.scalePitchClasses;
      if (std::find(sc.begin(), sc.end(), pa::pitch_class(s[k])) == sc.end()) total += 1200;
    }
    if (T && !has(*T, pa::pitch_class(s[k]))) total += 8;
    if (s[k] >= m) total += 2000;
    harmony_core::engine::output_adapter_close_harmony_range_semantics::CloseHarmonyAdaptiveMinArgs fa;
    fa.placement = args.placement;
    fa.voiceCount = 3;
    fa.voiceIdx = static_cast<double>(k);
    fa.melodyPitch = m;
    fa.harmonyMinPitchBass = args.harmonyMinPitchBass;
    fa.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
    if (s[k] < harmony_core::engine::output_adapter_close_harmony_range_semantics::
                   resolve_close_harmony_adaptive_min_pitch(fa))
      total += 1000;
    if (c == 1 || c == 11) total += 1400;
    if (k == 0) {
      if (d < 3) total += 1400;
      if (harsh(c)) total += e <= 8 ? 1100 : 240;
      if (e <= 6 && second(c)) total += 260;
      if (d > 8) total += (d - 8) * 28;
      if (3 <= d && d <= 6) total -= 40;
    } else if (k == 1) {
      if (d < 6) total += 800;
      if (harsh(c)) total += e <= 8 ? 760 : (e <= 12 ? 620 : 220);
      if (e <= 6 && second(c)) total += 140;
      if (d > 12) total += (d - 12) * 12;
      if (7 <= d && d <= 10) total -= 24;
    } else {
      if (d < 10) total += 260;
      if (harsh(c)) total += e <= 8 ? 180 : (e <= 26 ? 460 : 120);
      if (s[2] < 28) total += (28 - s[2]) * 8;
      if (d > 15) total += (d - 15) * 10;
    }
  }
  const std::size_t pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : pairs) {
    const double x = s[pair[0]] - s[pair[1]];
    const double a = std::fabs(x);
    const double q = js::js_rem12(a);
    if (s[pair[1]] >= s[pair[0]]) total += 2000;
    if (x == 0) total += 1600;
    if (a <= 8 && harsh(q)) total += 760;
    if (8 < a && a <= 10 && harsh(q)) total += 340;
    if (a <= 8 && soft(q)) total += 200;
  }
  const double g01 = s[0] - s[1];
  const double g12 = s[1] - s[2];
  const double c01 = js::js_rem12(std::fabs(g01));
  const double c12 = js::js_rem12(std::fabs(g12));
  const double top_hi = std::max(s[0], s[1]);
  const double low_hi = std::max(s[1], s[2]);
  if (g01 <= 1) total += 1600;
  if (g01 <= 2) total += 600;
  if (top_hi <= 60 && g01 <= 3 && std::min(s[0], s[1]) <= 52) total += 1400;
  if (top_hi <= 60 && g01 <= 4) total += 620;
  if (top_hi <= 60 && g01 <= 5 && second(c01)) total += 220;
  if (top_hi <= 60 && 5 <= g01 && g01 <= 7) total -= 90;
  if (g12 <= 2) total += 700;
  if (g12 <= 3 && low_hi <= 60 && std::min(s[1], s[2]) <= 52) total += 900;
  if (low_hi <= 58 && g12 <= 4) total += 360;
  if (low_hi <= 58 && g12 <= 5 && harsh(c12)) total += 200;
  if (low_hi <= 58 && 5 <= g12 && g12 <= 9) total -= 48;
  if (top_hi <= 60 && g01 <= 12 && pa::pitch_class(s[0]) == pa::pitch_class(s[1])) total += 260;
  if (low_hi <= 58 && g12 <= 12 && pa::pitch_class(s[1]) == pa::pitch_class(s[2])) total += 140;
  return total;
}

// Every strictly falling stack under the melody in list order, each priced in
// full; the first of equal cheapest stays.
Stack3 plain_search(const cb::CloseHarmony3vBelowCleanupArgs& args, const std::array<std::vector<double>, 3>& lists,
                    const Stack3& r, double m, const Triad3& T) {
  Stack3 best = r;
  double best_cost = plain_stack_cost(args, r, r, m, T);
  for (const double a : lists[0])
    for (const double b : lists[1])
      for (const double c : lists[2]) {
        if (a >= m || b >= m || c >= m || !(a > b && b > c)) continue;
        const double cost = plain_stack_cost(args, {a, b, c}, r, m, T);
        if (best_cost > cost + 1e-6) {
          best = {a, b, c};
          best_cost = cost;
        }
      }
  return best;
}

}  // namespace

// The search prices each candidate's own terms once and reuses them in every
// stack it stands in: its stack costs and its pick must be the plain ones,
// with repeated candidates, equal-cost stacks, NaN and infinite pitches, a
// scale and no triad among the cases.
TEST(CloseHarmony3vBelow, StackSearchMatchesThePlainOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> major = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    const char* name;
    double melody;
    Stack3 reference;
    std::array<std::vector<double>, 3> lists;
    Triad3 triad;
    bool scaled;
  };
  const Case cases[] = {
      {"C under C5", 72, {71, 67, 64}, {{{69, 67, 64, 67}, {67, 64, 60, 55}, {64, 60, 55, 52, 48}}}, std::vector<double>{0, 4, 7}, false},
      {"scale and repeats", 72, {70, 66, 61}, {{{70, 69, 67, 67}, {66, 64, 64, 60}, {61, 60, 57, 55}}}, std::vector<double>{0, 4, 7}, true},
      {"no triad, low", 55, {52, 48, 43}, {{{52, 50, 48}, {48, 47, 45, 43}, {43, 41, 40, 36, 31}}}, std::nullopt, false},
      {"equal octave shifts", 79, {76, 72, 67}, {{{76, 74, 71}, {72, 71, 67, 64}, {67, 64, 60, 55, 52}}}, std::vector<double>{7, 11, 2}, true},
      // The pairs cannot tell 59 from 60 under 67/64: only each bass's own
      // terms (motion, chord tone) pick the later 60 over the earlier 59.
      {"bass by its own terms", 72, {67, 64, 62}, {{{67}, {64}, {61, 59, 60}}}, std::vector<double>{0, 4, 7}, true},
      {"NaN and infinite", 72, {69, 65, 60}, {{{nan, 69, 67}, {-inf, 65, 64}, {60, nan, 55, -inf}}}, std::vector<double>{5, 9, 0}, false},
  };
  std::size_t moved = 0;
  for (const Case& c : cases) {
    cb::CloseHarmony3vBelowCleanupArgs a;
    a.placement = "below";
    a.voiceCeilingCallback = [](std::size_t, std::string_view) { return 84.0; };
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    if (c.scaled) a.scalePitchClasses = std::span<const double>(major);
    for (const double x : c.lists[0])
      for (const double y : c.lists[1])
        for (const double z : c.lists[2]) {
          const double got = cb::detail::close_3v_below_stack_cost(a, {x, y, z}, c.reference, c.melody, c.triad);
          const double want = plain_stack_cost(a, {x, y, z}, c.reference, c.melody, c.triad);
          if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << c.name;
          else EXPECT_EQ(got, want) << c.name << " " << x << "/" << y << "/" << z;
        }
    EXPECT_EQ(cb::detail::close_3v_below_search(a, c.lists, c.reference, c.melody, c.triad),
              plain_search(a, c.lists, c.reference, c.melody, c.triad))
        << c.name;
    if (plain_search(a, c.lists, c.reference, c.melody, c.triad) != c.reference) ++moved;
  }
  EXPECT_GE(moved, 3u);  // most cases find a cheaper stack than their reference
  // Full candidate lists (fourteen a voice, as the pass keeps) under every
  // melody pitch of two octaves: most stacks are left out on their table
  // sums, and the pick must still be the plain one.
  cb::CloseHarmony3vBelowCleanupArgs a;
  a.placement = "below";
  a.voiceCeilingCallback = [](std::size_t, std::string_view) { return 84.0; };
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  a.scalePitchClasses = std::span<const double>(major);
  const Triad3 triads[] = {std::vector<double>{0, 4, 7}, std::vector<double>{7, 11, 2}, std::nullopt};
  std::size_t wide_moved = 0;
  for (double m = 60; m <= 84; ++m) {
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k)
      for (double x = 0; x < 14; ++x) lists[k].push_back(m - 1 - 4 * static_cast<double>(k) - x);
    const Stack3 reference{m - 2, m - 5, m - 9};
    for (const Triad3& T : triads) {
      const Stack3 want = plain_search(a, lists, reference, m, T);
      EXPECT_EQ(cb::detail::close_3v_below_search(a, lists, reference, m, T), want) << m;
      if (want != reference) ++wide_moved;
    }
  }
  EXPECT_GE(wide_moved, 60u);
}
