/*
 * Checks the pass that moves harmony notes off harsh intervals with the melody, such as 11 or 13
 * semitones, onto a nearby acceptable pitch. The Safety fixture turns pitch arrays into voices and
 * melody, builds the range context, runs the pass in place and returns the resulting pitches. The
 * cases vary one condition at a time: preset, side of the melody, scale, floor, neighbouring
 * voices, and whether the melody note is found by index or by time. A probe test at the end drives
 * the same pass through JSON records.
 */
#include "adapter/output_adapter_melody_semitone_safety.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "request/tune_lookup.hpp"
#include "support/guard_test_support.hpp"
#include "support/probe_test_support.hpp"

namespace {

namespace mss = harmony_core::engine::output_adapter_melody_semitone_safety;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using guard_test::Pitches;
using guard_test::pitches;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// One pass call over small fixtures; the range context comes from scalars
// (both ceilings 96, floors 36 and 40).
struct Safety {
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::string melody;  // pitch array, one note per beat
  std::optional<double> aboveVoiceCount = std::nullopt;
  // Left unset, or set to an empty list, the scale refuses no candidate.
  std::optional<std::vector<double>> scale = std::nullopt;
  // With the default 0 a lone voice is the bass, so the lower floor 36 applies to it rather than
  // 40.
  double bassVoiceIdx = 0;
  bool allowFourPart = false;

