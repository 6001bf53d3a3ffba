// The two-above-one-below passes: the stack cleanup and the finalization
// (sequence stage and local repairs), with the melody-coverage switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "request/vl1_voicing.hpp"
#include "request/work_count.hpp"
#include "support/three_voice_support.hpp"

namespace cleanup = harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup;
namespace family = harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_family;
namespace pv = harmony_core::engine::output_adapter_pass_values;
namespace vl1 = harmony_core::engine::vl1_voicing;
namespace wc = harmony_core::engine::work_count;
using family::Stack;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

TEST(MelodyCoverage, AppendsTheMelodyClassOnlyWhenItCompletesTheChord) {
  const std::vector<double> chord{0, 4, 7};
  EXPECT_EQ(vl1::with_melody_coverage(true, {0, 4}, chord, 7), (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(vl1::with_melody_coverage(false, {0, 4}, chord, 7), (std::vector<double>{0, 4}));
  EXPECT_EQ(vl1::with_melody_coverage(true, {0, 4}, chord, 2), (std::vector<double>{0, 4}));
  EXPECT_EQ(vl1::with_melody_coverage(true, {0, 4, 7}, chord, 7), (std::vector<double>{0, 4, 7}));
}

struct Replay {
  std::string placement = "both";
  std::optional<double> above = 2;
  std::string preset = "basic-triads";
  bool coverage = false;
  std::vector<double> melody{72, 74, 76};

  template <class Args>
  Args args(std::span<const harmony_core::types::Note> mel, std::span<const pv::ChordStateRecord> chords) const {
    Args a;
    a.aboveVoiceCount = above;
    a.tonic = 0;
    a.chordStates = chords;
    a.rangeContext.harmonyMaxAbove = 96;
    a.rangeContext.harmonyMaxBelow = 84;
    a.preset = preset;
    a.melodyNotes = mel;
    a.placement = placement;
    a.scalePitchClasses = std::span<const double>(kCScale);
    a.bassVoiceIdx = 2;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    a.melodyCoverage = coverage;
    return a;
  }
  std::vector<std::vector<double>> cleanup(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    const std::vector<pv::ChordStateRecord> chords{{0, "I"}};
    cleanup::run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
        voices, 3, args<cleanup::BasicTriads3vAboveRedistributedCleanupArgs>(mel, chords));
    return pitches(voices);
  }
  std::vector<std::vector<double>> finalize(const std::vector<std::vector<double>>& lines,
                                            const std::vector<pv::ChordStateRecord>& chords = {{0, "I"}}) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    family::run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
        voices, 3, args<family::BasicTriads3vAboveRedistributedFinalizationArgs>(mel, chords));
    return pitches(voices);
  }
};

// Voice 0 under the melody with room above it: both passes re-voice it.
const std::vector<std::vector<double>> kMisplaced{{71, 72, 74}, {79, 79, 79}, {60, 60, 60}};

TEST(RedistributedPasses, Gate) {
  struct Case {
    const char* name;
    std::string placement;
    std::optional<double> above;
    std::string preset;
    bool runs;
  };
  const Case cases[] = {
      {"both with 2", "both", 2, "basic-triads", true},
      {"above with 2", "above", 2, "basic-triads", true},
      {"both without a count", "both", std::nullopt, "basic-triads", false},
      {"above without a count", "above", std::nullopt, "basic-triads", false},
      {"count 2.5", "both", 2.5, "basic-triads", false},
      {"count 7 is capped at 3", "above", 7, "basic-triads", false},
      {"below with 2", "below", 2, "basic-triads", false},
      {"another preset", "both", 2, "four-part-satb", false},
  };
  for (const Case& c : cases) {
    Replay s;
    s.placement = c.placement;
    s.above = c.above;
    s.preset = c.preset;
    EXPECT_EQ(s.cleanup(kMisplaced) != kMisplaced, c.runs) << "cleanup: " << c.name;
    EXPECT_EQ(s.finalize(kMisplaced) != kMisplaced, c.runs) << "finalization: " << c.name;
  }
}

TEST(RedistributedCleanup, RepairsVoiceZeroUnderTheMelodyAndKeepsACleanStack) {
  Replay s;
  const auto out = s.cleanup(kMisplaced);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_GT(out[0][j], s.melody[j]);
    EXPECT_GT(out[1][j], out[0][j]);
    EXPECT_LT(out[2][j], s.melody[j]);
  }
  // Triad tones in scale, no harsh contacts, the bass 12 under the melody:
  // left alone even if a cheaper stack exists.
  s.melody = {72};
  const std::vector<std::vector<double>> clean{{76}, {84}, {60}};
  EXPECT_EQ(s.cleanup(clean), clean);
}

