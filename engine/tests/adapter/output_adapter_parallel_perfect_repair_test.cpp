#include "adapter/output_adapter_parallel_perfect_repair.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace ppr = harmony_core::engine::output_adapter_parallel_perfect_repair;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using guard_test::Pitches;
using guard_test::pitches;

using Chords = std::vector<std::vector<double>>;
using Roots = std::vector<std::optional<double>>;

// One pass call over small fixtures; every voice is below the melody by
// placement, with ceilings 84.
struct Repair {
  std::string melody;  // pitch array, one note per beat
  std::optional<Chords> chords;
  std::optional<Roots> roots = std::nullopt;
  bool prefer = false;
  std::uint8_t side = 0;
  double minPitch = 28;
  bool enabled = true;

  Pitches run(std::string_view voices, std::optional<std::size_t> count = std::nullopt) const {
    auto vs = guard_test::lines(voices);
    const auto mel = guard_test::line(melody);
    const double n = static_cast<double>(vs.size());
    const auto rc = rp::from_scalars(std::string("below"), n, std::nullopt, n - 1, 84, 84, minPitch, 40);
    ppr::ParallelPerfectRepairArgs args{enabled, prefer, side, std::nullopt, mel, std::nullopt, std::nullopt,
                                        minPitch, rc};
    if (chords) args.chord_pitch_classes = std::span<const std::vector<double>>(*chords);
    if (roots) args.chord_roots = std::span<const std::optional<double>>(*roots);
    ppr::run_parallel_perfect_repair_pass(vs, count.value_or(vs.size()), args);
    return pitches(vs);
  }
};

TEST(ParallelPerfectRepair, FifthWithTheMelodyMovesToTheNearestChordToneThatBreaksIt) {
  // 69 would double the melody; 65 is the smallest move that leaves no fifth.
  const Repair r{"[67,69]", Chords{{}, {2, 5, 9}}};
  EXPECT_EQ(r.run("[[60,62],[48,48]]"), (Pitches{{60, 65}, {48, 48}}));
}

TEST(ParallelPerfectRepair, OctavesBetweenVoicesCountButUnisonsDoNot) {
  // The lower voice sits on the root and is the lowest, so the upper one moves.
  const Repair octaves{"[74,72]", Chords{{}, {2, 5, 9}}};
  EXPECT_EQ(octaves.run("[[60,62],[48,50]]"), (Pitches{{60, 65}, {48, 50}}));
  const Repair unisons{"[74,72]", Chords{{}, {4, 7, 11}}};
  EXPECT_EQ(unisons.run("[[50,52],[50,52]]"), (Pitches{{50, 52}, {50, 52}}));
}

TEST(ParallelPerfectRepair, LowestVoiceOnTheRootIsNeverMoved) {
  // The lowest voice makes the fifth with the melody; with root 2 it stays,
  // with an explicit root 5 it moves to 57.
  Repair r{"[67,69]", Chords{{}, {2, 5, 9}}};
  EXPECT_EQ(r.run("[[64,65],[60,62]]"), (Pitches{{64, 65}, {60, 62}}));
  r.roots = Roots{std::nullopt, 5.0};
  EXPECT_EQ(r.run("[[64,65],[60,62]]"), (Pitches{{64, 65}, {60, 57}}));
}

TEST(ParallelPerfectRepair, OnlyChordThirdIsKeptUnlessAnotherPartHasIt) {
  struct Case {
    const char* what;
    const char* voices;
    double expected;
  };
  // F major, third 9 (pitch 57 in the upper voice).
  const Case cases[] = {
      {"the only third moves to another third", "[[55,57],[41,41]]", 45},
      {"a third doubled elsewhere may leave", "[[55,57],[45,45]]", 60},
  };
  for (const Case& c : cases) {
    const Repair r{"[62,64]", Chords{{}, {5, 9, 0}}};
    EXPECT_EQ(r.run(c.voices)[0], (std::vector<double>{55, c.expected})) << c.what;
  }
}

