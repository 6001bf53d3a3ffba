/*
 * Pins down the hotspot smoother at three levels: the price of one candidate move, the pass that
 * rewrites notes, and the pass reached through a JSON record. A fixture turns a few scalars into
 * the pass's arguments; its cost call asks about a single move and its run call returns the voices
 * after the whole pass. A cost is a sum of charges and credits in which infinity means the move is
 * refused, so the tests check either exact sums or just finiteness. The pass tests then show when
 * such a price leads to a move.
 */
#include "adapter/output_adapter_hotspot_harshness_smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace hs = harmony_core::engine::output_adapter_hotspot_harshness_smoother;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_pass_values::ChordStateRecord;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

// Pitch classes, compared with a pitch modulo 12: 81 gives 9 and is in the scale, 80 gives 8 and
// is not.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// One smoother setup over small fixtures; the range context comes from the
// scalars here.
struct Smoother {
  std::optional<std::string> preset;
  std::string placement;
  // Must hold at least one note before cost is called, because cost reads melody[0]; run also
  // accepts an empty melody.
  std::vector<Note> melody;
  std::optional<std::vector<double>> scale = std::nullopt;
  std::vector<ChordStateRecord> chords = {};
  std::optional<double> tonic = std::nullopt;
  std::optional<double> aboveVoiceCount = std::nullopt;
  double maxAbove = 100;
  double maxBelow = 84;
  // At -1 no voice index matches, so each voice is held to minUpper instead of minBass.
  double bassVoiceIdx = -1;
  double minBass = 36;
  double minUpper = 40;
  bool quartalHardOnly = false;

  // The scale is handed over as a span into this object's own vector, so the result must not
  // outlive the Smoother or a change to its scale. The count n feeds the range context and has to
  // be the size of the voice list that goes with it; run and cost both pass voices.size().
  hs::HotspotHarshnessArgs args(std::size_t n) const {
    hs::HotspotHarshnessArgs a;
    a.tonic = tonic;
    a.melodyNotes = melody;
    a.chordStates = chords;
    a.rangeContext = rp::from_scalars(placement, static_cast<double>(n), aboveVoiceCount, bassVoiceIdx, maxBelow,
                                      maxAbove, minBass, minUpper);
    if (preset) a.preset = *preset;
    a.placement = placement;
    if (scale) a.scalePitchClasses = std::span<const double>(*scale);
    a.bassVoiceIdx = bassVoiceIdx;
    a.harmonyMinPitchBass = minBass;
    a.harmonyMinPitchUpper = minUpper;
    a.quartalBelowHardMelodyOnly = quartalHardOnly;
    return a;
  }

  // Works on its own copy of the voices, since the pass edits notes in place; the caller's fixture
  // stays as it was and can be compared with the result.
  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    hs::run_output_adapter_hotspot_harshness_smoother(voices, args(voices.size()));
    return voices;
  }

  // The cost of moving note 0 of voice j from its pitch to c.
  double cost(const std::vector<OutputHarmonyVoice>& voices, std::size_t j, double c,
              std::optional<std::vector<double>> tones = std::nullopt) const {
    const Note& n = voices[j].notes[0];
    // The chord tones go in directly here, whereas run leaves the pass to work them out from the
    // chord states. A test that uses both must keep the two in agreement.
    return hs::hotspot_candidate_cost(voices, args(voices.size()), {j, 0, c, n.pitch, melody[0].pitch, n.start, tones});
  }
};

