/*
 * Checks a pass that keeps a voice on its previous pitch when that pitch also belongs to the next
 * chord, and the conditions that stop such a hold. Retention turns rows of pitches into voices,
 * runs the pass on that copy and returns the resulting pitches, so a test compares plain number
 * tables. The final test sends the same kind of input as JSON through the probe and also checks
 * how malformed arguments are reported.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/probe_test_support.hpp"
#include "support/smooth_pop_support.hpp"

namespace ctr = harmony_core::engine::output_adapter_smooth_pop_common_tone_retention;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {


// The root comes first in each list because the order matters: without given roots the pass reads
// the first class as the root. Sorting kF to 0, 5, 9 would make 0 its root and shift which class
// counts as the third.
const std::vector<double> kC = {0, 4, 7};
const std::vector<double> kF = {5, 9, 0};
const std::vector<double> kG = {7, 11, 2};



struct Retention {
  std::vector<double> melody;
  Lines lines;
  std::vector<std::vector<double>> chords;
  std::optional<std::vector<std::optional<double>>> roots = std::nullopt;
  std::string preset = "smooth-pop-chords";
  // Passed separately from the number of lines, so a test can report two voices while three are
  // present.
  std::size_t voice_count = 3;
  bool with_chords = true;

  Lines operator()() const {
    auto voices = voices_of(lines);
    // The melody is built by the same helper as the voices, so its notes line up with theirs
    // position by position.
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    ctr::SmoothPopCommonToneRetentionArgs a;
    a.preset = preset;
    a.melodyNotes = mel;
    // The spans view this object's own vectors, which outlive the call; without with_chords the
    // field stays unset.
    if (with_chords) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
    if (roots) a.chordRoots = std::span<const std::optional<double>>(*roots);
    a.harmonyMinPitchBass = 36;
    ctr::run_smooth_pop_common_tone_retention_pass(voices, voice_count, a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopCommonToneRetention, HoldsCommonTonesAndChainsThem) {
  // C to F to F: the top's C stays, and its held C is the previous pitch at
  // the third note (held once more instead of the F it would take otherwise).
  const Retention run{{72, 72, 72}, {{60, 65, 67}, {55, 57, 57}, {48, 41, 41}}, {kC, kF, kF}, {{0, 5, 5}}};
  // The middle voice moves because 55 is class 7, which F lacks. The bottom 48 is class 0 and
  // shared, yet it still goes to 41 as the lowest voice.
  EXPECT_EQ(run(), (Lines{{60, 60, 60}, {55, 57, 57}, {48, 41, 41}}));
}

TEST(SmoothPopCommonToneRetention, WhatIsNeverHeld) {
  struct Case {
    const char* name;
    Retention run;
    Lines expected;
  };
  // In the first row a held 60 would fit under melody 65; what blocks it is the voice's own new
  // pitch, 65, level with the melody. In the tie row both lower voices arrive at 41, so index 1
  // counts as lowest and index 2 holds 48. In the only-third row, holding 67 would drop 71, the
  // one B over root 7; with 83 in the melody B still sounds, so 67 is held.
  const Case cases[] = {
      {"at or above the melody", {{72, 65}, {{60, 65}, {55, 57}, {48, 41}}, {kC, kF}}, {{60, 65}, {55, 57}, {48, 41}}},
      {"a semitone under the melody", {{72, 61}, {{60, 57}, {55, 53}, {48, 41}}, {kC, kF}},
       {{60, 57}, {55, 53}, {48, 41}}},
      {"the lowest voice; on a tie the smaller index", {{72, 72}, {{65, 65}, {53, 41}, {48, 41}}, {kC, kF}},
       {{65, 65}, {53, 41}, {48, 48}}},
      {"not a tone of the new chord", {{72, 72}, {{64, 65}, {55, 57}, {48, 41}}, {kC, kF}},
       {{64, 65}, {55, 57}, {48, 41}}},
      {"under the floor (the top still holds)", {{72, 72}, {{60, 65}, {33, 57}, {48, 29}}, {kC, kF}},
       {{60, 60}, {33, 57}, {48, 29}}},
      {"a semitone with another voice", {{72, 72}, {{60, 65}, {55, 59}, {48, 41}}, {{0, 4, 7}, {5, 9, 0, 11}}},
       {{60, 65}, {55, 59}, {48, 41}}},
      {"the only third", {{74, 74}, {{67, 71}, {64, 62}, {48, 43}}, {kC, kG}, {{0, 7}}},
       {{67, 71}, {64, 62}, {48, 43}}},
      {"the third in the melody", {{74, 83}, {{67, 71}, {64, 62}, {48, 43}}, {kC, kG}, {{0, 7}}},
       {{67, 67}, {64, 62}, {48, 43}}},
      // Without roots B counts as the root and D as the third.
      {"the first class as the root", {{74, 74}, {{67, 71}, {64, 62}, {48, 43}}, {kC, {11, 2, 7}}},
       {{67, 67}, {64, 62}, {48, 43}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(SmoothPopCommonToneRetention, GateLeavesTheVoicesUnchanged) {
  const Lines lines = {{60, 65}, {55, 57}, {48, 41}};
  Retention run{{72, 72}, lines, {kC, kF}};
  // Shows that the unmodified input does change, otherwise the equalities below would prove
  // nothing. Each variant then starts again from run and alters one condition.
  ASSERT_NE(run(), lines);
  Retention other = run;
  other.preset = "close-harmony";
  EXPECT_EQ(other(), lines);
  other = run;
  other.voice_count = 2;
  EXPECT_EQ(other(), lines);
  other = run;
  other.with_chords = false;
  EXPECT_EQ(other(), lines);
  other = run;
  other.melody = {72};  // one complete position
  EXPECT_EQ(other(), lines);
}

TEST(SmoothPopCommonToneRetention, Probe) {
  const char* kProbe = "outputAdapterSmoothPopCommonToneRetention.runSmoothPopCommonToneRetentionPass";
  const std::string voices =
      R"("voices":[{"id":"harmony-1","notes":[{"pitch":60,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},{"pitch":57,"start":1,"duration":1}]},)"
      R"({"id":"harmony-3","notes":[{"pitch":48,"start":0,"duration":1},{"pitch":41,"start":1,"duration":1}]}],)";
  // The second root is null, and the top voice still holds 60 over the chord 5, 9, 0.
  const std::string rest =
      R"("preset":"smooth-pop-chords","melodyNotes":[{"pitch":72,"start":0,"duration":1},{"pitch":72,"start":1,"duration":1}],)"
      R"("chordPcsForOnset":[[0,4,7],[5,9,0]],"chordRootsForOnset":[0,null],"harmonyMaxBelow":84,"harmonyMinPitch":36)";
  const std::string record = "{" + voices + rest + "}";
  // The last record also lacks preset and melodyNotes, but the error names harmonyMaxBelow.
  probe_test::run_cases({
      {kProbe, "[" + record + "]",
       R"([{"id":"harmony-1","notes":[{"pitch":60,"start":0,"duration":1},)"
       R"({"pitch":60,"start":1,"duration":1}]},)"
       R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},)"
       R"({"pitch":57,"start":1,"duration":1}]},)"
       R"({"id":"harmony-3","notes":[{"pitch":48,"start":0,"duration":1},)"
       R"({"pitch":41,"start":1,"duration":1}]}])",
       ""},
      {kProbe, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {kProbe, "[" + record + "," + record + "]", nullptr, "invalid length 2, expected fewer elements in array"},
      {kProbe, R"([{"voices":[],"harmonyMinPitch":36}])", nullptr, "missing field `harmonyMaxBelow`"},
  });
}
