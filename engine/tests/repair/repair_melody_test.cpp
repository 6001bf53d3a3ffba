/*
 * Tests the repairs that remove harsh intervals against the melody or between voices: tritones,
 * semitone clashes and exposed major seconds. Melody, voices and, for two of the repairs, a chord
 * plan go in, and the returned voices are compared by pitch. Most cases hold one long melody note,
 * so that a single interval decides the outcome. The repairs are called separately, so no result
 * depends on another repair having run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"

using namespace repair_test;

namespace {

// One long melody note from beat 0.
std::vector<Note> held(double pitch) { return {note(pitch, 0, 16)}; }

TEST(RepairMelodyTritones, MovesToTheNearestClearChordTone) {
  struct Case {
    const char* what;
    std::vector<Note> melody;
    pgr::Voices voices;
    pgr::ChordCompletenessConfig chords;
    std::string placement;
    Pitches expected;
  };
  // 66 is 6 above the melody's 60. Of the C major tones near it, 67 is 1 away and 64 is 2, so 64
  // is taken only once another voice occupies 67. The two chord starts just after the note, 0.005
  // and 0.02, lie on either side of the tolerance for a chord that begins late.
  const auto c_major = plan({chord("I", 0)});
  const Case cases[] = {
      {"a semitone up to G", held(60), voices({{66}}), c_major, "above", {{67}}},
      {"a unison with another voice is refused", held(60), voices({{67}, {66}}), c_major, "above", {{67}, {64}}},
      {"no candidate on the voice's side: the tritone stays", held(60), voices({{66}}), c_major, "below", {{66}}},
      {"a chord 0.005 beats after the note already governs it", held(60), voices({{66}}), plan({chord("I", 0.005)}),
       "above", {{67}}},
      {"one 0.02 beats after does not", held(60), voices({{66}}), plan({chord("I", 0.02)}), "above", {{66}}},
      {"without a melody note the position is skipped", {note(60, 5)}, voices({{66}}), c_major, "above", {{66}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::repair_melody_tritones(c.melody, c.voices, c.chords, std::nullopt, c.placement)),
              c.expected);
  }
  // The input still holds a tritone that the full plan would repair, so getting it back unchanged
  // shows that the tonic is required.
  pgr::ChordCompletenessConfig no_tonic = c_major;
  no_tonic.tonic.reset();
  const auto in = voices({{66}});
  EXPECT_EQ(pgr::repair_melody_tritones(held(60), in, no_tonic, std::nullopt, "above"), in);
  EXPECT_TRUE(pgr::repair_melody_tritones(held(60), {}, c_major, std::nullopt, "above").empty());
}

TEST(RepairMelodyTritones, PositionsFollowVoiceZero) {
  // Only the positions every voice has (0 to 2) are examined: voice 0's
  // tritone at position 3 stays.
  const pgr::Voices uneven = voices({{64, 64, 64, 66}, {55, 55, 55, 55, 55}, {48, 48, 48}});
  // The shortest voice has three notes, which limits the positions. Only voice 0 is compared, as
  // the other rows are there to set the lengths.
  EXPECT_EQ(pitches(pgr::repair_melody_tritones(held(60), uneven, plan({chord("I", 0)}), std::nullopt, "none"))[0],
            (std::vector<double>{64, 64, 64, 66}));
  // Voice 1's note starts at beat 2, but the melody and chord of the
  // position are those at voice 0's start (beat 0): a tritone against 60.
  const pgr::Voices offset = {voice("a", {note(64, 0)}), voice("b", {note(66, 2)})};
  // The two notes tell the readings apart. Against 67, which sounds at beat 2, voice 1's 66 would
  // be a semitone and be left alone; against 60 it is a tritone and moves to 67.
  const std::vector<Note> melody = {note(60, 0, 1), note(67, 2, 1)};
  EXPECT_EQ(pitches(pgr::repair_melody_tritones(melody, offset, plan({chord("I", 0)}), std::nullopt, "none")),
            (Pitches{{64}, {67}}));
}

TEST(RepairHarshDissonances, RemovesSemitoneClashes) {
  struct Case {
    const char* what;
    std::vector<Note> melody;
    pgr::Voices voices;
    std::optional<std::vector<double>> allowed;
    Pitches expected;
  };
  // When both neighbours are 1 away and acceptable, the lower one wins: 61 goes to 60 rather than
  // 62, and 71 goes to 70 rather than to the octave at 72. In the leap case 40 to 60 is 20, but
  // the cost only ranks candidates and does not forbid them.
  const Case cases[] = {
      {"a unison with the melody is allowed", line({60, 60}), voices({{60, 61}}), std::nullopt, {{60, 60}}},
      {"allowed classes restrict the candidates", line({60, 60}), voices({{60, 61}}), std::vector<double>{2},
       {{60, 62}}},
      {"an empty allowed list restricts nothing", line({60, 60}), voices({{60, 61}}), std::vector<double>{},
       {{60, 60}}},
      {"a leap over 12 costs 100 but still moves when nothing is cheaper", line({60, 60}), voices({{40, 61}}),
       std::nullopt, {{40, 60}}},
      {"between voices: the first moves into unison", {}, voices({{62}, {61}}), std::nullopt, {{61}, {61}}},
      {"a major seventh clashes too", held(60), voices({{71}}), std::nullopt, {{70}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::repair_harsh_dissonances(c.melody, c.voices, c.allowed)), c.expected);
  }
}

TEST(RepairExposedMajorSeconds, FlagsFollowTheOptions) {
  using Options = pgr::ExposedMajorSecondRepairOptions;
  Options none;
  Options low;
  low.avoidLowInterVoiceMajorSecond = true;
  Options high;
  high.avoidUpperInterVoiceMajorSecond = true;
  // Copied from `low`, so a change to that set also reaches this one.
  Options both = low;
  both.avoidUpperInterVoiceMajorSecond = true;
  Options melody_second;
  melody_second.avoidMelodyMajorSecond = true;
  Options membership;
  membership.enforceChordToneMembership = true;
  // Differs from `membership` in the scale alone, so the two V/V cases isolate its effect.
  Options membership_in_c = membership;
  membership_in_c.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};

  struct Case {
    const char* what;
    std::string symbol;
    double melody;
    pgr::Voices voices;
    Options options;
    Pitches expected;
  };
  // Between voices the real distance counts, so 64 over 50, which is 14, passes; against the
  // melody the same 14 is reduced to a second and 50 moves to 48. For the low second, 52 goes to
  // 55, 3 away, rather than to 48, 4 away. V/V holds D, F sharp and A, which keeps 66, but with
  // the scale given its third becomes F and 66 falls to 65.
  const Case cases[] = {
      {"every flag off: nothing moves", "I", 72, voices({{52}, {50}}), none, {{52}, {50}}},
      {"50 and 52 are a low second", "I", 72, voices({{52}, {50}}), low, {{55}, {50}}},
      {"50 and 52 are not a high one", "I", 72, voices({{52}, {50}}), high, {{52}, {50}}},
      {"57 and 59 are neither", "I", 72, voices({{59}, {57}}), both, {{59}, {57}}},
      {"58 and 60 are a high second", "I", 72, voices({{60}, {58}}), high, {{64}, {58}}},
      {"a ninth between voices is no second", "I", 72, voices({{64}, {50}}), both, {{64}, {50}}},
      {"a ninth under the melody counts against it", "I", 64, voices({{50}}), melody_second, {{48}}},
      {"chord tones of V/V: F sharp stays", "V/V", 72, voices({{66}}), membership, {{66}}},
      {"in the C major scale F sharp reads as F", "V/V", 72, voices({{66}}), membership_in_c, {{65}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "below" fits each case, since the melody lies above every voice, so the moves are not driven
    // by a voice being on the wrong side.
    EXPECT_EQ(pitches(pgr::repair_exposed_major_seconds(held(c.melody), c.voices, plan({chord(c.symbol, 0)}),
                                                        std::nullopt, "below", c.options)),
              c.expected);
  }
}

}  // namespace
