/*
 * Drives a pass that moves a lone harmony voice's clashing notes to better places under the
 * melody. Cleanup holds settings that let the pass act; a test changes the one it is about, then
 * calls run or one and compares pitches. The cases cover which intervals count as severe, how
 * scale and chord steer the new pitch, the fallback scan and the conditions that switch the pass
 * off. The last test sends the same pass a JSON record through the probe.
 */
#include "adapter/output_adapter_single_below_severe_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace sb = harmony_core::engine::output_adapter_single_below_severe_cleanup;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// The defaults describe a request the pass acts on, so a test that expects untouched notes has to
// break one condition itself.
struct Cleanup {
  std::optional<std::string> preset = "counterpoint";
  std::optional<std::string> placement = "below";
  std::vector<Note> melody = guard_test::line("[72]");
  std::optional<std::vector<double>> scale = std::nullopt;
  std::vector<FamilyChordState> chords = {};
  double low = 36;
  double high = 84;

  // Takes the voices by value because the pass edits in place. The caller's vector stays as it
  // was, which lets the gate tests compare the result with their own input.
  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    sb::SingleBelowSevereArgs a;
    a.chordStates = chords;
    // An empty optional skips the assignment, so the argument keeps its own default instead of
    // receiving an empty string.
    if (preset) a.preset = *preset;
    if (placement) a.placement = *placement;
    a.melodyNotes = melody;
    // The span only views this object's vector, which must stay alive and unchanged until the pass
    // returns.
    if (scale) a.scalePitchClasses = std::span<const double>(*scale);
    a.harmonyMinPitchBass = low;
    a.getVoiceMaxPitchBelow = high;
    sb::run_output_adapter_single_below_severe_cleanup_pass(voices, a);
    return voices;
  }
  double one(double pitch) const { return run(guard_test::lines("[[" + std::to_string(pitch) + "]]"))[0].notes[0].pitch; }
};

// Distances under 72 of 0, 1, 2 and 6, and any pitch above it, are moved, while 7, 10 and 14 stay.
// Nearness matters too: 66 goes one semitone to 65, a fifth under, and not three semitones up to
// 69.
TEST(SingleBelowSevereCleanup, SevereNotesMoveUnderTheMelodyAndOthersStay) {
  struct Case {
    const char* what;
    double pitch, expected;
  };
  // Melody 72, no scale, no chords: the cheapest consonant place is the minor third 69.
  const Case cases[] = {
      {"at the melody", 72, 69},       {"above the melody", 75, 69},   {"a semitone under", 71, 69},
      {"a whole tone under", 70, 69},  {"a tritone under", 66, 65},    {"a fifth under", 65, 65},
      {"a minor seventh under", 62, 62}, {"a major ninth under", 58, 58},
  };
  for (const Case& c : cases) EXPECT_EQ(Cleanup{}.one(c.pitch), c.expected) << c.what;
}

TEST(SingleBelowSevereCleanup, OutOfScaleNoteIsSevereAndScaleLimitsTheChoice) {
  Cleanup s;
  s.scale = kCMajor;
  EXPECT_EQ(s.one(61), 60);  // C# eleven under C: off the scale, moves to the octave
  EXPECT_EQ(s.one(65), 65);
}

// The melody is 72 and the range 70 to 71. Class 11 matches 71 and class 10 matches 70. Class 0
// matches neither, since 72 is outside the range, so the note keeps its pitch of 100.
TEST(SingleBelowSevereCleanup, WithoutALegalCandidateTheNearestScaleToneUnderTheMelodyIsTried) {
  struct Case {
    std::vector<double> scale;
    double expected;
  };
  // Only 70 and 71 lie in range, and no generated candidate reaches them from 100.
  for (const Case& c : {Case{{11}, 71}, Case{{10}, 70}, Case{{0}, 100}}) {
    Cleanup s;
    s.scale = c.scale;
    s.low = 70;
    s.high = 71;
    EXPECT_EQ(s.one(100), c.expected) << c.scale[0];
  }
}

