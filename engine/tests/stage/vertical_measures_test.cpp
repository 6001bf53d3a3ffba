/*
 * Pins the counts and flags the search takes from sounding pitches, using small hand-made chords
 * and voicings. The first tests look at a single onset: part pitches, the planned chord and the
 * tune pitch go in, and counters come out. The later ones read a pitch lookup over voices and
 * onsets, where silence is an empty value, and compare an onset with the ones before it. The last
 * works on a whole song view with its parts.
 */
#include "stage/vertical_measures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::kRest;
using stage_test::rows;

namespace {

// Voices as pitch rows per onset; NaN marks silence.


}  // namespace

TEST(StageVerticalMeasures, HarshIntervalsAgainstTheTuneAndBetweenParts) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const search::HarmExtra plain;
  search::HarmExtra all_parts;
  all_parts.sw[9] = 1;
  all_parts.sw[10] = 1;
  // A tritone from the tune counts; 18 semitones too; chord tones on both
  // sides are spared unless switch 9 counts every part.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{66}, &c, 0, plain, 60).tune_tritones, 1u);
  // 78 - 60 is 18, an octave plus a tritone, so the distance is judged across octaves.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{78}, &c, 0, plain, 60).tune_tritones, 1u);
  const vm::PlannedChord dim = chord({0, 3, 6}, 0, "diminished");
  // Classes 0 and 6 both belong to this chord, so the tritone is part of the harmony and is
  // spared.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{66}, &dim, 0, plain, 60).tune_tritones, 0u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{66}, &dim, 0, all_parts, 60).tune_tritones, 1u);
  const auto h = search::harm_at_ext(std::vector<double>{64, 65, 71}, &c, 0, plain, 72);
  EXPECT_EQ(h.tune_semitones, 1u);  // 71 against 72
  EXPECT_EQ(h.tune_sevenths, 0u);
  // 72 - 61 is 11 semitones, which goes to the sevenths counter and not to the semitones one.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{61}, &c, 0, plain, 72).tune_sevenths, 1u);
  EXPECT_EQ(h.pair_semitones, 1u);  // 64-65 (65 is no chord tone)
  EXPECT_EQ(h.pair_tritones, 1u);   // 65-71
  // Between chord tones a semitone counts only with switch 10.
  const vm::PlannedChord maj7 = chord({0, 4, 7, 11}, 0, "major");
  // The tune at 76 lies 5 and 4 semitones above the parts, so the pair 71-72 is the only semitone
  // present.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{71, 72}, &maj7, 0, plain, 76).pair_semitones, 0u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{71, 72}, &maj7, 0, all_parts, 76).pair_semitones, 1u);
}

TEST(StageVerticalMeasures, LowIntervalFloors) {
  const search::HarmExtra plain;
  struct Case {
    double low, high;
    std::uint64_t counted;
  };
  // Each interval size has its own lowest allowed lower note, and the cases sit on both sides of
  // it: 64 for one semitone, 60 for two, 48 for three, 45 for four, 43 for five and 46 for six. A
  // fifth or a unison at 30 is not counted.
  for (const Case& k : {Case{63, 64, 1}, Case{64, 65, 0}, Case{44, 48, 1}, Case{45, 49, 0}, Case{59, 61, 1},
                        Case{60, 62, 0}, Case{47, 50, 1}, Case{48, 51, 0}, Case{42, 47, 1}, Case{43, 48, 0},
                        Case{45, 51, 1}, Case{46, 52, 0}, Case{30, 37, 0}, Case{30, 30, 0}}) {
    // The tune sits far above, so only the pair of parts can count.
    EXPECT_EQ(search::harm_at_ext(std::vector<double>{k.low, k.high}, nullptr, 0, plain, 100).low_intervals, k.counted)
        << k.low << " " << k.high;
  }
  // The tune is one voice of the list too.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{62}, nullptr, 0, plain, 63).low_intervals, 1u);
}

