#include "adapter/output_adapter_final_range_floor_guard.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/guard_test_support.hpp"
#include "support/probe_test_support.hpp"

namespace {

namespace frf = harmony_core::engine::output_adapter_final_range_floor_guard;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using guard_test::lines;
using guard_test::Pitches;
using guard_test::pitches;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// One pass call over small fixtures; the range context comes from scalars.
struct Floor {
  std::optional<std::string> preset;
  std::string placement;
  std::string melody;  // pitch array, one note per beat; "[]" for none
  std::optional<double> aboveVoiceCount = std::nullopt;
  double bassVoiceIdx = 0;
  double maxBelow = 84;
  double maxAbove = 84;
  double minBass = 28;
  double minBassStrict = 36;
  double minUpper = 40;
  double strict = 96;
  std::optional<std::vector<double>> scale = std::nullopt;
  std::optional<std::vector<std::vector<double>>> chords = std::nullopt;

  Pitches run(std::string_view voices) const { return run_on(lines(voices)); }

  Pitches run_on(std::vector<OutputHarmonyVoice> vs) const {
    const auto mel = guard_test::line(melody);
    const auto rc = rp::from_scalars(placement, static_cast<double>(vs.size()), aboveVoiceCount, bassVoiceIdx,
                                     maxBelow, maxAbove, minBass, minUpper);
    frf::FinalRangeFloorGuardArgs args{aboveVoiceCount, rc,       std::nullopt, placement, mel,    std::nullopt,
                                       std::nullopt,    bassVoiceIdx, minBass,  minBassStrict, 38, minUpper, strict};
    if (preset) args.preset = *preset;
    if (scale) args.scalePitchClasses = std::span<const double>(*scale);
    if (chords) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
    frf::run_output_adapter_final_range_floor_guard_pass(vs, args);
    return pitches(vs);
  }
};

TEST(FinalRangeFloorGuard, SingleBelowVoiceMovesByOctavesWithoutCrossingTheOtherLimit) {
  struct Case {
    const char* what;
    const char* melody;
    double maxBelow, pitch, expected;
  };
  const Case cases[] = {
      {"inside floor and ceiling stays", "[50]", 84, 40, 40},
      {"under the floor 32 at melody 50 is lifted", "[50]", 84, 26, 38},
      {"the lift stops under the melody", "[37]", 84, 26, 26},
      {"the lift stops under the ceiling", "[50]", 37, 26, 26},
      {"over the ceiling is lowered", "[60]", 40, 50, 38},
      {"lowering stops above the floor", "[60]", 40, 45, 45},
      {"without a melody the bass floor and the plain ceiling hold", "[]", 84, 30, 42},
      {"with a melody the low ladder floor holds", "[40]", 84, 30, 30},
  };
  for (const Case& c : cases) {
    Floor f{std::nullopt, "below", c.melody};
    f.minBass = 36;
    f.maxBelow = c.maxBelow;
    EXPECT_EQ(f.run("[[" + std::to_string(c.pitch) + "]]"), (Pitches{{c.expected}})) << c.what;
  }
}

TEST(FinalRangeFloorGuard, MelodyReferenceIsTheNoteStartingNearestTheHarmonyNote) {
  // One voice below: melody 40 gives floor 30 and room up to 39, so 20 rises
  // to 32; melody 58 gives floor 34 and room up to 57, so 20 rises to 44. On
  // equal distances the earlier note in list order wins, and a start that is
  // not a number is never nearest while another is.
  using harmony_core::types::Note;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> melody;  // pitch, start; one beat each
    double start, expected;
  };
  const Case cases[] = {
      {"halfway between two starts the earlier wins", {{40, 0}, {58, 2}}, 1, 32},
      {"past halfway the later is nearer", {{40, 0}, {58, 2}}, 1.5, 44},
      {"before every start the first", {{40, 0}, {58, 2}}, -3, 32},
      {"after every start the last", {{40, 0}, {58, 2}}, 9, 44},
      {"out of order, the earlier in list order wins the tie", {{58, 2}, {40, 0}}, 1, 44},
      {"equal starts, the first in list order", {{58, 0}, {40, 0}}, 0.2, 44},
      {"a start that is not a number loses", {{58, nan}, {40, 1}}, 0, 32},
  };
  const std::string placement = "below";
  for (const Case& c : cases) {
    std::vector<Note> melody;
    for (const auto& [pitch, start] : c.melody) melody.push_back(Note{pitch, start, 1, {}, {}});
    std::vector<OutputHarmonyVoice> vs{{"harmony-1", {Note{20, c.start, 1, {}, {}}}}};
    const auto rc = rp::from_scalars(placement, 1, std::nullopt, 0, 84, 84, 36, 40);
    const frf::FinalRangeFloorGuardArgs args{std::nullopt, rc,   std::nullopt, placement, melody,
                                             std::nullopt, std::nullopt, 0,    36,   36, 38, 40, 96};
    frf::run_output_adapter_final_range_floor_guard_pass(vs, args);
    EXPECT_EQ(vs[0].notes[0].pitch, c.expected) << c.what;
  }
}

