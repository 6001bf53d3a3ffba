#include "families/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