TEST(StageVerticalMeasures, MissingMembersSpreadAndDoubling) {
  const search::HarmExtra plain;
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::PlannedChord power = chord({0, 7}, 0);
  const vm::PlannedChord c7 = chord({0, 4, 7, 10}, 0, "major");
  // G and C sound with C in the tune, so class 4 is absent. The third argument sets how strict the
  // check is: 0 turns it off, 1 counts the triad but not the four-note chord, and 2 counts both.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &c, 1, plain, 72).missing_third, 1u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &c, 1, plain, 76).missing_third, 0u);  // tune has it
  // The chord itself has no third, so none can be missing even at 2.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &power, 2, plain, 72).missing_third, 0u);
  // A lone part is not blamed for the absent third.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{60}, &c, 2, plain, 72).missing_third, 0u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &c7, 1, plain, 72).missing_third, 0u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &c7, 2, plain, 72).missing_third, 1u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{55, 60}, &c, 0, plain, 72).missing_third, 0u);
  search::HarmExtra extra;
  extra.sw[11] = 1;
  extra.sw[12] = 1;
  extra.sw[13] = 1;
  extra.sw[26] = 1;
  extra.sw[28] = 1;
  // Bit k stands for pitch class k, so the set bits are 0, 2, 4, 5, 7, 9 and 11.
  extra.scale_mask = 0b101010110101;  // C major
  const auto h = search::harm_at_ext(std::vector<double>{60, 64, 72}, &c, 0, extra, 72);
  EXPECT_EQ(h.spread_short, 0u);
  EXPECT_EQ(h.missing_fifth, 1u);
  EXPECT_EQ(h.doubled_class, 1u);
  EXPECT_EQ(h.tune_unisons, 1u);
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{60, 67}, &c, 0, extra, 79).missing_fifth, 0u);  // tune fifth
  // The parts span 67 - 60 = 7 semitones, 5 short of an octave.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{60, 67}, &c, 0, extra, 76).spread_short, 5u);
  // 61 and 66 have classes 1 and 6, whose bits are clear in the mask.
  EXPECT_EQ(search::harm_at_ext(std::vector<double>{61, 66}, &c, 0, extra, 76).out_of_key, 2u);
}

