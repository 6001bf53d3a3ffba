/*
 * Pins the penalty scores for whole chord stacks and for a single candidate voice, where a lower
 * score is the better voicing. Each case fills an argument struct with pitches, chord classes,
 * melody and optional reference, then compares the result exactly, which works because the terms
 * are whole numbers. Two further tests isolate the open-fifth reward and the counter raised by the
 * blocked-third check.
 */
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"

namespace soph = harmony_core::engine::output_adapter_full_chords_sophistication;

namespace {

// NaN equals nothing, itself included, so it can neither repeat a pitch class nor count as held.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kCMajor = {0, 4, 7};

}  // namespace

TEST(FullChordsSophistication, StackScores) {
  struct Case {
    std::string name;
    std::vector<double> stack;
    std::vector<double> chord;
    std::optional<std::vector<double>> reference;
    double melody;
    bool above;
    double expected;
  };
  const std::optional<std::vector<double>> none;
  // Stacks longer than any voice count: every NaN class counts as a class of its own.
  std::vector<double> nan_stack(17, kNaN);
  nan_stack.push_back(60);
  const std::vector<double> twenty_roots(20, 60);
  // Sums are left unevaluated where the separate terms matter. Each held chord tone is worth -4:
  // three of them take -29 to -41, while 66 earns nothing although it is held, being outside C
  // major. A reference whose length differs from the stack's is ignored. The third, class 4, is
  // blocked when the melody is a semitone or a tritone from it: 77 is class 5 and 70 is class 10.
  // In the twenty-root case, 18 * 19 charges every repeat after the first root.
  const Case cases[] = {
      {"complete triad, free third", {60, 64, 67}, kCMajor, none, 76, false, -29},
      {"held tones", {60, 64, 67}, kCMajor, std::vector<double>{60, 64, 67}, 76, false, -41},
      {"reference of another length", {60, 64, 67}, kCMajor, std::vector<double>{60, 64}, 76, false, -29},
      {"only the held chord tone counts", {60, 64, 66}, kCMajor, std::vector<double>{60, 0, 66}, 76, false,
       -4 - 5 + 12 - 4},
      {"third missing under a foreign melody", {60, 72, 67}, kCMajor, none, 81, false, 28},
      {"blocked third below", {60, 64, 67}, kCMajor, none, 77, false, -6},
      {"blocked third on top above", {60, 67, 76}, kCMajor, none, 53, true, 4},
      {"blocked third not on top above", {64, 60, 67}, kCMajor, none, 53, true, -6},
      {"free third on top above", {60, 67, 76}, kCMajor, none, 84, true, -18 - 8 - 6},
      {"blocked third missing, open fifth", {60, 67}, kCMajor, none, 65, false, -4 - 10},
      {"tritone blocks the third of a foreign melody", {60, 67}, kCMajor, none, 70, false, -4 - 10},
      {"root melody, two roots and the third", {48, 60, 64, 67}, kCMajor, none, 72, false, -18 - 5 + 8 - 6},
      {"root melody, one root, no third", {60, 67}, kCMajor, none, 72, false, -4 + 14 + 18 + 22},
      {"melody doubled while incomplete", {67, 67}, kCMajor, none, 79, false, 10 * 2 + 18 + 14 + 2 * 12},
      {"root melody doubled while incomplete", {60, 60}, kCMajor, none, 72, false,
       10 * 2 + 18 * 1 + 14 + 12 + 6 * 2 + 2 * 22},
      {"dyad chord: no third terms", {60, 60}, {0, 7}, none, 79, false, -18},
      {"seventeen NaN pitches and a root", nan_stack, kCMajor, none, 76, false, -4 - 5},
      {"twenty roots under a root melody", twenty_roots, kCMajor, none, 72, false,
       10 * 2 + 18 * 19 + 14 + 12 + 6 * 20 + 20 * 22},
      {"empty stack", {}, kCMajor, none, 76, false, 0},
      {"empty chord", {60}, {}, none, 76, false, 0},
  };
  for (const Case& c : cases) {
    // A fresh struct per case keeps the optional root, fifth and reference of one case from
    // leaking into the next.
    soph::StackSophisticationArgs args;
    if (!c.chord.empty()) args.root_pc = c.chord[0];
    // The fifth is taken from the third chord entry, so a two-note chord leaves it unset even when
    // it contains class 7.
    if (c.chord.size() >= 3) args.fifth_pc = c.chord[2];
    args.stack_pitches = c.stack;
    args.chord_pcs = c.chord;
    if (c.reference) args.reference_pitches = std::span<const double>(*c.reference);
    args.melody_pitch = c.melody;
    args.stack_above = c.above;
    EXPECT_EQ(soph::score_full_chords_stack_sophistication(args), c.expected) << c.name;
  }
}