TEST(FinalRangeFloorGuard, ThreeTriadVoicesBelowTakeTheirLadderFloors) {
  // A ceiling under every floor: each note falls to the lowest octave on or
  // above its floor, so a note at floor + 12 reaches the floor and one at
  // floor + 11 stays.
  Floor f{"basic-triads", "below", "[47,47]"};
  f.bassVoiceIdx = 2;
  f.maxBelow = 20;
  f.minBass = 28;
  f.minBassStrict = 33;
  f.minUpper = 41;
  EXPECT_EQ(f.run("[[49,48],[46,45],[37,36]]"), (Pitches{{37, 48}, {34, 45}, {25, 36}}));
  f.melody = "[60,60]";
  EXPECT_EQ(f.run("[[53,52],[53,52],[45,44]]"), (Pitches{{41, 52}, {41, 52}, {33, 44}}));
}

TEST(FinalRangeFloorGuard, LadderFloorsPerPresetPlacementAndVoiceRole) {
  struct Case {
    const char* what;
    const char* preset;
    const char* placement;
    std::optional<double> aboveCount;
    double bass;
    double melody;
    std::vector<double> floors;  // one per voice
  };
  // B = 28, S = 33, U = 41.
  const Case cases[] = {
      {"triads on both sides", "basic-triads", "both", 1.0, 2, 47, {41, 38, 33}},
      {"triads on both sides, no count", "basic-triads", "both", std::nullopt, 2, 44, {41, 37, 31}},
      {"triads on both sides, two above", "basic-triads", "both", 2.0, 2, 47, {41, 41, 28}},
      {"four triad voices below", "basic-triads", "below", std::nullopt, 3, 47, {41, 41, 41, 35}},
      {"four triad voices below a low melody", "basic-triads", "below", std::nullopt, 3, 44, {36, 36, 36, 35}},
      {"three quartal voices below", "quartal-voicings", "below", std::nullopt, 2, 50, {36, 34, 31}},
      {"three quartal voices, bass first", "quartal-voicings", "below", std::nullopt, 0, 47, {28, 31, 36}},
      {"three quartal voices over 53", "quartal-voicings", "below", std::nullopt, 2, 54, {41, 41, 28}},
      {"four quartal voices below", "quartal-voicings", "below", std::nullopt, 3, 53, {36, 36, 36, 35}},
  };
  for (const Case& c : cases) {
    // A ceiling under every floor: a note at floor + 12 falls onto the floor,
    // one at floor + 11 stays, which pins each floor down exactly.
    Floor f{c.preset, c.placement, "[" + std::to_string(c.melody) + "," + std::to_string(c.melody) + "]"};
    f.aboveVoiceCount = c.aboveCount;
    f.bassVoiceIdx = c.bass;
    f.maxBelow = 20;
    f.maxAbove = 20;
    f.minBass = 28;
    f.minBassStrict = 33;
    f.minUpper = 41;
    std::string voices = "[";
    Pitches expected;
    for (const double floor : c.floors) {
      voices += (expected.empty() ? "[" : ",[") + std::to_string(floor + 12) + "," + std::to_string(floor + 11) + "]";
      expected.push_back({floor, floor + 11});
    }
    EXPECT_EQ(f.run(voices + "]"), expected) << c.what;
  }
}