TEST(RedistributedTools, RefuseTransitionAndParallels) {
  // A new semitone against the melody, a new low close pair, a new spread
  // past an octave.
  EXPECT_TRUE(family::refuse({73, 79, 60}, {76, 79, 60}, 72));
  EXPECT_TRUE(family::refuse({50, 52, 40}, {50, 55, 40}, 48));
  EXPECT_TRUE(family::refuse({76, 91, 60}, {76, 84, 60}, 72));
  EXPECT_FALSE(family::refuse({76, 84, 60}, {76, 79, 60}, 72));
  struct Price {
    double leap;
    bool bass;
    double price;
  };
  const Price prices[] = {{8, false, 6.8}, {9, false, 106}, {11, false, 138}, {12, false, 574},
                          {12, true, 814}, {23, false, 1168}, {24, false, 1052}, {24, true, 1322}};
  for (const Price& p : prices) EXPECT_DOUBLE_EQ(family::leap_price(p.leap, p.bass), p.price) << p.leap;
  // Two octave leaps: both prices, the pair surcharge 320 and the contour terms.
  EXPECT_DOUBLE_EQ(family::trans({76, 79, 60}, {88, 91, 60}, 72, 72), 574 + 574 + 320 + 120 + 140);
  // Melody, voice 0 and voice 1 move up in parallel fifths and octaves; voice 2 holds.
  EXPECT_EQ(family::parallel_perfects({79, 84, 60}, {81, 86, 60}, 72, 74), 2);
  EXPECT_EQ(family::parallel_perfects({79, 84, 60}, {79, 84, 60}, 72, 74), 0);
}

TEST(RedistributedTools, MelodyCoverageSwitchRewardsTheMelodyAsAChordTone) {
  family::CostContext ctx;
  ctx.aboveCeiling = 96;
  ctx.bassCeiling = 84;
  ctx.harmonyMinPitchBass = 28;
  ctx.harmonyMinPitchUpper = 40;
  const std::vector<double> chord{0, 4, 7};
  const family::Flags flags{false, false, false};
  // E over melody G with the bass on C: the fifth only sounds in the melody.
  const Stack s{76, 84, 60};
  const double off = family::redistributed_cost(s, s, chord, flags, 67, ctx);
  ctx.melodyCoverage = true;
  EXPECT_DOUBLE_EQ(off - family::redistributed_cost(s, s, chord, flags, 67, ctx), 180);
}

TEST(RedistributedFinalization, SequenceStageRechoosesOnlyAFaultyLine) {
  // A clean line is left alone; a line with voice 0 under the melody is
  // re-chosen over the whole piece, and only above the bar.
  Replay s;
  s.melody = {72, 72, 72};
  const std::vector<std::vector<double>> clean{{76, 76, 76}, {84, 84, 84}, {60, 60, 60}};
  EXPECT_EQ(s.finalize(clean), clean);
  s.melody = {72, 74, 76};
  const auto out = s.finalize(kMisplaced);
  for (std::size_t j = 0; j < 3; ++j) EXPECT_GT(out[0][j], s.melody[j]);
  // Positions without a triad in force keep their pitches.
  EXPECT_EQ(s.finalize(kMisplaced, {{0, "X"}}), kMisplaced);
}

TEST(RedistributedPasses, CountTheStacksTheyWeighAndStopOnceTheWorkIsSpent) {
  // Inside a request each pass answers as it does alone and counts the
  // candidate stacks it weighs (a misplaced stack opens a search); with the
  // budget spent it leaves the voices as they were.
  Replay s;
  const auto run = [&](bool finalize) { return finalize ? s.finalize(kMisplaced) : s.cleanup(kMisplaced); };
  for (const bool finalize : {false, true}) {
    const auto alone = run(finalize);
    {
      wc::RequestScope request;
      EXPECT_EQ(run(finalize), alone) << finalize;
      EXPECT_GT(wc::request_work(), 0U) << finalize;
    }
    {
      wc::RequestScope request;
      wc::advance_passes(wc::kRequestBudget);
      EXPECT_FALSE(wc::request_spent());
      EXPECT_EQ(run(finalize), kMisplaced) << finalize;
      EXPECT_TRUE(wc::request_spent()) << finalize;
    }
  }
}

}  // namespace