TEST(SingleBelowSevereCleanup, ChordSetFromTheLatestYieldingState) {
  // At the melody pitch 72: the minor third 69 wins without a chord or over
  // IV (F A C); over V (G B D) the fourth 67 is the chord tone.
  struct Case {
    const char* what;
    std::vector<FamilyChordState> chords;
    double start, expected;
  };
  // Each state gives a position, a symbol and a voicing. The voicing 55, 59, 62, 67 reduces to
  // classes 7, 11, 2, 7, the same G B D as V, hence 67. With the next chord at 1, a start of 0.995
  // is 0.005 early and takes it, while 0.98 is 0.02 early and keeps IV.
  const Case cases[] = {
      {"no chord", {}, 0, 69},
      {"V", {{0, "V", {}}}, 0, 67},
      {"unknown symbol uses its voicing", {{0, "X", {55, 59, 62, 67}}}, 0, 67},
      {"unknown symbol without voicing yields nothing", {{0, "V", {}}, {0, "X", {}}}, 0, 67},
      {"later of equal positions", {{0, "V", {}}, {0, "IV", {}}}, 0, 69},
      {"later of equal positions, reversed", {{0, "IV", {}}, {0, "V", {}}}, 0, 67},
      {"next chord counts within 0.01", {{0, "IV", {}}, {1, "V", {}}}, 0.995, 67},
      {"next chord not yet", {{0, "IV", {}}, {1, "V", {}}}, 0.98, 69},
  };
  for (const Case& c : cases) {
    Cleanup s;
    s.chords = c.chords;
    // Built by hand instead of through one(), because the last cases depend on the note's start.
    std::vector<OutputHarmonyVoice> voices{{"harmony-1", {Note{72, c.start, 1, {}, {}}}}};
    EXPECT_EQ(s.run(voices)[0].notes[0].pitch, c.expected) << c.what;
  }
}

TEST(SingleBelowSevereCleanup, NotesAreRepairedInOrderAgainstTheRepairedPreviousNote) {
  // Both notes sit on the melody; the second sees the first already at 69.
  Cleanup s;
  s.melody = guard_test::line("[72,72]");
  EXPECT_EQ(guard_test::pitches(s.run(guard_test::lines("[[72,72]]"))), (guard_test::Pitches{{69, 69}}));
}

TEST(SingleBelowSevereCleanup, GateByPresetPlacementCountAndMelody) {
  const auto one = guard_test::lines("[[72]]");
  for (const char* preset : {"counterpoint", "gospel-voicings", "quartal-voicings", "smooth-pop-chords"}) {
    Cleanup s;
    s.preset = preset;
    EXPECT_EQ(s.run(one)[0].notes[0].pitch, 69) << preset;
  }
  // From here on whole voices are compared, so a changed id, start or duration would fail as well
  // as a changed pitch.
  Cleanup other;
  other.preset = "basic-triads";
  EXPECT_EQ(other.run(one), one);
  Cleanup no_preset;
  no_preset.preset = std::nullopt;
  EXPECT_EQ(no_preset.run(one), one);
  Cleanup both;
  both.placement = "both";
  EXPECT_EQ(both.run(one), one);
  Cleanup no_melody;
  no_melody.melody = {};
  EXPECT_EQ(no_melody.run(one), one);
  // The 72 sits on the melody and would move to 69 if it were alone; the second voice is what
  // keeps the pass out.
  const auto two = guard_test::lines("[[72],[60]]");
  EXPECT_EQ(Cleanup{}.run(two), two);
}

TEST(SingleBelowSevereCleanup, NonFiniteLimitsEndTheFallbackScan) {
  // Nothing legal with an infinite floor; the downward scan must not run forever.
  Cleanup s;
  // Counting down never gets below minus infinity, so the floor test alone cannot end the scan.
  // Every ordered comparison with the NaN ceiling is false as well.
  s.low = -std::numeric_limits<double>::infinity();
  s.high = std::nan("");
  EXPECT_EQ(s.one(72), 72);
  s.high = 71;
  s.scale = std::vector<double>{1};
  EXPECT_EQ(s.one(100), 61);  // the first C# under the melody on the way down from 71
}

}  // namespace

#include "support/probe_test_support.hpp"

namespace {

// The first case repeats the V chord result, 72 to 67, from JSON. The second leaves out the melody
// and gets its voice back unchanged. The third also lacks preset, placement and melody, yet the
// error names only the upper limit, so that field is required.
TEST(SingleBelowSevereProbe, RunsThePassOnItsRecord) {
  constexpr const char* kProbe = "outputAdapterSingleBelowSevereCleanup.runOutputAdapterSingleBelowSevereCleanupPass";
  const std::string voice = R"("voices":[{"id":"harmony-1","notes":[{"pitch":72,"start":0,"duration":1}]}],)";
  const std::string rest = R"("harmonyMinPitchBass":36,"getVoiceMaxPitchBelow":84)";
  probe_test::run_cases({
      {kProbe,
       "[{" + voice + R"("preset":"counterpoint","placement":"below","melodyNotes":[{"pitch":72,"start":0,"duration":1}],)" +
           R"("chordStates":[[0,"V",[]]],"tonic":0,)" + rest + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":67,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + R"("preset":"counterpoint","placement":"below","chordStates":[],)" + rest + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":72,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + R"("chordStates":[],"harmonyMinPitchBass":36})" + "]", nullptr,
       "missing field `getVoiceMaxPitchBelow`"},
  });
}

}  // namespace