  // Parses fresh voices on each call, so one Safety can be run repeatedly with changed fields and
  // no result carries over.
  Pitches run(std::string_view voices) const {
    auto vs = guard_test::lines(voices);
    const auto mel = guard_test::line(melody);
    const auto rc = rp::from_scalars(placement, static_cast<double>(vs.size()), aboveVoiceCount, bassVoiceIdx, 96, 96,
                                     36, 40);
    mss::MelodySemitoneSafetyArgs args{rc, std::nullopt, std::nullopt, mel, std::nullopt, bassVoiceIdx, 36, 40,
                                       allowFourPart};
    if (preset) args.preset = *preset;
    if (placement) args.placement = *placement;
    // The span points into this object's own vector, which stays alive for the whole call.
    if (scale) args.scalePitchClasses = std::span<const double>(*scale);
    mss::run_output_adapter_melody_semitone_safety_pass(vs, args);
    return pitches(vs);
  }
};

// The expected values fit a search that tries one semitone down, one up, two down, two up and so
// on, taking the first pitch that passes. For smooth pop at 62 over 60, 61 is a semitone from the
// melody, so 63 is next. At 83 over 60 the candidate 82 makes 22 semitones, which basic-triads
// accepts and smooth-pop-chords refuses, leading to 84.
TEST(MelodySemitoneSafety, OneVoiceMovesOffSemitoneContactsToTheFirstAcceptablePitch) {
  struct Case {
    const char* what;
    const char* preset;
    const char* placement;
    double melody, pitch, expected;
  };
  const Case cases[] = {
      {"a minor ninth above steps onto the octave", "basic-triads", "above", 60, 73, 72},
      {"an octave is not harsh", "basic-triads", "above", 60, 72, 72},
      {"a major ninth is not harsh", "basic-triads", "above", 60, 74, 74},
      {"a major ninth is not harsh for smooth pop either", "smooth-pop-chords", "above", 60, 74, 74},
      {"a compound major seventh takes the minor seventh below", "basic-triads", "above", 60, 83, 82},
      {"smooth pop refuses the compound minor seventh", "smooth-pop-chords", "above", 60, 83, 84},
      {"smooth pop moves a plain whole tone", "smooth-pop-chords", "above", 60, 62, 63},
      {"a whole tone is fine elsewhere", "basic-triads", "above", 60, 62, 62},
      // 60 is the melody itself, 62 and 63 the wrong side, 59 a semitone.
      {"a below voice never takes the melody pitch", "gospel-voicings", "below", 60, 61, 58},
  };
  for (const Case& c : cases) {
    const Safety s{c.preset, c.placement, "[" + std::to_string(c.melody) + "]"};
    EXPECT_EQ(s.run("[[" + std::to_string(c.pitch) + "]]"), (Pitches{{c.expected}})) << c.what;
  }
}

// 71 over 60 is 11 semitones, a harsh contact. With C major set, 70 has pitch class 10 and is
// refused, so 72 follows; without a scale 70 is taken at once. When no candidate passes, the pass
// keeps the harsh note instead of choosing a bad replacement.
TEST(MelodySemitoneSafety, ScaleAndFloorRefuseCandidates) {
  // From 71 the first candidate 70 is off the C major scale.
  Safety s{"basic-triads", "above", "[60]"};
  s.scale = kCMajor;
  EXPECT_EQ(s.run("[[71]]"), (Pitches{{72}}));
  s.scale = std::vector<double>{};
  EXPECT_EQ(s.run("[[71]]"), (Pitches{{70}})) << "an empty scale tests nothing";
  s.scale = std::nullopt;
  EXPECT_EQ(s.run("[[71]]"), (Pitches{{70}}));
  // Under the melody 37 and on the bass floor 36: every candidate is under
  // the floor or not below the melody, so the harsh note stays.
  const Safety low{"quartal-voicings", "below", "[37]"};
  EXPECT_EQ(low.run("[[36]]"), (Pitches{{36}}));
}

// Which side a voice is on comes from the placement and the above count, not from its pitch. In
// the last two cases 53 and 50 both lie over the melody 40, yet "both" with one voice above treats
// the second as a below voice and allows 52, while two voices above refuse it and end on 54. In
// the second case 59 and 55 are whole tones from 57, 58 and 56 are semitones, and 57 is taken, so
// the search goes down to 54.
TEST(MelodySemitoneSafety, OtherVoicesRefuseUnisonsSemitonesAndLowSameSideWholeTones) {
  struct Case {
    const char* what;
    const char* placement;
    double aboveCount, melody, pitch, other, expected;
  };
  const Case cases[] = {
      {"the other voice's pitch is refused", "above", 2, 60, 73, 72, 74},
      {"a low whole tone on one side is refused", "below", 0, 61, 60, 57, 54},
      {"a whole tone over 57 on one side is allowed", "below", 0, 62, 61, 58, 60},
      {"a low whole tone across the melody is allowed", "both", 1, 40, 53, 50, 52},
      {"the same whole tone with both voices above is refused", "above", 2, 40, 53, 50, 54},
  };
  for (const Case& c : cases) {
    Safety s{"basic-triads", c.placement, "[" + std::to_string(c.melody) + "]", c.aboveCount};
    s.bassVoiceIdx = 1;
    const std::string voices = "[[" + std::to_string(c.pitch) + "],[" + std::to_string(c.other) + "]]";
    // Only voice 0 is compared; the other voice is there to refuse candidates.
    EXPECT_EQ(s.run(voices)[0], (std::vector<double>{c.expected})) << c.what;
  }
}

// Voices are handled in index order on the same data. Against the melody 72, 59 is 13 semitones
// away and 61 is 11, so both must move. Voice 1's first candidate 60 is a semitone from the old 59
// but a whole tone from the new 58, so its result depends on voice 0 having been rewritten first.
TEST(MelodySemitoneSafety, LaterVoicesSeeEarlierMoves) {
  // Voice 0 leaves 59 for 58; voice 1 may then take 60, which 59 would have refused.
  const Safety s{"basic-triads", "below", "[72]"};
  EXPECT_EQ(s.run("[[59],[61]]"), (Pitches{{58}, {60}}));
}

TEST(MelodySemitoneSafety, TimeLookupComparesWithTheSoundingMelodyNote) {
  // The melody's first note lasts two beats; the harmony's second note sounds under it.
  auto vs = guard_test::lines("[[72,73]]");
  const auto mel = guard_test::melody("[[60,0,2],[65,2,1]]");
  const auto rc = rp::from_scalars(std::string("above"), 1, std::nullopt, 0, 96, 96, 36, 40);
  const mss::MelodySemitoneSafetyArgs args{rc, "basic-triads", "above", mel, std::nullopt, 0, 36, 40, false};
  // The pass edits its argument, so the index lookup works on a copy and the time lookup below
  // starts from the same 72 and 73.
  auto by_index = vs;
  mss::run_output_adapter_melody_semitone_safety_pass(by_index, args);
  // By index the second harmony note meets the second melody note: 73 against 65 is 8 semitones,
  // so nothing moves.
  EXPECT_EQ(pitches(by_index), (Pitches{{72, 73}}));
  // The lookup mode lasts as long as this local object, so the index run has to come before it. By
  // time, the note at beat 1 sounds under 60, which lasts until beat 2; 73 against 60 is 13
  // semitones and moves to 72.
  const auto mode = harmony_core::engine::tune_lookup::scope(2);
  mss::run_output_adapter_melody_semitone_safety_pass(vs, args);
  EXPECT_EQ(pitches(vs), (Pitches{{72, 72}}));
}

// The same harsh 73 over 60 is used throughout, so 72 shows that the pass ran and 73 that it was
// skipped. The four-part preset gives 72 with allowFourPart either way.
TEST(MelodySemitoneSafety, GateNeedsAListedPresetAMelodyAndAPlacement) {
  struct Case {
    std::optional<std::string> preset, placement;
    const char* melody;
    bool allowFourPart;
    double expected;
  };
  const Case cases[] = {
      {"four-part-satb", "above", "[60]", false, 72},
      {"four-part-satb", "above", "[60]", true, 72},
      {"simple-harmony-6ths", "above", "[60]", false, 72},
      {"close-harmony", "above", "[60]", false, 73},
      {std::nullopt, "above", "[60]", false, 73},
      {"basic-triads", std::nullopt, "[60]", false, 73},
      {"basic-triads", "above", "[]", false, 73},
  };
  for (const Case& c : cases) {
    Safety s{c.preset, c.placement, c.melody};
    s.allowFourPart = c.allowFourPart;
    EXPECT_EQ(s.run("[[73]]"), (Pitches{{c.expected}})) << c.preset.value_or("none") << " " << c.melody;
  }
}

// Each case holds the probe name, the JSON arguments, the expected output and the expected error;
// a null output marks a refusal. The third record lacks several scalars, and the error names only
// harmonyMinPitchUpper. In array form the values are read by position, so all 13 must be present,
// with null standing in for the optional ones left out.
TEST(MelodySemitoneSafetyProbe, RunsThePassOnItsRecord) {
  constexpr const char* kProbe = "outputAdapterMelodySemitoneSafety.runOutputAdapterMelodySemitoneSafetyPass";
  const std::string voice = R"("voices":[{"id":"harmony-1","notes":[{"pitch":73,"start":0,"duration":1}]}],)";
  const std::string scalars =
      R"("bassVoiceIdx":0,"harmonyMinPitchBass":36,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,)"
      R"("harmonyMaxAbove":84,"voiceCount":1)";
  const std::string melody = R"("melodyNotes":[{"pitch":60,"start":0,"duration":1}],)";
  probe_test::run_cases({
      {kProbe, "[{" + voice + melody + R"("preset":"basic-triads","placement":"above",)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":72,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + melody + R"("preset":"close-harmony","placement":"above",)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":73,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + R"("bassVoiceIdx":0,"harmonyMinPitchBass":36}])", nullptr,
       "missing field `harmonyMinPitchUpper`"},
      // The record may also be an array of its values in key order.
      {kProbe,
       R"([[[{"id":"harmony-1","notes":[{"pitch":73,"start":0,"duration":1}]}],"basic-triads","above",)"
       R"([{"pitch":60,"start":0,"duration":1}],null,0,36,40,false,84,84,1,null]])",
       R"([{"id":"harmony-1","notes":[{"pitch":72,"start":0,"duration":1}]}])", ""},
      {kProbe, R"([[[],"basic-triads"]])", nullptr,
       "invalid length 2, expected struct MelodySemitoneSafetyProbeInput with 13 elements"},
  });
}

}  // namespace