// The cost of a refused move; the last smoother test also uses it as a pitch that is not finite.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Room is counted in usable pitches between melody and ceiling. Over 80 with ceiling 82 there are
// two chromatic ones, 81 and 82, so crossing down to 76 is refused; in C major 82 drops out and
// one is left, so 77 is allowed. Ceiling 83 adds B and closes the crossing again.
TEST(HotspotCandidateCost, AboveVoiceMayCrossTheMelodyOnlyWithoutRoomAbove) {
  struct Case {
    const char* what;
    std::optional<std::string> preset;
    std::vector<double> scale;
    double melody, ceiling, candidate;
    bool allowed;
  };
  const Case cases[] = {
      {"ceiling one above the melody", std::nullopt, {}, 80, 81, 76, true},
      {"ceiling two above the melody", std::nullopt, {}, 80, 82, 76, false},
      // Smooth-pop pair: only A (81) fits between G# 80 and the ceiling 82.
      {"pair with one scale tone above", "smooth-pop-chords", kCMajor, 80, 82, 77, true},
      {"pair with two scale tones above", "smooth-pop-chords", kCMajor, 80, 83, 77, false},
  };
  for (const Case& c : cases) {
    Smoother s{c.preset, "above", guard_test::line("[" + std::to_string(c.melody) + "]")};
    // An empty list in the table means no scale at all, so the field stays unset instead of
    // becoming a scale without tones.
    if (!c.scale.empty()) s.scale = c.scale;
    s.maxAbove = c.ceiling;
    // The pair rule depends on the voice count, which comes from this list, so the preset cases
    // need a second voice.
    const auto voices = c.preset ? guard_test::lines("[[81],[95]]") : guard_test::lines("[[81]]");
    EXPECT_EQ(std::isfinite(s.cost(voices, 0, c.candidate)), c.allowed) << c.what;
  }
}

// The plain ceiling is 84, yet a candidate at 100 is accepted once the melody reaches 90. The case
// at 89 fixes that threshold from below, and 113 is refused for both melodies.
TEST(HotspotCandidateCost, SmoothPopPairReachesHighOverAHighMelody) {
  struct Case {
    double melody;
    bool allowed;
  };
  for (const Case c : {Case{90, true}, Case{89, false}}) {
    Smoother s{"smooth-pop-chords", "above", guard_test::line("[" + std::to_string(c.melody) + "]")};
    s.maxAbove = 84;
    EXPECT_EQ(std::isfinite(s.cost(guard_test::lines("[[91],[104]]"), 0, 100)), c.allowed) << c.melody;
    EXPECT_FALSE(std::isfinite(s.cost(guard_test::lines("[[91],[104]]"), 0, 113))) << c.melody;
  }
}

TEST(HotspotCandidateCost, UnisonAndOrderWithAnotherVoice) {
  // Voice 0 at 67 moving onto voice 1's 72: 5 of movement, 350 for the unison, 300 for the broken order.
  Smoother plain{"counterpoint", "above", guard_test::line("[60]")};
  const auto above = guard_test::lines("[[67],[72]]");
  EXPECT_EQ(plain.cost(above, 0, 72), 655);
  EXPECT_EQ(plain.cost(above, 0, 70), 3);
  // The same pair in the above-stack mode refuses the broken order outright.
  Smoother stack{"gospel-voicings", "above", guard_test::line("[60]")};
  EXPECT_EQ(stack.cost(above, 0, 72), kInf);
  // Voices on opposite sides never break the order, however they cross.
  Smoother both{std::nullopt, "both", guard_test::line("[60]")};
  // With no count above, voice 0 is the above voice and voice 1 the below voice. Moving to 65
  // passes under voice 1 at 70, but the price is just the 2 semitones of movement.
  EXPECT_EQ(both.cost(guard_test::lines("[[67],[70]]"), 0, 65), 2);
}

TEST(HotspotCandidateCost, QuartalBelowRefusesMinorNinthsAndPricesDepth) {
  Smoother s{"quartal-voicings", "below", guard_test::line("[72]")};
  const auto voice = guard_test::lines("[[52]]");
  // 59 lies 13 semitones under the melody at 72.
  EXPECT_EQ(s.cost(voice, 0, 59), kInf);
  EXPECT_EQ(s.cost(voice, 0, 52), 16);  // 20 under the melody: 4 per semitone beyond 16
  // 32 under the melody is 16 beyond the free 16, so 16 * 4 = 64, plus 12 of movement. The
  // candidate equals the floor of 40, which is still allowed.
  EXPECT_EQ(s.cost(voice, 0, 40), 12 + 64);
  // Without the lower floor, 22 would be refused before its depth could be priced. At 50 under the
  // melody the uncapped charge would be 34 * 4 = 136.
  s.minUpper = 20;
  EXPECT_EQ(s.cost(voice, 0, 22), 30 + 120);  // the depth charge stops at 120
}