TEST(StageVerticalMeasures, StandardCountsAndChordFlags) {
  // Near the tune: 61, 66 (71 is 11 away); pairs: 61-48, 71-84; within a
  // tone: 61; octaves: 48, 84.
  EXPECT_EQ(search::std_counts_at(std::vector<double>{61, 66, 71, 48, 84, 63}, 60),
            (std::array<std::uint64_t, 4>{2, 2, 1, 2}));
  EXPECT_EQ(search::std_counts_at(std::vector<double>{}, 60), (std::array<std::uint64_t, 4>{}));
  // 24 lies 36 semitones below the tune and is not counted, although 12 and 24 semitones were
  // counted above.
  EXPECT_EQ(search::std_counts_at(std::vector<double>{24}, 60), (std::array<std::uint64_t, 4>{0, 0, 0, 0}));
  const vm::PlannedChord dim = chord({11, 2, 5}, 11, "diminished");
  // 60, 64 and 68 stack two major thirds, an augmented triad, which sets the first flag. The
  // second flag answers to the diminished triad 59, 62, 65, unless the planned chord is itself
  // diminished.
  EXPECT_EQ(search::verticals_at(std::vector<double>{64, 68}, nullptr, 60), (std::pair<bool, bool>{true, false}));
  EXPECT_EQ(search::verticals_at(std::vector<double>{62, 65}, nullptr, 59), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(search::verticals_at(std::vector<double>{62, 65}, &dim, 59), (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(search::verticals_at(std::vector<double>{}, nullptr, 59), (std::pair<bool, bool>{false, false}));
  EXPECT_TRUE(search::sev7_at(std::vector<double>{62}, 60));
  EXPECT_FALSE(search::sev7_at(std::vector<double>{64, 67}, 60));
  EXPECT_FALSE(search::sev7_at(std::vector<double>{}, 60));
  EXPECT_TRUE(search::final_clash(std::vector<double>{71}, 60));
  EXPECT_FALSE(search::final_clash(std::vector<double>{62}, 60));
}

TEST(StageVerticalMeasures, FinalRoot) {
  const std::vector<vm::PlannedChord> chords = {chord({7, 11, 2}, 7), chord({0, 4, 7}, 0)};
  // The result is 1 when the lowest last note has the class of the chord's root, 0 when it does
  // not, and 2 when there is nothing to judge. The upper 72 has the root's class here and in the
  // next case, so the lower voice decides.
  EXPECT_EQ(search::final_root(2, 2, chords, rows({{72, 72}, {55, 48}})), 1);
  EXPECT_EQ(search::final_root(2, 2, chords, rows({{72, 72}, {55, 52}})), 0);
  EXPECT_EQ(search::final_root(2, 2, chords, rows({{72, kRest}, {55, kRest}})), 2);
  EXPECT_EQ(search::final_root(0, 2, chords, rows({})), 2);
  EXPECT_EQ(search::final_root(3, 2, chords, rows({{1, 2, 3}})), 2);  // no chord at the last onset
  const std::vector<vm::PlannedChord> rootless = {chord({0, 4, 7}, std::nullopt)};
  EXPECT_EQ(search::final_root(1, 1, rootless, rows({{60}})), 2);
}

TEST(StageVerticalMeasures, MotionBetweenOnsets) {
  // Fifth to fifth in similar motion: parallel; fifth to octave: direct;
  // one voice holding: neither.
  EXPECT_EQ(search::perfects_at(1, 2, rows({{67, 69}, {60, 62}})), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
  // The voices reach an octave, but 60 does not move, so there is no similar motion.
  EXPECT_EQ(search::perfects_at(1, 2, rows({{67, 72}, {60, 60}})),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(search::perfects_at(1, 2, rows({{67, 74}, {60, 62}})), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(search::perfects_at(0, 2, rows({{67}, {60}})), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  // The gap goes from 7 to 74 - 55 = 19, again a fifth once the octave is taken off.
  EXPECT_EQ(search::contrary_at(1, 2, rows({{67, 74}, {60, 55}})), 1u);  // fifth to twelfth, opposite ways
  EXPECT_EQ(search::contrary_at(1, 2, rows({{67, 69}, {60, 62}})), 0u);
  // The leaps are 6, 18 and 7 semitones. The first two are tritones, one of them widened by an
  // octave.
  EXPECT_EQ(search::tritone_at(1, 3, rows({{60, 66}, {60, 78}, {60, 67}})), 2u);
  // The first voice repeats 60 over four onsets and counts, while the 61 breaks the second. Three
  // equal onsets, as in the next case, are not enough.
  EXPECT_EQ(search::still_at(3, 2, rows({{60, 60, 60, 60}, {60, 60, 61, 60}})), 1u);
  EXPECT_EQ(search::still_at(2, 2, rows({{60, 60, 60}})), 0u);
  // The gap between the two lowest voices is what changes: growing by 8 semitones is a swing,
  // growing by 7 is not.
  EXPECT_TRUE(search::swing_at(1, 3, rows({{48, 40}, {52, 52}, {60, 60}})));   // 4 -> 12
  EXPECT_FALSE(search::swing_at(1, 3, rows({{48, 41}, {52, 52}, {60, 60}})));  // 4 -> 11
  EXPECT_FALSE(search::swing_at(1, 2, rows({{48, kRest}, {52, 52}})));
  const auto m = search::moves_at(1, 1, 3, rows({{0, 0}, {60, 63}, {60, kRest}}));
  // Stops the test here on a wrong size, since the lines below index both entries. Voice 0 is left
  // out, so the entries belong to voices 1 and 2.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (std::pair<bool, double>{true, 3}));
  EXPECT_FALSE(m[1].first);
  // The upper voice falls below where the lower one was.
  EXPECT_EQ(search::overlaps_at(1, 2, rows({{67, 63}, {64, 60}})), 1u);
  EXPECT_EQ(search::overlaps_at(1, 2, rows({{67, 65}, {64, 60}})), 0u);
  EXPECT_EQ(search::overlaps_at(1, 2, rows({{67, 60}, {64, 64}})), 0u);  // the order changed: a crossing
  // Outer voices leaping in similar motion into an octave.
  EXPECT_EQ(search::outer_leap_at(1, 2, rows({{72, 79}, {60, 67}})), 0u);
  // The gap shrinks from 16 to 12 while the upper voice rises 8 semitones and the lower one 12.
  EXPECT_EQ(search::outer_leap_at(1, 2, rows({{76, 84}, {60, 72}})), 1u);
}

TEST(StageVerticalMeasures, BassPosition) {
  vm::Song s = stage_test::song(stage_test::tune({72, 72}), {chord({0, 4, 7}, 0), chord({0, 4, 7}, 0)});
  const std::vector<vm::Part> parts = {stage_test::part({55, 48})};
  const vm::SongView v = s.view();
  // The lowest part has 55, the fifth of the chord. At the next onset it has 48, the root, so the
  // flag clears.
  EXPECT_TRUE(search::six_four_at(v, parts, 0));
  EXPECT_FALSE(search::six_four_at(v, parts, 1));
  EXPECT_EQ(search::bass_at(v, parts, 1), (std::pair<std::uint8_t, bool>{0, false}));
  const std::vector<vm::Part> none;
  // The first value is 0 with and without parts, so only the flag tells the two cases apart.
  EXPECT_EQ(search::bass_at(v, none, 1), (std::pair<std::uint8_t, bool>{0, true}));
}
