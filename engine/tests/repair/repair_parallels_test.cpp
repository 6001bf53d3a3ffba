/*
 * Pins down how parallel perfect intervals are counted and repaired, that is, two lines moving the
 * same way between two intervals of the same perfect class. The counter takes voices plus a melody
 * that may be empty. The repair takes the same material with allowed pitch classes, a placement
 * and optional preferred intervals, and its result is compared as a table of pitches per voice.
 * One repaired result goes back through the counter to show that no parallel is left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"

using namespace repair_test;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(RepairParallelCount, PerfectClassesInSimilarMotion) {
  struct Case {
    const char* what;
    pgr::Voices voices;
    std::vector<Note> melody;
    std::size_t expected;
  };
  // Intervals are compared modulo the octave: 79 over 60 is 19, class 7, and 81 over 74 is 7, so
  // the shared upward motion counts once.
  const Case cases[] = {
      {"fifth to fifth, similar", voices({{60, 62}}), line({67, 69}), 1},
      {"fifth to fifth, contrary", voices({{60, 55}}), line({67, 74}), 0},
      {"fifth to fifth, one line holds", voices({{60, 60}}), line({67, 53}), 0},
      {"octave to octave", voices({{72, 74}, {60, 62}}), {}, 1},
      {"octave to double octave", voices({{72, 86}, {60, 62}}), {}, 1},
      {"octave to unison, the lower line leaping past", voices({{72, 74}, {60, 74}}), {}, 1},
      {"fifth to octave", voices({{67, 74}, {60, 62}}), {}, 0},
      {"twelfth to fifth", voices({{79, 81}, {60, 74}}), {}, 1},
      {"a fourth is not perfect here", voices({{65, 67}, {60, 62}}), {}, 0},
      {"one voice, empty melody", voices({{60, 62}}), {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pgr::count_parallel_perfects(c.voices, c.melody), c.expected);
  }
}

TEST(RepairParallelCount, OnlySharedOnsetsAreCompared) {
  // Starts 1 and 1.5 never meet.
  const pgr::Voices apart = {voice("a", {note(60, 0), note(62, 1)}), voice("b", {note(67, 0), note(69, 1.5)})};
  EXPECT_EQ(pgr::count_parallel_perfects(apart, {}), 0u);
  // Beat 1 belongs to one voice only, so beats 0 and 2 are adjacent.
  const pgr::Voices gap = {voice("a", {note(67, 0), note(50, 1), note(69, 2)}), voice("b", {note(60, 0), note(62, 2)})};
  // Beat 0 gives 67 over 60 and beat 2 gives 69 over 62, both 7 with both lines rising; the 50 in
  // between is skipped.
  EXPECT_EQ(pgr::count_parallel_perfects(gap, {}), 1u);
}

TEST(RepairParallelPerfects, MelodyPhaseMovesTheVoice) {
  struct Case {
    const char* what;
    std::vector<Note> melody;
    pgr::Voices voices;
    std::vector<double> allowed;
    std::string placement;
    std::optional<std::vector<double>> preferred;
    Pitches expected;
  };
  // In the first row 62 under 69 repeats the fifth of 60 under 67, so it moves to 60, nine
  // semitones below the melody. Preferring class 4 gives 65 instead, as 69 - 65 = 4.
  const Case cases[] = {
      {"the first acceptable candidate of the downward table", line({67, 69}), voices({{60, 62}}), kCMajor, "below",
       std::nullopt, {{60, 60}}},
      {"a preferred interval class wins over earlier candidates", line({67, 69}), voices({{60, 62}}), kCMajor,
       "below", std::vector<double>{4}, {{60, 65}}},
      // Parallel unisons: the first candidate, a semitone under the melody, is refused.
      {"a candidate a semitone from the melody is never taken", line({67, 69}), voices({{67, 69}}), kChromatic,
       "below", std::nullopt, {{67, 67}}},
      {"an empty allowed list changes nothing", line({67, 69}), voices({{60, 62}}), {}, "below", std::nullopt,
       {{60, 62}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::repair_parallel_perfects(c.melody, c.voices, c.allowed, c.placement, c.preferred)),
              c.expected);
  }
}

TEST(RepairParallelPerfects, PairPhaseMovesTheHigherNote) {
  // The first voice drops from 69 to 67, which leaves 67 - 62 = 5, a fourth, and the counter does
  // not treat that as perfect.
  const auto fixed = pgr::repair_parallel_perfects({}, voices({{67, 69}, {60, 62}}), kCMajor, "below", std::nullopt);
  EXPECT_EQ(pitches(fixed), (Pitches{{67, 67}, {60, 62}}));
  EXPECT_EQ(pgr::count_parallel_perfects(fixed, {}), 0u);
  // Voice 1 above voice 0: the moved voice must end above voice 0 by more
  // than 2 semitones and below it by the voice order, so nothing qualifies.
  const auto inverted = voices({{60, 62}, {67, 69}});
  EXPECT_EQ(pgr::repair_parallel_perfects({}, inverted, kChromatic, "above", std::nullopt), inverted);
  EXPECT_TRUE(pgr::repair_parallel_perfects({}, {}, kChromatic, "above", std::nullopt).empty());
}

}  // namespace