// Unknown tones and an empty list both leave the price alone. With tones given, a member earns 3
// (64 has class 4) and a non-member pays 4 (65 has class 5) on top of its movement.
TEST(HotspotCandidateCost, ChordTonesCountOnlyWhenKnown) {
  Smoother s{std::nullopt, "below", guard_test::line("[72]")};
  const auto voice = guard_test::lines("[[64]]");
  EXPECT_EQ(s.cost(voice, 0, 64), 0);
  EXPECT_EQ(s.cost(voice, 0, 64, std::vector<double>{}), 0);
  EXPECT_EQ(s.cost(voice, 0, 64, std::vector<double>{0, 4, 7}), -3);
  EXPECT_EQ(s.cost(voice, 0, 65, std::vector<double>{0, 4, 7}), 1 + 4);
}

// Both cases have the same intervals, 1 and 7 semitones above the melody, so only the melody's
// height decides whether voice 0 moves.
TEST(HotspotHarshnessSmoother, AboveStackTouchesHotspotsOnlyOverAHighMelody) {
  struct Case {
    double melody, v0, v1, expected;
  };
  // At 79 the semitone above the melody moves to 82, clear of the melody and of 86.
  for (const Case c : {Case{78, 79, 85, 79}, Case{79, 80, 86, 82}}) {
    Smoother s{"gospel-voicings", "above", guard_test::line("[" + std::to_string(c.melody) + "]")};
    const auto out = s.run(guard_test::lines("[[" + std::to_string(c.v0) + "],[" + std::to_string(c.v1) + "]]"));
    EXPECT_EQ(guard_test::pitches(out), (guard_test::Pitches{{c.expected}, {c.v1}})) << c.melody;
  }
}

// 37 is a fifth above the melody, so the interval gives no cause to move. With no bass voice set,
// the bass floor of 36, which would admit 37, does not apply.
TEST(HotspotHarshnessSmoother, ForbiddenPitchMovesEvenWithoutHarshness) {
  // 37 is under the upper floor 40 (the melody lies even lower); 40 is the cheapest allowed pitch.
  Smoother s{"counterpoint", "above", guard_test::line("[30]")};
  EXPECT_EQ(guard_test::pitches(s.run(guard_test::lines("[[37],[52]]"))), (guard_test::Pitches{{40}, {52}}));
}

TEST(HotspotHarshnessSmoother, MoveNeedsToBeatTheMarginStrictly) {
  // Voice 0 rubs a semitone under the melody (600 + 4 off the chord); the only
  // cheaper pitch lies a semitone above voice 1 and in its low cluster
  // (360 + 220), is a chord tone (-3) and costs its movement.
  struct Case {
    double lower, target;
    std::vector<double> scale;
    const char* chord;
    double expected;
  };
  // Each scale holds just three classes: that of 59, that of the target and that of voice 1's
  // note.
  const Case cases[] = {
      {51, 52, {4, 11, 3}, "I", 59},   // 604 - (7 - 3 + 580) = 20: kept
      {52, 53, {5, 11, 4}, "IV", 53},  // 604 - (6 - 3 + 580) = 21: moved
  };
  for (const Case& c : cases) {
    Smoother s{"smooth-pop-chords", "below", guard_test::line("[60]"), c.scale, {{0, c.chord}}};
    s.bassVoiceIdx = 1;
    s.minUpper = 45;
    const auto voices = guard_test::lines("[[59],[" + std::to_string(c.lower) + "]]");
    // Spelled out by hand to match the symbol given to the pass, with C as tonic: the target 52
    // has class 4, in I, and 53 has class 5, in IV, while 59 is in neither.
    const std::optional<std::vector<double>> tones =
        std::string(c.chord) == "I" ? std::vector<double>{0, 4, 7} : std::vector<double>{5, 9, 0};
    EXPECT_EQ(s.cost(voices, 0, 59, tones), 604);
    EXPECT_EQ(s.cost(voices, 0, c.target, tones), 604 - (c.target == 52 ? 20 : 21));
    EXPECT_EQ(s.run(voices)[0].notes[0].pitch, c.expected) << c.chord;
  }
}

