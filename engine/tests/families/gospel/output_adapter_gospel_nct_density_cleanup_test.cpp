#include "families/gospel/output_adapter_gospel_nct_density_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"

namespace nd = harmony_core::engine::output_adapter_gospel_nct_density_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_pass_values::ChordStateRecord;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<OutputHarmonyVoice> stack(const std::vector<double>& pitches) {
  std::vector<OutputHarmonyVoice> out;
  for (std::size_t v = 0; v < pitches.size(); ++v)
    out.push_back({"harmony-" + std::to_string(v + 1), {Note{pitches[v], 0, 1, std::nullopt, std::nullopt}}});
  return out;
}

std::vector<double> pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices) out.push_back(v.notes[0].pitch);
  return out;
}

struct Fixture {
  std::vector<Note> melody;
  std::vector<ChordStateRecord> chords = {{0, "I"}};
  nd::GospelNctDensityCleanupArgs args;
  Fixture(double m, const char* placement, std::size_t voices, std::optional<double> above) {
    melody = {Note{m, 0, 1, std::nullopt, std::nullopt}};
    args.tonic = 0;
    args.aboveVoiceCount = above;
    args.chordStates = chords;
    args.rangeContext = rp::from_scalars(std::string(placement), static_cast<double>(voices), above, -1, 84, 84, 28, 40);
    args.preset = "gospel-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.bassVoiceIdx = -1;
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
  }
  std::vector<double> run(const std::vector<double>& start, std::size_t count) {
    auto v = stack(start);
    nd::run_output_adapter_gospel_nct_density_cleanup_pass(v, count, args);
    return pitches(v);
  }
};

}  // namespace

TEST(GospelNctDensity, Gates) {
  Fixture below(72, "below", 3, std::nullopt);
  EXPECT_EQ(below.run({70, 65, 59}, 3), (std::vector<double>{70, 65, 59}));
  Fixture two(72, "both", 2, 1.0);
  EXPECT_EQ(two.run({76, 70}, 2), (std::vector<double>{76, 70}));
  Fixture no_chords(72, "both", 3, 1.0);
  no_chords.args.chordStates = {};
  EXPECT_EQ(no_chords.run({76, 70, 59}, 3), (std::vector<double>{76, 70, 59}));
  // A chord state just after the note (within 0.01) still counts; one later does not.
  Fixture late(72, "both", 3, 1.0);
  const std::vector<ChordStateRecord> at_005 = {{0.005, "I"}};
  late.args.chordStates = at_005;
  EXPECT_NE(late.run({76, 59, 48}, 3), (std::vector<double>{76, 59, 48}));
  const std::vector<ChordStateRecord> at_02 = {{0.02, "I"}};
  late.args.chordStates = at_02;
  EXPECT_EQ(late.run({76, 59, 48}, 3), (std::vector<double>{76, 59, 48}));
}

TEST(GospelNctDensity, LowerVoiceRubbingTheMelodyPrefersToMoveDown) {
  // B 59 under a C 72 rubs it (a minor ninth). C 60 lies 1 above, G 55 4 below:
  // in the lower-voice phase going up costs 1 + 8, so G wins.
  Fixture f(72, "both", 3, 1.0);
  EXPECT_EQ(f.run({76, 59, 48}, 3), (std::vector<double>{76, 55, 48}));
  // With two non-chord tones the density phase (no downward preference) moves first:
  // the rubbing 70 goes to the nearest acceptable chord tone.
  const auto moved = f.run({76, 70, 59}, 3);
  EXPECT_NE(moved[1], 70);
  EXPECT_LT(moved[1], 72);
}

TEST(GospelNctDensity, VoiceOrderHoldsAboveTheMelody) {
  Fixture f(60, "above", 3, std::nullopt);
  const auto out = f.run({62, 65, 69}, 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_LT(out[0], out[1]);
  EXPECT_LT(out[1], out[2]);
  for (double x : out) EXPECT_GT(x, 60);
}

TEST(GospelNctDensity, ChordTonesFromTheSymbol) {
  struct Case {
    const char* symbol;
    double tonic;
    std::optional<std::vector<double>> tones;
  };
  const std::vector<Case> cases{
      {"I", 0, std::vector<double>{0, 4, 7}},
      {"ii", 0, std::vector<double>{2, 5, 9}},
      {"vii°", 0, std::vector<double>{11, 2, 5}},         // diminished fifth
      {"V7", 0, std::vector<double>{7, 11, 2, 5}},        // "7" adds the minor seventh
      {"IMaj7", 0, std::vector<double>{0, 4, 7, 11}},     // "Maj7" the major one
      {"iMaj7", 0, std::vector<double>{0, 3, 7, 11}},
      {"viiø7", 0, std::vector<double>{11, 2, 5, 9}},
      {"V7/V", 0, std::vector<double>{2, 6, 9, 0}},       // secondary dominant: root from its own table entry
      {"VIIMaj7", 0, std::vector<double>{10, 2, 5, 9}},
      {"V7", 9, std::vector<double>{4, 8, 11, 2}},        // from the tonic A
      {"I", 14, std::vector<double>{2, 6, 9}},            // tonics reduce to a pitch class
      {"IV", -3, std::vector<double>{2, 6, 9}},
      {"IV7", 0, std::nullopt},                           // not in the vocabulary
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nd::nct_chord_tones(c.symbol, c.tonic), c.tones) << c.symbol << " " << c.tonic;
}

TEST(GospelNctDensity, TheChordInForceIsTheLatestReadableOneAndASpentRequestStops) {
  namespace wc = harmony_core::engine::work_count;
  // Under I and under V the same stack moves apart; of the states begun by 0
  // the latest readable one is in force, listed where it may be, and of equal
  // starts the later.
  const std::vector<double> start = {74, 71, 55};
  const auto alone = [&](const char* symbol) {
    Fixture f(72, "both", 3, 1.0);
    const std::vector<ChordStateRecord> one = {{0, symbol}};
    f.args.chordStates = one;
    return f.run(start, 3);
  };
  ASSERT_NE(alone("I"), alone("V"));
  struct Case {
    const char* what;
    std::vector<ChordStateRecord> chords;
    const char* in_force;
  };
  const Case cases[] = {
      {"a later I listed first", {{0, "I"}, {-1, "V"}}, "I"},
      {"I after V of an earlier start", {{-1, "V"}, {0, "I"}}, "I"},
      {"of equal starts the later", {{0, "I"}, {0, "V"}}, "V"},
      {"an unreadable latest is passed over", {{-1, "V"}, {0, "zz"}}, "V"},
      {"a state past 0.01 is not begun", {{0, "I"}, {0.02, "V"}}, "I"},
  };
  for (const Case& c : cases) {
    Fixture f(72, "both", 3, 1.0);
    f.args.chordStates = c.chords;
    EXPECT_EQ(f.run(start, 3), alone(c.in_force)) << c.what;
  }
  {
    const wc::RequestScope scope;
    Fixture counted(72, "both", 3, 1.0);
    const std::uint64_t before = wc::request_work();
    EXPECT_EQ(counted.run({76, 59, 48}, 3), (std::vector<double>{76, 55, 48}));
    EXPECT_EQ(wc::request_work(), before + counted.args.chordStates.size());
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_EQ(counted.run({76, 59, 48}, 3), (std::vector<double>{76, 59, 48}));
  }
  wc::reset();
}
