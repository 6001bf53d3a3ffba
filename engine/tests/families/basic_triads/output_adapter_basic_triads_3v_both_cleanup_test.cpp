#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"
#include "support/three_voice_support.hpp"

namespace both = harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup;
namespace meta = harmony_core::engine::output_adapter_chord_metadata;
namespace work_count = harmony_core::engine::work_count;
using harmony_core::types::Note;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

struct BothRun {
  std::vector<double> melody{72};
  std::vector<meta::MetaChordState> chords{{0.0, "I", std::nullopt}};
  double above_ceiling = 96;
  std::size_t count = 3;
  enum class Step { All, Crossing, SemitoneLift, ChordToneLift };
  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines, Step step = Step::All) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    const double ceiling = above_ceiling;
    const both::BasicTriads3vBothFinalPassCleanupArgs args{
        0,  chords, mel, std::span<const double>(kCScale), [](const Note& n) { return n.start; },
        [ceiling](std::size_t, bool above) { return above ? ceiling : 84.0; }, 40, 36};
    switch (step) {
      case Step::All: both::run_output_adapter_basic_triads_3v_both_final_pass_cleanup(voices, count, args); break;
      case Step::Crossing: both::repair_lower_pair_crossings(voices, args); break;
      case Step::SemitoneLift: both::lift_high_voice_zero(voices, args, false); break;
      case Step::ChordToneLift: both::lift_high_voice_zero(voices, args, true); break;
    }
    return pitches(voices);
  }
};

TEST(BothCleanup, Gate) {
  const std::vector<std::vector<double>> faulty{{71}, {48}, {55}};
  BothRun two;
  two.count = 2;
  EXPECT_EQ(two.run(faulty), faulty);
  BothRun four;
  four.count = 4;
  EXPECT_EQ(four.run(faulty), faulty);
  BothRun no_chords;
  no_chords.chords.clear();
  EXPECT_EQ(no_chords.run(faulty), faulty);
  BothRun no_melody;
  no_melody.melody.clear();
  EXPECT_EQ(no_melody.run(faulty), faulty);
  EXPECT_NE(BothRun{}.run(faulty), faulty);
}

TEST(BothCleanup, LocalRevoicingFixesAFaultyStack) {
  const auto before = work_count::counts()[3];
  const auto out = BothRun{}.run({{71}, {48}, {55}});
  EXPECT_GT(work_count::counts()[3], before);
  EXPECT_GT(out[0][0], 72);
  EXPECT_LT(out[1][0], 72);
  EXPECT_LT(out[2][0], out[1][0]);
}

// Inside a request each stack cost weighs a hundred units against its work
// budget; once the budget is spent the stack searches stop, so a faulty stack
// keeps voice 0 under the melody (the request is refused at the chain's end).
TEST(BothCleanup, StackCostsWeighOnTheRequestAndStopOnceItIsSpent) {
  const std::vector<std::vector<double>> faulty{{71}, {48}, {55}};
  {
    const work_count::RequestScope request;
    const auto before = work_count::counts()[3];
    const auto out = BothRun{}.run(faulty);
    const auto stack_costs = work_count::counts()[3] - before;
    EXPECT_GT(out[0][0], 72);
    EXPECT_GT(stack_costs, 0u);
    EXPECT_GE(work_count::request_work(), 100 * stack_costs);
  }
  {
    const work_count::RequestScope request;
    work_count::advance_passes(work_count::kRequestBudget + 1);
    const auto before = work_count::counts()[3];
    const auto out = BothRun{}.run(faulty);
    EXPECT_EQ(out[0][0], 71);
    EXPECT_EQ(work_count::counts()[3], before);
  }
  work_count::reset();
}

TEST(BothCleanup, LowerPairCrossingSwapsWithoutARangeCheck) {
  struct Case {
    const char* name;
    double u, b;
    double new_u, new_b;
  };
  const Case cases[] = {
      {"voice 1 under the bass", 48, 55, 55, 48},
      {"bass above the melody", 60, 74, 71, 60},
      {"equal pitches", 50, 50, 50, 49},
      {"far under every floor", 20, 30, 30, 20},
  };
  const BothRun r;
  for (const Case& c : cases) {
    const auto out = r.run({{79}, {c.u}, {c.b}}, BothRun::Step::Crossing);
    EXPECT_EQ(out[1][0], c.new_u) << c.name;
    EXPECT_EQ(out[2][0], c.new_b) << c.name;
  }
}

TEST(BothCleanup, HighSemitoneLiftOfVoiceZero) {
  using Step = BothRun::Step;
  BothRun r;
  r.melody = {94};
  EXPECT_EQ(r.run({{95}, {88}, {80}}, Step::SemitoneLift)[0][0], 96);
  r.above_ceiling = 90;  // min(98, ceiling + 2) leaves no room above 95
  EXPECT_EQ(r.run({{95}, {88}, {80}}, Step::SemitoneLift)[0][0], 95);
  r.above_ceiling = 96;
  r.melody = {93};
  EXPECT_EQ(r.run({{94}, {88}, {80}}, Step::SemitoneLift)[0][0], 94);
}

