/*
 * Checks the guard that keeps harmony voices on their requested side of the melody, in order and
 * far enough apart. The Guard fixture builds the melody and range context from plain numbers, runs
 * the guard on its own copy of the voices and returns them. Single voices, voice groups, voices on
 * both sides and non-finite pitches are covered at this level. After that come a full
 * plan_generate request and a JSON probe of the same pass.
 */
#include "adapter/output_adapter_placement_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/guard_test_support.hpp"

namespace {

namespace pg = harmony_core::engine::output_adapter_placement_guard;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

using guard_test::line;

OutputHarmonyVoice voice(const std::vector<double>& pitches) { return {"harmony-1", line(pitches)}; }

using guard_test::pitches;

// One guard call over small fixtures; the range context comes from scalars
// (below ceiling 84, above ceiling 84).
struct Guard {
  std::optional<std::string> preset;
  std::string placement;
  std::vector<double> melody;
  std::optional<std::vector<double>> scale = std::nullopt;
  std::optional<std::vector<std::vector<double>>> chords = std::nullopt;
  std::optional<double> aboveVoiceCount = std::nullopt;
  // The default makes voice 0 the bass, so in single-voice cases minBass is its floor; tests with
  // two voices below set it to 1.
  double bassVoiceIdx = 0;
  double minBass = 36;
  double minUpper = 40;

  // Takes the voices by value, so the caller's fixture keeps its pitches and can be compared with
  // the result. With with_placement false the guard's own placement stays unset while the range
  // context still receives one.
  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices, bool with_placement = true) const {
    const auto mel = line(melody);
    const auto rc = rp::from_scalars(placement, static_cast<double>(voices.size()), aboveVoiceCount, bassVoiceIdx, 84,
                                     84, minBass, minUpper);
    pg::PlacementGuardArgs args{aboveVoiceCount, std::nullopt, rc, std::nullopt, std::nullopt, mel,
                                std::nullopt,    std::nullopt, bassVoiceIdx, minBass, minUpper};
    if (preset) args.preset = *preset;
    if (with_placement) args.placement = placement;
    // The scale and chord spans point into this object's vectors, which outlive the guard call.
    if (scale) args.scalePitchClasses = std::span<const double>(*scale);
    if (chords) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
    pg::run_output_adapter_placement_guard_passes(voices, args);
    return voices;
  }
};

// Drops go by whole octaves until the note is strictly under the melody. From 74 over melody 60,
// 62 is still too high, so the result is 50; a note equal to the melody 67 drops to 55. In the
// last case the result 40 equals minUpper and has pitch class 4, which is in the C major scale.
TEST(PlacementGuard, SingleBelowVoiceEndsStrictlyUnderTheMelodyOrAboveWhenNoRoom) {
  struct Case {
    const char* what;
    double melody, pitch, expected;
  };
  const Case cases[] = {
      {"at the melody pitch counts as wrong side", 67, 67, 55},
      {"above the melody drops by octaves", 60, 74, 50},
      {"already below stays", 67, 62, 62},
      // Floor 30 at melody 30: raised into range, then placed above at the nearest scale tone.
      {"no room under the melody", 30, 28, 40},
  };
  for (const Case& c : cases) {
    Guard s{std::nullopt, "below", {c.melody}, kCMajor};
    EXPECT_EQ(s.run({voice({c.pitch})})[0].notes[0].pitch, c.expected) << c.what;
  }
}

// 64 lies 8 semitones under the melody 72, a minor sixth. The nearest chord tone above 72 is 76:
// it is 24 semitones from a next note of 52, but only 6 from 70. The second note just decides what
// is reachable, so its own result is not checked.
TEST(PlacementGuard, SingleTriadVoiceAboveKeepsAnIsolatedSixthBelowElseTakesAConsonantChordTone) {
  Guard s{"basic-triads", "above", {72, 72}, kCMajor, std::vector<std::vector<double>>{{0, 4, 7}, {0, 4, 7}}};
  // Next note 52: no chord tone above 72 lies within an octave of it, so the sixth below stays.
  EXPECT_EQ(s.run({voice({64, 52})})[0].notes[0].pitch, 64);
  // Next note 70: 76 (a major third up, chord tone, cheapest) is reachable.
  EXPECT_EQ(s.run({voice({64, 70})})[0].notes[0].pitch, 76);
}

TEST(PlacementGuard, AboveGroupIsOrderedAndSeparatedOnlyWithinTheShortestVoice) {
  Guard plain{std::nullopt, "above", {60, 60}};
  plain.aboveVoiceCount = 2;
  // Voices above the melody rise with their index, so at position 0 the 72 and 67 trade places.
  // The second voice has no note at position 1, so the first voice's 74 has nothing to be ordered
  // against and stays.
  const auto swapped = plain.run({voice({72, 74}), voice({67})});
  EXPECT_EQ(pitches(swapped[0]), (std::vector<double>{67, 74}));
  EXPECT_EQ(pitches(swapped[1]), (std::vector<double>{72}));

  Guard triads{"basic-triads", "above", {60}, kCMajor, std::vector<std::vector<double>>{{0, 4, 7}}};
  triads.aboveVoiceCount = 2;
  const auto split = triads.run({voice({67}), voice({67})});
  EXPECT_EQ(split[0].notes[0].pitch, 67);
  EXPECT_EQ(split[1].notes[0].pitch, 72);  // next chord tone above the shared pitch
}

