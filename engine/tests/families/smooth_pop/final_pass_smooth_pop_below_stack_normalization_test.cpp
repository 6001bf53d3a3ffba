#include "families/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include "support/smooth_pop_support.hpp"

namespace nz = harmony_core::engine::final_pass_smooth_pop_below_stack_normalization;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {




struct Normalize {
  std::vector<double> melody;
  Lines lines;
  std::string placement = "below";
  std::optional<double> above = std::nullopt;
  std::vector<cm::MetaChordState> chords = {};

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    nz::SmoothPopBelowStackNormalizationArgs a;
    a.melodyNotes = mel;
    a.placement = placement;
    a.aboveVoiceCount = above;
    a.chordStates = chords;
    a.tonic = 0;
    a.bassVoiceIdx = 2;
    a.rangeContext = rp::from_scalars(placement, 3, above, 2, 84, 96, 28, 40);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    nz::apply_smooth_pop_below_stack_normalization(voices, voices.size(), a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopBelowStackNormalization, BelowVoicesFollowPlacementAndAboveCount) {
  // Voices 0 and 1 rub a semitone; only a run that counts voice 0 below repairs it.
  const Lines lines = {{53}, {52}, {40}};
  const Lines repaired = {{53}, {48}, {40}};
  struct Case {
    const char* placement;
    std::optional<double> above;
    Lines expected;
  };
  const Case cases[] = {
      {"below", std::nullopt, repaired},
      {"both", 0, repaired},
      {"both", std::nullopt, lines},  // voices 1 and 2 below: an octave apart
      {"both", 2, lines},             // one voice below
      {"above", std::nullopt, lines},
  };
  for (const Case& c : cases)
    EXPECT_EQ((Normalize{{72}, lines, c.placement, c.above}()), c.expected) << c.placement;
}

TEST(SmoothPopBelowStackNormalization, LowWholeTonesAreProblemPairsHighOnesAreNot) {
  // 52 and 50: the bass cannot go to 47 (a major seventh under the melody)
  // nor to 53 (over the middle); 46 is the first it may take.
  EXPECT_EQ((Normalize{{72}, {{67}, {52}, {50}}}()), (Lines{{67}, {52}, {46}}));
  EXPECT_EQ((Normalize{{74}, {{70}, {62}, {60}}}()), (Lines{{70}, {62}, {60}}));
}

TEST(SmoothPopBelowStackNormalization, ChordTonesAndMissingTones) {
  const std::vector<cm::MetaChordState> c_major = {{std::nullopt, "I", {}}};
  // F goes to the nearest C-major tone E; then C is missing while two voices
  // hold G: the top cannot take it, the bass (tried last) can.
  EXPECT_EQ((Normalize{{72}, {{67}, {65}, {55}}, "below", std::nullopt, c_major}()), (Lines{{67}, {64}, {60}}));
  // Two below voices: F still goes to E, no tone is supplied.
  EXPECT_EQ((Normalize{{72}, {{76}, {65}, {55}}, "both", std::nullopt, c_major}()), (Lines{{76}, {64}, {55}}));
}

TEST(SmoothPopBelowStackNormalization, AChordStartingJustAfterTheNoteGovernsIt) {
  const Lines lines = {{72, 72}, {65, 65}, {55, 55}};
  // Under G major the second column becomes B, D, G.
  const std::vector<cm::MetaChordState> soon = {{std::nullopt, "I", {}}, {1.005, "V", {}}};
  EXPECT_EQ((Normalize{{76, 76}, lines, "below", std::nullopt, soon}()), (Lines{{72, 71}, {64, 62}, {55, 55}}));
  const std::vector<cm::MetaChordState> late = {{std::nullopt, "I", {}}, {1.02, "V", {}}};
  EXPECT_EQ((Normalize{{76, 76}, lines, "below", std::nullopt, late}()), (Lines{{72, 72}, {64, 64}, {55, 55}}));
}

TEST(SmoothPopBelowStackNormalization, PlacementTest) {
  const auto voices = voices_of({{67}, {60}, {48}});
  const std::vector<Note> melody = voices_of({{72}})[0].notes;
  nz::Ctx ctx;
  ctx.belowVoiceIndices = {0, 1, 2};
  ctx.melodyNotes = melody;
  ctx.rangeContext = rp::from_scalars("below", 3, std::nullopt, 2, 84, 96, 28, 40);
  ctx.bassVoiceIdx = 2;
  ctx.harmonyMinPitchBass = 28;
  ctx.harmonyMinPitchUpper = 40;
  ctx.voiceCount = 3;
  struct Case {
    std::size_t voice;
    double pitch;
    bool yes;
  };
  const Case cases[] = {
      {1, 64, true},  {1, 72, false},  // the melody's pitch
      {1, 71, false},                  // a semitone under the melody
      {1, 70, false},                  // a whole tone within five
      {1, 67, false},                  // not under the voice above
      {1, 59, false},                  // a major seventh over the bass
      {1, 61, false},                  // a minor ninth over the bass
      {2, 50, true},  {2, 27, false},  // under the bass floor
      {2, 29, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nz::can_place_candidate(voices, ctx, c.voice, c.voice, 0, c.pitch), c.yes)
        << "voice " << c.voice << " at " << c.pitch;
  ctx.scaleSet = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  EXPECT_FALSE(nz::can_place_candidate(voices, ctx, 1, 1, 0, 63));
  ctx.scaleSet = std::vector<double>{12, 16, 19};  // values outside 0 to 11 never match
  EXPECT_FALSE(nz::can_place_candidate(voices, ctx, 1, 1, 0, 64));
}

TEST(SmoothPopBelowStackNormalization, TheLatestNamingChordStateGoverns) {
  const Lines lines = {{67}, {65}, {55}};
  const auto with = [&](std::vector<cm::MetaChordState> chords) {
    return Normalize{{72}, lines, "below", std::nullopt, std::move(chords)}();
  };
  const double nan = std::nan("");
  const Lines under_i = with({{0, "I", {}}});
  const Lines under_v = with({{0, "V", {}}});
  ASSERT_NE(under_i, under_v);
  struct Case {
    const char* what;
    std::vector<cm::MetaChordState> chords;
    const Lines& expected;
  };
  const Case cases[] = {
      {"equal starts: the later in the list", {{0, "I", {}}, {0, "V", {}}}, under_v},
      {"equal starts, -0 and +0", {{0, "V", {}}, {-0.0, "I", {}}}, under_i},
      {"a later state naming no chord", {{0, "V", {}}, {0, "?", {}}, {0.005, "?", {}}}, under_v},
      {"out of order, the later not begun", {{0.5, "I", {}}, {0, "V", {}}}, under_v},
      {"out of order, both begun", {{0.005, "I", {}}, {0, "V", {}}}, under_i},
      {"a NaN start never begins", {{nan, "I", {}}, {0, "V", {}}}, under_v},
      {"an untimed state counts from 0", {{std::nullopt, "V", {}}, {-1, "I", {}}}, under_v},
  };
  for (const Case& c : cases) EXPECT_EQ(with(c.chords), c.expected) << c.what;
}
