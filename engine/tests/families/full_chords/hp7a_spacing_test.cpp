#include "families/full_chords/output_adapter_full_chords_vl1_voicing/hp7a_spacing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "request/input_adapter.hpp"

#include "families/full_chords/full_chords_test_support.hpp"

namespace hp = harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing;
namespace sm = harmony_core::engine::output_adapter_full_chords_vl1_voicing::song_model;
using namespace full_chords_test;

namespace {

hp::Motion census(std::vector<Note> melody, sm::Parts parts) { return hp::motion(sm::Timeline::build(melody, parts)); }

}  // namespace

TEST(Hp7aMeasures, WideFlagsLookOnlyAboveTheLowestPitch) {
  struct Case {
    double melody;
    std::vector<double> parts;
    bool wide;
  };
  const std::vector<Case> cases{
      {84, {70, 60, 40}, true}, {72, {65, 60, 30}, false}, {72, {60}, false}, {72, {60, 48}, false}};
  for (const auto& c : cases) {
    sm::Parts parts;
    for (const double p : c.parts) parts.push_back({note(p, 0)});
    EXPECT_EQ(hp::wide_flags(std::vector<Note>{note(c.melody, 0)}, parts)[0], c.wide) << c.melody;
  }
}

TEST(Hp7aMeasures, PlacementSecondsAndRepeats) {
  // An upper part at 70 over a melody moving from 72 to 68 overlaps.
  const auto melody = line({72, 68});
  const sm::Parts parts{line({70, 70}), line({60, 60}), line({55, 55})};
  const auto p = hp::placement(melody, parts, 1, 2);
  EXPECT_EQ(p.overlaps, 1u);
  EXPECT_EQ(p.wrong_side, 1u);  // 70 is under 72 at position 0
  EXPECT_EQ(p.well_placed, 1u);
  // A part at the melody's pitch is not wrong-sided but not well placed.
  const auto level = hp::placement(line({72}), sm::Parts{line({72}), line({60}), line({55})}, 1, 2);
  EXPECT_EQ(level.wrong_side, 0u);
  EXPECT_EQ(level.well_placed, 0u);
  // A second above the melody started with it.
  const std::vector<Note> one{note(72, 0)};
  EXPECT_EQ(hp::second_onsets(one, sm::Parts{{note(74, 0.0000005)}}).size(), 1u);
  EXPECT_TRUE(hp::second_onsets(one, sm::Parts{{note(74.0001, 0)}}).empty());
  EXPECT_TRUE(hp::second_onsets(one, sm::Parts{{note(72, 0)}}).empty());
  EXPECT_EQ(hp::repeats(sm::Parts{line({60, 60.4, 61})}, 0), 1u);
  EXPECT_EQ(hp::repeats(sm::Parts{line({60, 61, 60})}, 0), 0u);
  EXPECT_EQ(hp::melody_unisons_octaves(line({60}), sm::Parts{line({72}), line({72.5})}), 1u);
}

TEST(Hp7aMotion, CensusExamples) {
  auto m = census(line({60, 62}), sm::Parts{line({72, 74})});
  EXPECT_EQ(m.parallel_octaves, 1u);
  EXPECT_EQ(m.parallel_octaves_with_melody, 1u);
  ASSERT_EQ(m.events.size(), 1u);
  EXPECT_EQ(m.events.begin()->first.size, std::numeric_limits<std::uint64_t>::max());
  // A fifth and a compound fifth between the same onsets.
  m = census(line({60, 62}), sm::Parts{line({67, 69}), line({41, 43})});
  EXPECT_EQ(m.parallel_fifths, 2u);
  EXPECT_EQ(m.fifths_by_size, (std::map<long long, std::uint64_t>{{7, 1}, {19, 1}}));
  // Contrary into a fifth from a fifth counts; from an octave it does not.
  EXPECT_EQ(census(line({67, 74}), sm::Parts{line({60, 55})}).contrary_perfects, 1u);
  EXPECT_EQ(census(line({72, 74}), sm::Parts{line({60, 55})}).events.size(), 0u);
  // A held line never counts.
  EXPECT_EQ(census(line({60, 60}), sm::Parts{line({65, 72})}).events.size(), 0u);
  // Third into octave, upper line by 2: nothing; by 3: one hidden perfect.
  EXPECT_EQ(census(line({62, 64}), sm::Parts{line({47, 52})}).hidden_perfects, 0u);
  EXPECT_EQ(census(line({61, 64}), sm::Parts{line({46, 52})}).hidden_perfects, 1u);
  // 12.4 semitones round to an octave.
  EXPECT_EQ(census(line({60, 62}), sm::Parts{line({72.4, 74.4})}).parallel_octaves, 1u);
}