TEST(HotspotHarshnessSmoother, ChordTonesComeFromTheLatestStateByTheNoteStart) {
  // A note under its floor moves to the cheapest pitch from 36 up; a chord
  // tone there saves 7 against a non-chord tone.
  struct Case {
    const char* what;
    std::vector<ChordStateRecord> chords;
    double tonic, start, expected;
  };
  const Case cases[] = {
      {"no chord", {}, 0, 0, 36},
      {"chord from 4 counts at 3.995", {{4, "I"}}, 1, 3.995, 37},
      {"chord from 4 does not count at 3.98", {{4, "I"}}, 1, 3.98, 36},
      {"later of equal positions wins", {{0, "V"}, {0, "I"}}, 1, 0, 37},
      {"later of equal positions wins, reversed", {{0, "I"}, {0, "V"}}, 1, 0, 36},
      {"unknown symbol is skipped", {{0, "I"}, {0, "Q"}}, 1, 0, 37},
      {"diminished on B: the third wraps to D", {{0, "vii°"}}, 0, 0, 38},
  };
  for (const Case& c : cases) {
    Smoother s{"smooth-pop-chords", "below", guard_test::line("[70]"), std::nullopt, c.chords, c.tonic};
    s.minUpper = 36;
    // Built by hand so that the note can start just before a chord change.
    std::vector<OutputHarmonyVoice> voices{{"harmony-1", {Note{30, c.start, 1, {}, {}}}}};
    EXPECT_EQ(s.run(voices)[0].notes[0].pitch, c.expected) << c.what;
  }
}

TEST(HotspotHarshnessSmoother, GateByPresetPlacementAndCount) {
  struct Case {
    std::optional<std::string> preset;
    const char* placement;
    std::size_t n;
    bool acts;
  };
  // The voice count matters as much as the preset: below the melody, close harmony acts with two
  // voices but not three, and quartal with three but not two.
  const Case cases[] = {
      {"close-harmony", "above", 2, true},       {"close-harmony", "below", 2, true},
      {"close-harmony", "below", 3, false},      {"gospel-voicings", "above", 2, true},
      {"gospel-voicings", "both", 2, false},     {"quartal-voicings", "above", 2, true},
      {"quartal-voicings", "below", 3, true},    {"quartal-voicings", "below", 2, false},
      {"simple-harmony-3rds", "above", 2, true}, {"counterpoint", "above", 2, true},
      {"counterpoint", "below", 2, false},       {"smooth-pop-chords", "below", 1, true},
      {"smooth-pop-chords", "both", 2, true},    {"smooth-pop-chords", "above", 1, false},
      {"basic-triads", "above", 2, false},       {std::nullopt, "above", 2, false},
  };
  for (const Case& c : cases) {
    const std::string placement = c.placement;
    // Voice 0 stands a semitone from the melody 80 on its side.
    std::string text = placement == "below" ? "[[79],[72],[65]]" : placement == "both" ? "[[81],[72]]" : "[[81],[88]]";
    auto voices = guard_test::lines(text);
    // Cuts the list down to the count under test. Each n in the table is at most the number of
    // voices written above, so no empty voice is added.
    voices.resize(c.n);
    // A melody at 80 is high enough for the gospel stack, which leaves notes alone at 78, so a
    // note that stays put here shows the gate and not the melody's height.
    Smoother s{c.preset, placement, guard_test::line("[80]")};
    const auto out = s.run(voices);
    EXPECT_EQ(out[0].notes[0].pitch != voices[0].notes[0].pitch, c.acts)
        << c.preset.value_or("none") << " " << placement << " " << c.n;
  }
}