TEST(FullChordsSophistication, OpenFifthRewardNeedsRootAndFifthGiven) {
  soph::StackSophisticationArgs args;
  const std::vector<double> stack = {60, 67};
  args.stack_pitches = stack;
  args.chord_pcs = kCMajor;
  // Melody 65 is a semitone from the third's class, so the third is blocked and its absence costs
  // nothing; only then can the bare fifth show its reward.
  args.melody_pitch = 65;
  args.root_pc = 0;
  EXPECT_EQ(soph::score_full_chords_stack_sophistication(args), -4);
  // Naming the fifth is the only change, and it brings the -10: -4 becomes -14.
  args.fifth_pc = 7;
  EXPECT_EQ(soph::score_full_chords_stack_sophistication(args), -14);
}

TEST(FullChordsSophistication, StackScoreCountsTheBlockedTest) {
  // The counters outlive a call, so they must be cleared before an exact count can be expected.
  harmony_core::engine::work_count::reset();
  soph::StackSophisticationArgs args;
  const std::vector<double> stack = {60, 64, 67};
  args.stack_pitches = stack;
  args.chord_pcs = kCMajor;
  args.melody_pitch = 76;
  (void)soph::score_full_chords_stack_sophistication(args);
  EXPECT_EQ(harmony_core::engine::work_count::counts()[13], 1U);
  // A two-note chord has no third to test, so the second call leaves the count at 1.
  args.chord_pcs = std::span<const double>(kCMajor).first(2);
  (void)soph::score_full_chords_stack_sophistication(args);
  EXPECT_EQ(harmony_core::engine::work_count::counts()[13], 1U);
}

TEST(FullChordsSophistication, SingleVoiceScores) {
  struct Case {
    std::string name;
    double candidate;
    double reference;
    double melody;
    std::vector<double> chord;
    double expected;
  };
  // A held free third scores -10 for the third and -4 for staying, -14 in all; with a NaN
  // reference only the -10 remains. Moving by an octave from the reference earns a smaller -3, as
  // the dyad case shows alone. A blocked third turns into a penalty of 14. Holding a tone outside
  // the chord earns nothing.
  const Case cases[] = {
      {"held free third", 64, 64, 79, kCMajor, -14},
      {"held third under a third melody", 64, 64, 76, kCMajor, -6},
      {"octave of the root under a root melody", 72, 60, 84, kCMajor, 13},
      {"blocked third", 64, 67, 77, kCMajor, 14},
      {"fifth under a root melody", 67, 60, 72, kCMajor, 6},
      {"fifth doubling a fifth melody", 67, 62, 79, kCMajor, 12},
      {"root under a third melody: no doubling term", 60, 62, 76, kCMajor, 0},
      {"foreign melody: no doubling terms", 60, 62, 81, kCMajor, 0},
      {"held non-chord tone", 62, 62, 76, kCMajor, 0},
      {"NaN reference", 64, kNaN, 79, kCMajor, -10},
      {"dyad: only the held terms", 72, 60, 79, {0, 7}, -3},
      {"empty chord", 64, 64, 79, {}, 0},
  };
  for (const Case& c : cases) {
    soph::SingleVoiceSophisticationArgs args;
    if (!c.chord.empty()) args.root_pc = c.chord[0];
    if (c.chord.size() >= 3) args.fifth_pc = c.chord[2];
    args.chord_pcs = c.chord;
    args.candidate_pitch = c.candidate;
    args.reference_pitch = c.reference;
    args.melody_pitch = c.melody;
    EXPECT_EQ(soph::score_full_chords_single_voice_sophistication(args), c.expected) << c.name;
  }
}