TEST(Hp7aMotion, PlaceExcess) {
  const hp::MotionKey k1{0, 0, 1, 0, 0, 1}, k2{1, 0, 1, 0, 0, 1};
  const std::map<hp::MotionKey, std::uint64_t> fresh{{k1, 2}, {k2, 1}}, old{{k1, 3}};
  EXPECT_EQ(hp::place_excess(fresh, &old, 0), 1u);
  EXPECT_EQ(hp::place_excess(fresh, nullptr, 0), 3u);
  EXPECT_EQ(hp::place_excess(fresh, nullptr, 1), 0u);
}

namespace {

struct Song3 {
  std::vector<Note> melody;
  std::vector<std::vector<double>> pcs;
  std::vector<double> roots;
  std::vector<std::string> qualities;
  std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
  hp::Hp7aArgs args() const {
    hp::Hp7aArgs a;
    a.melody = melody;
    a.scale_pitch_classes = scale;
    a.preset = "basic-triads";
    a.chord_pitch_classes = pcs;
    a.chord_roots = roots;
    a.chord_qualities = qualities;
    a.voice_count = 3;
    a.placement = std::string("both");
    return a;
  }
};

}  // namespace

TEST(Hp7aPass, LowersAWideUpperPartAnOctaveAndLeavesOtherShapes) {
  Song3 s{line({67, 67}), {{0, 4, 7}, {0, 4, 7}}, {0, 0}, {"major", "major"}};
  // The upper part two octaves over a G4 melody: G4 to E6 leaves a gap of 21.
  std::vector<OutputHarmonyVoice> voices{voice(1, line({88, 88})), voice(2, line({60, 60})),
                                         voice(3, line({48, 48}))};
  hp::run_full_chords_hp7a_spacing_pass(voices, 3, s.args());
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{76, 76}));
  // The gap between the two lowest pitches never moves anything.
  std::vector<OutputHarmonyVoice> low{voice(1, line({72, 72})), voice(2, line({64, 64})), voice(3, line({36, 36}))};
  const auto low_start = low;
  hp::run_full_chords_hp7a_spacing_pass(low, 3, s.args());
  EXPECT_EQ(low, low_start);
  // Gates: two voices, a chord list of the wrong length.
  std::vector<OutputHarmonyVoice> two{voice(1, line({88, 88})), voice(2, line({60, 60}))};
  const auto two_start = two;
  hp::run_full_chords_hp7a_spacing_pass(two, 2, s.args());
  EXPECT_EQ(two, two_start);
  auto short_list = s;
  short_list.pcs.pop_back();
  auto wide = std::vector<OutputHarmonyVoice>{voice(1, line({88, 88})), voice(2, line({60, 60})),
                                              voice(3, line({48, 48}))};
  const auto wide_start = wide;
  hp::run_full_chords_hp7a_spacing_pass(wide, 3, short_list.args());
  EXPECT_EQ(wide, wide_start);
}

TEST(Hp7aPass, AMelodyOverAWideGapOnlyProposesRaisingAndFormsNoRun) {
  Song3 s{line({84}), {{0, 4, 7}}, {0}, {"major"}};
  const hp::Hp7aArgs args = s.args();
  const std::vector<OutputHarmonyVoice> voices{voice(1, line({88})), voice(2, line({64})), voice(3, line({48}))};
  const auto ctx = hp::build_ctx(args, voices);
  EXPECT_EQ(ctx.above, 1u);
  EXPECT_EQ(ctx.below, 2u);
  // Melody 84 over 64: the widest gap above the lowest pitch has the melody on top.
  const sm::Parts input{voices[0].notes, voices[1].notes, voices[2].notes};
  const auto [parts, decisions] = hp::pass(ctx, input);
  EXPECT_EQ(parts, input);
  EXPECT_TRUE(decisions.empty());
}

TEST(Hp7aPass, AppliesOnlyInItsCellAndTheRequestLaneDecidesOverTheSwitch) {
  harmony_core::engine::input_adapter::OracleInput in;
  in.preset = "basic-triads";
  in.placement = "both";
  in.voiceCount = 3;
  EXPECT_EQ(hp::resolve(in), hp::enabled_from_env());
  in.hp7a_spacing_lane = false;
  EXPECT_FALSE(hp::resolve(in));
  in.hp7a_spacing_lane = true;
  EXPECT_TRUE(hp::resolve(in));
  for (const auto& [preset, placement, voices] : std::vector<std::tuple<std::string, std::string, double>>{
           {"four-part-satb", "both", 3}, {"basic-triads", "above", 3}, {"basic-triads", "both", 2.999}}) {
    auto other = in;
    other.preset = preset;
    other.placement = placement;
    other.voiceCount = voices;
    EXPECT_FALSE(hp::resolve(other)) << preset << placement << voices;
  }
}
