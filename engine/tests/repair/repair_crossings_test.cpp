#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"
#include "tessiro/json/record.hpp"

using namespace repair_test;

namespace {

TEST(RepairCrossingCount, CountsInversionsAgainstTheFirstSharedOnset) {
  struct Case {
    const char* what;
    pgr::Voices voices;
    std::size_t expected;
  };
  const Case cases[] = {
      {"equal at the first shared onset: nothing, whatever follows", voices({{60, 60, 70}, {60, 65, 64}}), 0},
      {"crossed at the second onset and stays crossed for three more", voices({{60, 70, 70, 70, 70}, {64, 65, 65, 65, 65}}),
       4},
      {"equal pitches at a later onset add nothing", voices({{60, 64, 70}, {64, 64, 65}}), 1},
      {"three voices: every pair counts", voices({{60, 70}, {64, 65}, {67, 62}}), 3},
      {"one voice", voices({{60, 70}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pgr::count_crossings_time_based(c.voices), c.expected);
  }
  // Starts that differ by any amount are not shared onsets.
  const pgr::Voices apart = {voice("a", {note(60, 0), note(70, 1)}), voice("b", {note(64, 0), note(65, 1.0000001)})};
  EXPECT_EQ(pgr::count_crossings_time_based(apart), 0u);
}

TEST(RepairVoiceCrossings, MelodyStepPutsEachNoteOnItsSide) {
  struct Case {
    const char* what;
    double melody;
    double pitch;
    std::optional<std::vector<double>> allowed;
    double expected;
  };
  const Case cases[] = {
      {"an octave down reaches 2 below the melody", 60, 63, std::nullopt, 51},
      {"under 24 the class is re-placed, then the nearest pitch 2 below the melody", 30, 33, std::nullopt, 28},
      {"with allowed classes the fallback takes the nearest allowed pitch", 30, 33, std::vector<double>{0, 4, 7}, 28},
      {"no candidate 2 to 24 below within the range: the re-placed pitch stays", 25, 27, std::nullopt, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out =
        pgr::repair_voice_crossings(line({c.melody}), voices({{c.pitch}}), "below", std::nullopt, c.allowed);
    EXPECT_EQ(out[0].notes[0].pitch, c.expected);
  }
}

TEST(RepairVoiceCrossings, GroupStepOrdersVoicesOfOneSide) {
  const auto melody = line({90});
  // Below voices descend with their index: the later one moves down an octave.
  EXPECT_EQ(pitches(pgr::repair_voice_crossings(melody, voices({{60}, {60}}), "below", std::nullopt, std::nullopt)),
            (Pitches{{60}, {48}}));
  // An octave lower would fall under 24; the re-placement gives the same
  // pitch back, the exchange changes nothing and the unison stays.
  EXPECT_EQ(pitches(pgr::repair_voice_crossings(melody, voices({{30}, {30}}), "below", std::nullopt, std::nullopt)),
            (Pitches{{30}, {30}}));
  // Any other placement orders every voice as an above voice (ascending).
  EXPECT_EQ(pitches(pgr::repair_voice_crossings({}, voices({{64}, {60}}), "none", std::nullopt, std::nullopt)),
            (Pitches{{64}, {72}}));
}

TEST(RepairVoiceCrossings, LeapStepDecidesSidesWithoutTheAboveCount) {
  // With "both" and two voices above, voice 1 is an above voice for the
  // melody and group steps but a below voice for the leap step: its leap of
  // 25 folds to the octave below the melody nearest its previous note.
  const std::vector<Note> melody = {note(60, 0, 2)};
  const auto out = pgr::repair_voice_crossings(melody, voices({{62, 62}, {65, 90}}), "both", 2.0, std::nullopt);
  EXPECT_EQ(pitches(out), (Pitches{{62, 62}, {65, 54}}));
}

TEST(RepairVoiceCrossings, EmptyInputs) {
  EXPECT_TRUE(pgr::repair_voice_crossings(line({60}), {}, "below", std::nullopt, std::nullopt).empty());
  // An empty melody still runs the group step.
  EXPECT_EQ(pitches(pgr::repair_voice_crossings({}, voices({{50}, {60}}), "below", std::nullopt, std::nullopt)),
            (Pitches{{50}, {48}}));
}

TEST(RepairVoiceCrossings, HugeAndNonFinitePitchesEnd) {
  const double huge = 1e300;
  const double inf = std::numeric_limits<double>::infinity();
  for (double p : {huge, -huge, inf, std::nan("")}) {
    // Octave walks give up instead of adding 12 forever.
    const auto out = pgr::repair_voice_crossings_impl(line({60}), voices({{p}, {p}}), "above", std::nullopt,
                                                      std::nullopt, inf);
    EXPECT_EQ(out.size(), 2u);
  }
}

TEST(RepairVoiceCrossings, NearestPlacementFallback) {
  const std::vector<double> triad = {0, 4, 7};
  EXPECT_EQ(pgr::nearest_placement_fallback(triad, true, 60, 50, 96), std::optional<double>(64));
  EXPECT_EQ(pgr::nearest_placement_fallback(triad, false, 60, 70, 96), std::optional<double>(55));
  // Equal distances keep the order of generation: class 7 before class 5.
  EXPECT_EQ(pgr::nearest_placement_fallback(std::vector<double>{7, 5}, true, 60, 66, 96), std::optional<double>(67));
  EXPECT_EQ(pgr::nearest_placement_fallback(std::nullopt, true, 60, 50, 96), std::optional<double>(62));
  EXPECT_EQ(pgr::nearest_placement_fallback(std::nullopt, true, 95, 50, 96), std::nullopt);
}

TEST(DiagnoseVoiceCrossings, ListsTheCrossingsTheRepairLeaves) {
  // The leap step folds voice 1's leap under voice 0 at beat 1.
  const auto d = pgr::diagnose_voice_crossings({}, voices({{60, 70}, {64, 78}}), "none");
  EXPECT_EQ(tsr::json::to_json_text(d),
            R"({"beforeRepair":0,"afterRepair":1,"unrepairedLocations":[{"time":1,"voiceA":"v0","voiceB":"v1"}]})");
}

}  // namespace
