#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "request/work_count.hpp"
#include "support/interval_pass_fixture.hpp"

namespace both = harmony_core::engine::final_pass_simple_harmony_6ths_2v_both;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

// The pass's arguments over a melody and its chords in C major.
both::SimpleHarmony6ths2vBothArgs pass_args(const std::vector<Note>& melody,
                                            const std::vector<cm::MetaChordState>& chords) {
  static const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  both::SimpleHarmony6ths2vBothArgs args;
  args.tonic = 0;
  args.melodyNotes = melody;
  args.chordStates = chords;
  args.rangeContext.harmonyMaxAbove = 84;
  args.rangeContext.harmonyMaxBelow = 84;
  args.scalePitchClasses = std::span<const double>(scale);
  args.harmonyMinPitchBass = 28;
  args.harmonyMinPitchUpper = 40;
  return args;
}

both::SixthsBothPosition c_major_at_60() {
  both::SixthsBothPosition p;
  p.melody = 60;
  p.currentUpper = 69;
  p.currentLower = 52;
  p.chordPcs = {0, 4, 7};
  p.root = 0;
  p.fifth = 7;
  return p;
}

TEST(SixthsBothPass, CountsItsPositionsAndIsLeftOutPastTheBudget) {
  namespace wc = harmony_core::engine::work_count;
  const std::vector<Note> melody = line({64, 65, 67, 69});
  const std::vector<OutputHarmonyVoice> start = {{"harmony-1", line({67, 69, 71, 72})},
                                                 {"harmony-2", line({60, 62, 64, 65})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {2, "V", std::nullopt}};
  auto args = pass_args(melody, chords);
  auto alone = start;
  both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(alone, 2, args);
  ASSERT_NE(alone, start);
  for (const bool room : {true, false}) {
    auto voices = start;
    wc::RequestScope request;
    if (!room) wc::advance_passes(wc::kRequestBudget - 4 * 1250 + 1);
    both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(voices, 2, args);
    EXPECT_EQ(voices, room ? alone : start) << room;
    EXPECT_GE(wc::request_work(), room ? 4 * 1250 : wc::kRequestBudget) << room;
  }
}

}  // namespace

TEST(SixthsBothCosts, LeapAndPairCosts) {
  struct Leap {
    double d, cost;
  };
  const Leap leaps[] = {{9, 6.75}, {10, 7.5 + 106}, {12, 9 + 408}, {19, 14.25 + 760 + 74}, {24, 18 + 1240 + 88}};
  for (const Leap& l : leaps) EXPECT_NEAR(both::sixths_pair_both_leap_cost(l.d), l.cost, 1e-9) << l.d;

  const both::SimpleHarmony6ths2vBothArgs args;
  auto p = c_major_at_60();
  // A sixth on each side, 17 apart: only A off the chord pays.
  EXPECT_NEAR(both::sixths_pair_both_pair_cost(args, p, 69, 52), 48, 1e-9);
  // A fifth above over a sixth below, both chord tones: supported.
  EXPECT_NEAR(both::sixths_pair_both_pair_cost(args, p, 67, 52), 1.8 + 18 + 8 + 140 - 48, 1e-9);
  p.start = 1;
  EXPECT_NEAR(both::sixths_pair_both_pair_cost(args, p, 67, 52), 1.8 + 18 + 8 + 140 - 22, 1e-9);
  // Forbidden: the upper voice at the melody (unless there is no room
  // above), the lower voice at it, over 108.
  EXPECT_TRUE(std::isinf(both::sixths_pair_both_pair_cost(args, p, 60, 52)));
  EXPECT_TRUE(std::isinf(both::sixths_pair_both_pair_cost(args, p, 69, 60)));
  p.melody = 99;
  EXPECT_TRUE(std::isfinite(both::sixths_pair_both_pair_cost(args, p, 108, 91)));
  EXPECT_TRUE(std::isinf(both::sixths_pair_both_pair_cost(args, p, 108.5, 91)));
  p.upperRoomBlocked = true;
  EXPECT_TRUE(std::isfinite(both::sixths_pair_both_pair_cost(args, p, 99, 91)));
}

TEST(SixthsBothCosts, FifthSupportBaseCostAndScore) {
  const std::vector<double> c_major = {0, 4, 7};
  struct Case {
    both::Pair pair;
    bool supported;
  };
  // Over C (60) with the C major chord.
  const Case cases[] = {
      {{67, 52}, true},   // G above, E below
      {{67, 51}, false},  // E flat is no chord tone
      {{69, 53}, false},  // no fifth
      {{76, 53}, false},  // F is no chord tone
      {{67, 60}, false},  // the lower voice at the melody
  };
  for (const Case& c : cases)
    EXPECT_EQ(both::sixths_pair_both_fifth_support(c.pair, c_major, 60), c.supported) << c.pair.first;
  EXPECT_NEAR(both::sixths_pair_both_base_cost({68, 52}, {68, 52}, std::nullopt, std::nullopt, 60, c_major),
              80 + 80 + 4, 1e-9);
  EXPECT_NEAR(both::sixths_pair_both_base_cost({68, 52}, {68, 52}, both::Pair{68, 40}, std::nullopt, 60, c_major),
              164 + 0.2 * (9 + 408), 1e-9);
  // High melodies pay for compound sixths.
  EXPECT_NEAR(both::sixths_pair_both_base_cost({117, 88}, {117, 88}, std::nullopt, std::nullopt, 96, {}),
              80 + 210 + 8 + 220, 1e-9);
  const auto [count, span] =
      both::sixths_pair_both_sequence_score({{68, 52}, {67, 52}, {64, 57}}, {60, 60, 60}, {c_major, c_major, c_major});
  EXPECT_EQ(count, 1);
  EXPECT_EQ(span, 16 + 15 + 7);
}

// Voices a third from the melody end a sixth (or a sixth and an octave)
// above and below most notes of a C major tune, or a sixth on one side and a
// chord's fifth on the other; a position without a chord leaves the whole
// line alone.
TEST(SixthsBothPass, SixthOnEachSide) {
  const std::vector<Note> melody = line({64, 65, 67, 69, 67, 65, 64, 62});
  const std::vector<OutputHarmonyVoice> start = {{"harmony-1", line({67, 69, 71, 72, 71, 69, 67, 65})},
                                                 {"harmony-2", line({60, 62, 64, 65, 64, 62, 60, 59})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {2, "V", std::nullopt},
                                                  {4, "I", std::nullopt}, {6, "V", std::nullopt}};
  auto args = pass_args(melody, chords);
  auto voices = start;
  both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(voices, 2, args);
  int sixths = 0;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double up = voices[0].notes[i].pitch - melody[i].pitch;
    const double down = melody[i].pitch - voices[1].notes[i].pitch;
    EXPECT_GT(up, 0) << i;
    EXPECT_GT(down, 0) << i;
    // A sixth on each side, or a fifth that the chord supports on one side.
    const auto sixth = [](double d) { return d == 8 || d == 9 || d == 20 || d == 21; };
    if ((sixth(up) && sixth(down)) || (up == 7 && sixth(down)) || (down == 7 && sixth(up))) ++sixths;
  }
  EXPECT_GE(sixths, 6);
  const std::vector<cm::MetaChordState> late = {{1, "I", std::nullopt}};
  args.chordStates = late;
  voices = start;
  both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(voices, 2, args);
  EXPECT_EQ(voices, start);
}