TEST(ParallelPerfectRepair, MissingThirdIsPreferredOnlyWhenAsked) {
  // 60 (back to the previous pitch) and 64 (the third) both break the fifth by two semitones.
  for (const bool prefer : {false, true}) {
    Repair r{"[67,69]", Chords{{}, {0, 4, 7}}};
    r.prefer = prefer;
    EXPECT_EQ(r.run("[[60,62],[48,48]]")[0], (std::vector<double>{60, prefer ? 64.0 : 60.0})) << prefer;
  }
}

TEST(ParallelPerfectRepair, SideKeepingLevelsRankOrRefuseMovesToTheMelodysOtherSide) {
  struct Case {
    double minPitch;
    std::uint8_t side;
    double expected;
  };
  // 64 (above the melody, 9 semitones) and 45 (below, 10 semitones) both
  // break the fifth; 57 and 52 double the other voices.
  const Case cases[] = {{28, 0, 64}, {28, 1, 45}, {28, 2, 45}, {46, 1, 64}, {46, 2, 55}};
  for (const Case& c : cases) {
    Repair r{"[60,62]", Chords{{}, {9, 4}}, Roots{std::nullopt, 9.0}};
    r.minPitch = c.minPitch;
    r.side = c.side;
    EXPECT_EQ(r.run("[[53,55],[57,57],[52,52]]")[0], (std::vector<double>{53, c.expected}))
        << c.minPitch << " " << int{c.side};
  }
}

TEST(ParallelPerfectRepair, MoveAtOnePositionIsTheStartOfTheNext) {
  // Position 1 moves 62 to 65. Seen from 65, the step to 64 under the
  // melody's 69 -> 71 is contrary motion, so position 2 keeps its note; from
  // the old 62 it would have been a second fifth.
  const Repair r{"[67,69,71]", Chords{{}, {2, 5, 9}, {0, 4, 7}}};
  EXPECT_EQ(r.run("[[60,62,64],[48,48,48]]")[0], (std::vector<double>{60, 65, 64}));
}

TEST(ParallelPerfectRepair, GateNeedsTwoVoicesTwoPositionsChordsAndTheSwitch) {
  const std::string voices = "[[60,62],[48,48]]";
  const Pitches unchanged{{60, 62}, {48, 48}};
  Repair r{"[67,69]", Chords{{}, {2, 5, 9}}};
  EXPECT_EQ(r.run(voices, 1), unchanged) << "one voice";
  r.enabled = false;
  EXPECT_EQ(r.run(voices), unchanged) << "switched off";
  r.enabled = true;
  r.chords = std::nullopt;
  EXPECT_EQ(r.run(voices), unchanged) << "no chords";
  r.chords = Chords{{2, 5, 9}};
  EXPECT_EQ(r.run(voices), unchanged) << "no chord at position 1";
  const Repair one_note{"[67]", Chords{{}, {2, 5, 9}}};
  EXPECT_EQ(one_note.run(voices), unchanged) << "one melody note";
}

TEST(ParallelPerfectRepair, EffectiveSideFollowsTheLaneSwitchesAndTheStageRunSwitch) {
  struct Case {
    std::optional<bool> lane, both, forStage;
    bool stageRun;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {{}, true, true, true, 0},      {false, true, true, true, 0},   {true, {}, true, true, 1},
      {true, false, true, true, 1},   {true, true, true, false, 2},   {true, true, false, true, 2},
      {true, true, {}, true, 2},      {true, true, false, false, 1},  {true, true, {}, false, 1},
  };
  for (const Case& c : cases) {
    harmony_core::engine::input_adapter::OracleInput request;
    request.parallel_side_lane = c.lane;
    request.parallel_both_sides = c.both;
    request.parallel_side_for_stage = c.forStage;
    request.vl_stage = harmony_core::engine::voice_leading_stage::VlStage{};
    request.vl_stage->run = c.stageRun;
    EXPECT_EQ(ppr::effective_parallel_side(request), c.expected)
        << c.lane.value_or(false) << c.both.value_or(false) << c.forStage.value_or(false) << c.stageRun;
  }
}

}  // namespace