// 58 is only 2 semitones under 60, so the lower voice goes to 55, exactly 5 below. With its floor
// at 57 it stops there, and the smaller gap of 3 is accepted.
TEST(PlacementGuard, TwoTriadVoicesBelowKeepFiveSemitonesUnlessTheLowerReachesItsFloor) {
  struct Case {
    double minBass, expected;
  };
  for (const Case c : {Case{28, 55}, Case{57, 57}}) {
    Guard s{"basic-triads", "below", {72}};
    s.bassVoiceIdx = 1;
    s.minBass = c.minBass;
    const auto out = s.run({voice({60}), voice({58})});
    EXPECT_EQ(out[0].notes[0].pitch, 60);
    EXPECT_EQ(out[1].notes[0].pitch, c.expected) << c.minBass;
  }
}

// Voice 0 belongs above the melody but starts at 70. An octave up is 82, which clears a melody of
// 80 and fits the ceiling 84. With melody 83, 82 is still too low and 94 is over the ceiling, so
// the note stays at 70.
TEST(PlacementGuard, TriadPairOnBothSidesLeavesAnUnderNoteWhenTheMelodyIsNearTheCeiling) {
  struct Case {
    double melody, expected;
  };
  for (const Case c : {Case{83, 70}, Case{80, 82}}) {
    Guard s{"basic-triads", "both", {c.melody}};
    s.bassVoiceIdx = 1;
    EXPECT_EQ(s.run({voice({70}), voice({50})})[0].notes[0].pitch, c.expected) << c.melody;
  }
}

// Whole voices are compared here, not just pitches, and they start on the wrong side in places, so
// a guard that ran would show up.
TEST(PlacementGuard, EmptyMelodyOrNoPlacementChangesNothing) {
  const std::vector<OutputHarmonyVoice> voices = {voice({72, 80}), voice({72, 60})};
  Guard no_melody{std::nullopt, "below", {}};
  EXPECT_EQ(no_melody.run(voices), voices);
  Guard no_placement{std::nullopt, "below", {60, 60}};
  EXPECT_EQ(no_placement.run(voices, false), voices);
}

// Infinity minus 12 is still infinity and NaN compares false with everything, so an octave loop
// without an exit for such values would not end. The infinite floors also remove the lower stop
// for downward searches. The finite notes at position 1 must still end under the melody and in
// order, whatever happens at position 0.
TEST(PlacementGuard, NonFinitePitchesAndFloorsEndTheLoops) {
  const double inf = std::numeric_limits<double>::infinity();
  Guard s{"basic-triads", "below", {60, 60}, kCMajor};
  s.minBass = -inf;
  s.minUpper = -inf;
  s.bassVoiceIdx = 1;
  const auto out = s.run({voice({inf, 60}), voice({std::nan(""), 60})});
  EXPECT_EQ(out[0].notes[0].pitch, inf);
  EXPECT_LT(out[0].notes[1].pitch, 60);
  EXPECT_LT(out[1].notes[1].pitch, out[0].notes[1].pitch);
}

TEST(PlacementGuardEndToEnd, BasicTriadsThreeVoicesBelowStayUnderTheMelody) {
  const auto req = api_requests::request(
      "basic-triads", 3,
      {api_requests::note(67, 0), api_requests::note(72, 1), api_requests::note(76, 2), api_requests::note(74, 3),
       api_requests::note(72, 4), api_requests::note(71, 5), api_requests::note(72, 6, 2)},
      "below");
  const auto r = harmony_core::api::plan_generate(req);
  // Stops the test on failure, because the lines below read the value of the result.
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& melody = req.input.melodyNotes;
  ASSERT_EQ(r.value().output.voices.size(), 3u);
  for (const auto& v : r.value().output.voices)
    for (const auto& n : v.notes)
      for (const auto& m : melody) {
        // Notes that only touch, one ending where the other starts, do not overlap. A harmony note
        // may span several melody notes and must lie under each one it overlaps, so the check runs
        // over the whole melody and does not pair notes by index.
        const bool overlap = m.start < n.start + n.duration && n.start < m.start + m.duration;
        if (overlap) {
          EXPECT_LT(n.pitch, m.pitch) << v.id << " at " << n.start;
        }
      }
}

}  // namespace

#include "support/probe_test_support.hpp"

namespace {

// The first record accepts a null entry in the chord list and drops 67 to 55. The second has
// neither placement nor melody and comes back unchanged. The third lacks several scalars, and the
// error names harmonyMinPitchBass.
TEST(PlacementGuardProbe, RunsThePassOnItsRecordAndNamesTheRecordOnRefusal) {
  constexpr const char* kProbe = "outputAdapterPlacementGuard.runOutputAdapterPlacementGuardPasses";
  const std::string scalars =
      R"("bassVoiceIdx":0,"harmonyMinPitchBass":36,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,)"
      R"("harmonyMaxAbove":84,"voiceCount":1)";
  probe_test::run_cases({
      {kProbe,
       R"([{"voices":[{"id":"harmony-1","notes":[{"pitch":67,"start":0,"duration":1}]}],"placement":"below",)"
       R"("melodyNotes":[{"pitch":67,"start":0,"duration":1}],"chordPitchClassesByPosition":[null],)" +
           scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":55,"start":0,"duration":1}]}])", ""},
      {kProbe, R"([{"voices":[{"id":"harmony-1","notes":[{"pitch":67,"start":0,"duration":1}]}],)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":67,"start":0,"duration":1}]}])", ""},
      {kProbe, R"([{"voices":[],"bassVoiceIdx":0}])", nullptr, "missing field `harmonyMinPitchBass`"},
  });
}

}  // namespace