TEST(HotspotHarshnessSmoother, QuartalHardMelodyOnlyLeavesNonSemitoneNotes) {
  struct Case {
    double v0;
    bool hardOnly;
    double expected;
  };
  // 66 is a tritone under 72 and outside the scale; 59 a minor ninth under it.
  for (const Case c : {Case{66, true, 66}, Case{66, false, 65}, Case{59, true, 60}}) {
    // In C major the tritone at 66 can step down to 65, and the minor ninth at 59 up to 60, an
    // octave under the melody.
    Smoother s{"quartal-voicings", "below", guard_test::line("[72]"), kCMajor};
    s.quartalHardOnly = c.hardOnly;
    const auto out = s.run(guard_test::lines("[[" + std::to_string(c.v0) + "],[55],[48]]"));
    EXPECT_EQ(out[0].notes[0].pitch, c.expected) << c.v0 << " " << c.hardOnly;
  }
}

TEST(HotspotHarshnessSmoother, EmptyMelodyOrNonFinitePitchesChangeNothingUnsafely) {
  // With no melody there is nothing to measure against, so the voices come back equal to the
  // input.
  Smoother none{"counterpoint", "above", {}};
  const auto voices = guard_test::lines("[[61],[64]]");
  EXPECT_EQ(none.run(voices), voices);
  Smoother s{"counterpoint", "above", guard_test::line("[60]")};
  std::vector<OutputHarmonyVoice> odd{{"harmony-1", {Note{std::nan(""), 0, 1, {}, {}}}},
                                      {"harmony-2", {Note{kInf, 0, 1, {}, {}}}}};
  const auto out = s.run(odd);
  // NaN is unequal to itself, so this needs isnan where the infinite pitch below can be compared
  // directly.
  EXPECT_TRUE(std::isnan(out[0].notes[0].pitch));
  EXPECT_EQ(out[1].notes[0].pitch, kInf);
}

}  // namespace

#include "support/probe_test_support.hpp"

namespace {

// The first record repeats the forbidden-pitch fixture, 37 lifted to 40, and adds an unknown key
// that must be ignored. Leaving out melodyNotes acts like an empty melody, so 37 stays.
TEST(HotspotHarshnessSmootherProbe, RunsThePassOnItsRecord) {
  constexpr const char* kProbe = "outputAdapterHotspotHarshnessSmoother.runOutputAdapterHotspotHarshnessSmoother";
  const std::string voices =
      R"("voices":[{"id":"harmony-1","notes":[{"pitch":37,"start":0,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":52,"start":0,"duration":1}]}],)";
  // The record states voiceCount itself, so it has to be kept equal to the number of voices listed
  // above.
  const std::string scalars =
      R"("bassVoiceIdx":-1,"harmonyMinPitchBass":36,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,)"
      R"("harmonyMaxAbove":100,"voiceCount":2)";
  const char* moved =
      R"([{"id":"harmony-1","notes":[{"pitch":40,"start":0,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":52,"start":0,"duration":1}]}])";
  const char* kept =
      R"([{"id":"harmony-1","notes":[{"pitch":37,"start":0,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":52,"start":0,"duration":1}]}])";
  // A null result marks a case that must fail with the given message. The record with a broken
  // chord state also lacks the scalars, yet the error names the chord field, so the nested error
  // is reported first.
  probe_test::run_cases({
      {kProbe,
       "[{" + voices + R"("preset":"counterpoint","placement":"above","melodyNotes":[{"pitch":30,"start":0,"duration":1}],)" +
           R"("chordStates":[[0,"I"]],"unknownKey":1,)" + scalars + "}]",
       moved, ""},
      {kProbe, "[{" + voices + R"("preset":"counterpoint","placement":"above",)" + scalars + "}]", kept, ""},
      {kProbe, R"([{"voices":[],"bassVoiceIdx":0,"harmonyMinPitchBass":36}])", nullptr,
       "missing field `harmonyMinPitchUpper`"},
      {kProbe, R"([{"voices":[],"chordStates":[{"position":0}]}])", nullptr, "missing field `chord`"},
      {kProbe, R"([7])", nullptr, "invalid type: integer `7`, expected struct HotspotHarshnessProbeInput"},
  });
}

}  // namespace