TEST(FinalRangeFloorGuard, TopTriadVoiceOnBothSidesGetsTheRaisedCeilingUnderAVeryHighMelody) {
  struct Case {
    const char* melody;
    double pitch, expected;
  };
  // Ceiling 84; at melody 94 or higher the top voice may reach 96 + 2.
  for (const Case& c : {Case{"[96]", 98, 98}, Case{"[96]", 99, 87}, Case{"[93]", 98, 74}}) {
    Floor f{"basic-triads", "both", c.melody};
    f.aboveVoiceCount = 1;
    f.bassVoiceIdx = 2;
    EXPECT_EQ(f.run("[[" + std::to_string(c.pitch) + "],[],[]]")[0], (std::vector<double>{c.expected})) << c.melody;
  }
}

TEST(FinalRangeFloorGuard, AdaptiveCeilingOfTheStyleRaisesTheLimit) {
  // One quartal voice under a melody at 90 may rise to min(90 - 5, 96); the
  // triad style keeps the plain ceiling 60 there.
  Floor quartal{"quartal-voicings", "below", "[90]"};
  quartal.maxBelow = 60;
  EXPECT_EQ(quartal.run("[[84]]"), (Pitches{{84}}));
  Floor triads = quartal;
  triads.preset = "basic-triads";
  EXPECT_EQ(triads.run("[[84]]"), (Pitches{{60}}));
}

TEST(FinalRangeFloorGuard, HighSingleTriadVoiceAboveStaysOnlyAsAConsonantScaleAndChordTone) {
  struct Case {
    const char* what;
    const char* melody;
    std::vector<double> chord;
    double strict, expected;
  };
  // Ceiling 76; the note 79 is above it.
  const Case cases[] = {
      {"a sixth above, in scale and chord, stays", "[70]", {0, 4, 7}, 80, 79},
      {"an empty chord entry does not refuse", "[70]", {}, 80, 79},
      {"a tritone above is lowered", "[73]", {0, 4, 7}, 80, 67},
      {"outside the chord is lowered", "[70]", {2, 5, 9}, 80, 67},
      {"beyond the keep limit is lowered", "[70]", {0, 4, 7}, 64, 67},
  };
  for (const Case& c : cases) {
    Floor f{"basic-triads", "above", c.melody};
    f.maxAbove = 76;
    f.strict = c.strict;
    f.scale = kCMajor;
    f.chords = std::vector<std::vector<double>>{c.chord};
    EXPECT_EQ(f.run("[[79]]"), (Pitches{{c.expected}})) << c.what;
  }
}

TEST(FinalRangeFloorGuard, NonFinitePitchesAreLeftAlone) {
  std::vector<OutputHarmonyVoice> vs = lines("[[0]]");
  vs[0].notes[0].pitch = -std::numeric_limits<double>::infinity();
  const auto mel = guard_test::line("[60]");
  const auto rc = rp::from_scalars(std::string("below"), 1, std::nullopt, 0, 84, 84, 28, 40);
  frf::run_output_adapter_final_range_floor_guard_pass(
      vs, {std::nullopt, rc, std::nullopt, "below", mel, std::nullopt, std::nullopt, 0, 28, 36, 38, 40, 96});
  EXPECT_EQ(vs[0].notes[0].pitch, -std::numeric_limits<double>::infinity());
}

TEST(FinalRangeFloorGuard, EveryNoteGetsTheBoundsOfItsOwnMelodyPitch) {
  // Each voice's floor and ceiling are worked out once per melody pitch:
  // against every note handled alone (all other notes NaN, which the pass
  // passes over), the same pitches. Melodies that come back to a pitch, low
  // ones on the ladders, very high ones on the raised ceilings, in several
  // presets and placements.
  struct Case {
    const char* preset;
    const char* placement;
    std::optional<double> above;
    double bass;
  };
  const Case cases[] = {{"basic-triads", "below", std::nullopt, 2}, {"basic-triads", "both", 1.0, 2},
                        {"quartal-voicings", "below", std::nullopt, 2}, {"smooth-pop-chords", "above", std::nullopt, 0},
                        {"basic-triads", "above", std::nullopt, 0}};
  const std::string melody = "[44,52,44,96,52,60,96,44,47,60]";
  const std::string voices =
      "[[70,20,75,99,61,30,100,72,50,44],[40,66,20,97,49,60,90,33,80,52],[25,62,81,40,30,21,58,70,99,35]]";
  for (const Case& c : cases) {
    Floor f{c.preset, c.placement, melody};
    f.aboveVoiceCount = c.above;
    f.bassVoiceIdx = c.bass;
    f.maxBelow = 62;
    f.maxAbove = 80;
    f.scale = kCMajor;
    const Pitches whole = f.run(voices);
    const auto start = lines(voices);
    for (std::size_t i = 0; i < start[0].notes.size(); ++i) {
      auto alone = start;
      for (auto& v : alone)
        for (std::size_t j = 0; j < v.notes.size(); ++j)
          if (j != i) v.notes[j].pitch = std::numeric_limits<double>::quiet_NaN();
      const Pitches one = f.run_on(alone);
      for (std::size_t v = 0; v < one.size(); ++v)
        EXPECT_EQ(one[v][i], whole[v][i]) << c.preset << " " << c.placement << " voice " << v << " note " << i;
    }
  }
}