TEST(BothCleanup, HighChordToneLiftOfVoiceZero) {
  // Over melody 88 voice 0 on A (no tone of the tonic triad) moves to the
  // cheaper of the admissible chord tones G 91 and C 96.
  using Step = BothRun::Step;
  BothRun r;
  r.melody = {88};
  EXPECT_EQ(r.run({{93}, {84}, {72}}, Step::ChordToneLift)[0][0], 91);
  // Already on a chord tone: stays.
  EXPECT_EQ(r.run({{96}, {84}, {72}}, Step::ChordToneLift)[0][0], 96);
  // Voice 1 not under the melody: stays.
  EXPECT_EQ(r.run({{93}, {91}, {72}}, Step::ChordToneLift)[0][0], 93);
}

// The crossing repair reads the bass note sounding when voice 1's note
// starts (the latest start still sounding, the first listed of equal starts,
// however many are struck together; in a rest the latest start before it;
// before the bass, its first note) and
// the melody note starting nearest then (the earlier on a tie). Voice 1 at 50
// meets the bass at 55 or above, so the two swap over: voice 1 takes the
// bass's pitch, or a semitone under the melody when the bass is not below it.
TEST(BothCleanup, CrossingRepairFindsTheNotesSoundingInTheirOwnRhythms) {
  using Notes = std::vector<Note>;
  const auto n = [](double pitch, double start, double length) { return Note{pitch, start, length, {}, {}}; };
  struct Case {
    const char* what;
    double t;  // voice 1's note starts here
    Notes bass;
    Notes melody;
    double voice_1;
    std::vector<double> bass_after;
  };
  const Notes steady = {n(72, 0, 1), n(72, 1, 1), n(72, 2, 1), n(72, 3, 1), n(72, 4, 1)};
  const std::vector<Case> cases = {
      {"a held note, past a short one that has ended", 2, {n(55, 0, 4), n(40, 1, 0.5)}, steady, 55, {50, 40}},
      {"two starting together", 2.5, {n(55, 2, 2), n(58, 2, 1)}, steady, 55, {50, 58}},
      {"struck together with ends in no order", 2.5, {n(55, 0, 1), n(57, 0, 3), n(58, 0, 0.5), n(59, 1, 0.5), n(60, 1, 4)},
       steady, 60, {55, 57, 58, 59, 50}},
      {"the first listed still sounding of the latest start", 2, {n(55, 1, 0.5), n(57, 1, 3), n(59, 1, 3)}, steady, 57,
       {55, 50, 59}},
      {"in a rest, the latest start", 3, {n(55, 0, 1), n(57, 1, 1), n(59, 1, 0.5)}, steady, 57, {55, 50, 59}},
      {"before the first bass note", 1, {n(55, 3, 1), n(57, 4, 1)}, steady, 55, {50, 57}},
      {"the nearest melody note under the bass", 3, {n(55, 0, 8)}, {n(60, 0, 1), n(53, 3.4, 1)}, 52, {50}},
      {"two melody notes as near", 3, {n(55, 0, 8)}, {n(60, 2, 1), n(53, 4, 1)}, 55, {50}},
  };
  const std::vector<meta::MetaChordState> chords{{0.0, "I", std::nullopt}};
  for (const Case& c : cases) {
    std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice> voices = {
        {"", {n(79, c.t, 1)}}, {"", {n(50, c.t, 1)}}, {"", c.bass}};
    const both::BasicTriads3vBothFinalPassCleanupArgs args{
        0,  chords, c.melody, std::span<const double>(kCScale), [](const Note& note) { return note.start; },
        [](std::size_t, bool above) { return above ? 96.0 : 84.0; }, 40, 36};
    both::repair_lower_pair_crossings(voices, args);
    EXPECT_EQ(voices[1].notes[0].pitch, c.voice_1) << c.what;
    std::vector<double> bass;
    for (const Note& note : voices[2].notes) bass.push_back(note.pitch);
    EXPECT_EQ(bass, c.bass_after) << c.what;
  }
}

TEST(BothCleanup, StackCostCountsEachEvaluation) {
  both::BothContext ctx;
  ctx.scale = kCScale;
  ctx.harmonyMinPitchUpper = 40;
  ctx.harmonyMinPitchBassStrictTriads = 36;
  ctx.ceiling = [](std::size_t, bool) { return 96.0; };
  const std::vector<double> pcs{0, 4, 7};
  const auto before = work_count::counts()[3];
  const double good = both::both_stack_cost({76, 67, 60}, {76, 67, 60}, 72, pcs, 0, ctx);
  const double crossed = both::both_stack_cost({76, 60, 67}, {76, 67, 60}, 72, pcs, 0, ctx);
  EXPECT_EQ(work_count::counts()[3], before + 2);
  EXPECT_GT(crossed, good + 1400);
  EXPECT_EQ(both::both_step_candidates(0, 76, 72, ctx), (std::vector<double>{76, 64, 88, 52}));
  EXPECT_DOUBLE_EQ(both::both_move_cost(12, 0.92), 0.92 * 12 + 780 + 54);
  EXPECT_DOUBLE_EQ(both::both_move_cost(10, 0.82), 0.82 * 10 + 120 + 18);
}

}  // namespace