// A note starting where the same note of the voice before started takes
// that note's melody pitch: the pitches must be those of a lookup for every
// note. The voices share most starts; one note starts later (nearer the next
// melody note), one at -0 against 0, one at NaN, one voice has a note more
// (its later notes meet the starts of the voice before at other places), and
// a NaN pitch has no melody pitch to pass on.
TEST(FinalRangeFloorGuard, SharedStartsTakeTheMelodyPitchALookupGives) {
  const auto mel = guard_test::line("[44,52,60,47,96,44,55,60]");
  std::vector<OutputHarmonyVoice> start = lines("[[30,20,40,70,99,21,33,25],[25,22,35,62,90,24,30,26,28],[20,21,30,50,80,22,31,24]]");
  start[0].notes[0].start = -0.0;
  start[1].notes[3].start = 3.6;
  start[1].notes[5].start = std::numeric_limits<double>::quiet_NaN();
  start[2].notes[5].start = std::numeric_limits<double>::quiet_NaN();
  start[1].notes[2].pitch = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 6; k < start[1].notes.size(); ++k) start[1].notes[k].start = static_cast<double>(k) - 0.5;
  const auto rc = rp::from_scalars(std::string("below"), 3, std::nullopt, 2, 84, 84, 28, 40);
  const auto run = [&](bool reuse) {
    auto vs = start;
    frf::FinalRangeFloorGuardArgs args{std::nullopt, rc, "basic-triads", "below", mel, std::nullopt,
                                       std::nullopt, 2,  28,             36,      38,  40, 96};
    args.reuseMelodyLookups = reuse;
    frf::run_output_adapter_final_range_floor_guard_pass(vs, args);
    std::vector<std::uint64_t> bits;
    for (const auto& v : vs)
      for (const auto& n : v.notes) bits.push_back(std::bit_cast<std::uint64_t>(n.pitch));
    return std::pair{bits, pitches(vs)};
  };
  const auto [reused, reused_pitches] = run(true);
  const auto [looked_up, looked_up_pitches] = run(false);
  EXPECT_EQ(reused, looked_up) << ::testing::PrintToString(reused_pitches) << " against "
                               << ::testing::PrintToString(looked_up_pitches);
  EXPECT_NE(reused_pitches, pitches(start)) << "the fixture should move some notes";
}

TEST(FinalRangeFloorGuardProbe, RunsThePassOnItsRecord) {
  constexpr const char* kProbe = "outputAdapterFinalRangeFloorGuard.runOutputAdapterFinalRangeFloorGuardPass";
  const std::string scalars =
      R"("bassVoiceIdx":0,"harmonyMinPitchBass":36,"harmonyMinPitchBassStrictTriads":36,)"
      R"("harmonyMinPitchBassQuartal3vBelow":31,"harmonyMinPitchUpper":40,"harmonyMaxAboveStrictParallel":96,)"
      R"("harmonyMaxBelow":84,"harmonyMaxAbove":84,"voiceCount":1)";
  const std::string voice = R"("voices":[{"id":"harmony-1","notes":[{"pitch":26,"start":0,"duration":1}]}],)";
  probe_test::run_cases({
      {kProbe,
       "[{" + voice + R"("placement":"below","melodyNotes":[{"pitch":50,"start":0,"duration":1}],)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":38,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + R"("chordPitchClassesByPosition":[null],)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":38,"start":0,"duration":1}]}])", ""},
      {kProbe, "[{" + voice + R"("bassVoiceIdx":0}])", nullptr, "missing field `harmonyMinPitchBass`"},
  });
}

}  // namespace
