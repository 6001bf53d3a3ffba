/*
 * Drives the single-voice cleanup pass through a fixture that fills its arguments from a melody,
 * chord states and a few request fields, then compares the voices that come back. The tests first
 * pin when the pass must do nothing, then what it owes a voice that sits under the melody or
 * clashes with it. The last test reaches the pass by name through the probe registry, with JSON in
 * and out, so the registration and the record's decoding are exercised too.
 */
#include "families/quartal/output_adapter_quartal_1v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/probes/registry.hpp"
#include "quartal_test_support.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace q1 = harmony_core::engine::output_adapter_quartal_1v_above_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::string preset = "quartal-voicings";
  std::string placement = "above";
  double ceiling = 84;

  // Voices come in by value, so the pass edits a copy and a test can compare the result with its
  // own untouched input. The ceiling field reaches the pass only through the range context; the 96
  // limit below stays the same for every test.
  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    q1::Quartal1vAboveCleanupArgs args;
    args.tonic = 0;
    args.chordStates = states;
    args.rangeContext = rp::from_scalars(placement, 1, std::nullopt, -1, 84, ceiling, 36, 48);
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.harmonyMinPitchUpper = 48;
    args.harmonyMaxAboveStrictParallel = 96;
    q1::run_output_adapter_quartal_1v_above_cleanup_pass(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal1vAboveCleanup, GateLeavesOtherRequestsAlone) {
  // The line lies a semitone under the melody throughout (59 under 60, 61 under 62), so a pass
  // that wrongly ran would have something to mend. Each case then breaks one condition: voice
  // count, placement, preset or a melody with notes.
  const std::vector<OutputHarmonyVoice> one = {voice({59, 61, 59}, 1)};
  const std::vector<OutputHarmonyVoice> two = {voice({59, 61, 59}, 1), voice({50, 50, 50}, 2)};
  PassFixture f;
  f.melody = line({60, 62, 60});
  EXPECT_EQ(f.run(two), two);
  PassFixture both = f;
  both.placement = "both";
  EXPECT_EQ(both.run(one), one);
  PassFixture other = f;
  other.preset = "basic-triads";
  EXPECT_EQ(other.run(one), one);
  PassFixture empty;
  EXPECT_EQ(empty.run(one), one);
}

TEST(Quartal1vAboveCleanup, ForbiddenAndHarshNotesMoveAboveTheMelody) {
  PassFixture f;
  f.melody = line({60, 62, 64, 62});
  // Under the melody, a semitone over it, a tritone over it.
  const auto out = f.run({voice({55, 63, 70, 67}, 1)});
  for (std::size_t i = 0; i < 4; ++i) {
    const double g = out[0].notes[i].pitch - f.melody[i].pitch;
    EXPECT_GE(g, 3) << i;
    // fmod keeps the sign of its first operand, so a note one semitone under the melody would give
    // -1 and slip past the class check; the gap test above is what catches it.
    const double k = std::fmod(g, 12);
    EXPECT_TRUE(k != 1 && k != 6 && k != 11) << i << " " << g;
    EXPECT_LE(out[0].notes[i].pitch, 84);
  }
}

TEST(Quartal1vAboveCleanup, AGoodLineStaysAndAOneNoteVoiceNeedsARealSaving) {
  PassFixture f;
  f.melody = line({60, 60, 60});
  const std::vector<OutputHarmonyVoice> good = {voice({67, 67, 67}, 1)};
  EXPECT_EQ(f.run(good), good);
  f.melody = line({60});
  const std::vector<OutputHarmonyVoice> lone = {voice({67}, 1)};
  EXPECT_EQ(f.run(lone), lone);
  // 61 is a semitone over 60, while the 67 above is a fifth and stays. Only the move is pinned,
  // not the pitch chosen.
  const auto moved = f.run({voice({61}, 1)});
  EXPECT_NE(moved[0].notes[0].pitch, 61);
}

TEST(Quartal1vAboveCleanup, HighTritoneIsRepickedWithinAnOctaveOfItsNeighbours) {
  PassFixture f;
  // The melody sits on the fixture's ceiling of 84, so every pitch above it is also above that
  // ceiling. The middle note, 90, is the tritone.
  f.melody = line({84, 84, 84});
  const auto out = f.run({voice({89, 90, 89}, 1)});
  EXPECT_NE(std::fmod(out[0].notes[1].pitch - 84, 12), 6);
  EXPECT_GT(out[0].notes[1].pitch, 84);
}

TEST(Quartal1vAboveCleanup, ProbeRunsThePassOnAHandMadeRecord) {
  const auto probe = harmony_core::api::probe_registry("outputAdapterQuartal1vAboveCleanup.runOutputAdapterQuartal1vAboveCleanupPass");
  ASSERT_TRUE(probe.has_value());
  const std::string record = R"([{"voices":[{"id":"harmony-1","notes":[{"pitch":55,"start":0,"duration":1},{"pitch":63,"start":1,"duration":1}]}],
    "preset":"quartal-voicings","placement":"above",
    "melodyNotes":[{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}],
    "chordStates":[{"position":0,"chord":"I"}],"tonic":0,"scalePitchClasses":[0,2,4,5,7,9,11],
    "bassVoiceIdx":-1,"harmonyMinPitchBass":36,"harmonyMinPitchUpper":48,"harmonyMaxBelow":84,
    "harmonyMaxAbove":84,"voiceCount":1}])";
  auto in = tsr::json::parse(record);
  ASSERT_TRUE(in.ok());
  auto r = (*probe)(std::move(in).value());
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& voices = r.value().as_array();
  ASSERT_EQ(voices.size(), 1u);
  const auto* notes = voices[0].find("notes");
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(notes->as_array().size(), 2u);
  EXPECT_GT(notes->as_array()[0].find("pitch")->as_double(), 60);
  EXPECT_GT(notes->as_array()[1].find("pitch")->as_double(), 62);

  // This is valid JSON, so parsing succeeds and the failure has to come from the probe, which
  // finds a number where it expects a record and must name the struct in its error.
  auto bad = tsr::json::parse(R"([1])");
  ASSERT_TRUE(bad.ok());
  const auto failed = (*probe)(std::move(bad).value());
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("struct Quartal1vAboveProbeInput"), std::string::npos) << "[" << failed.error() << "]";
}

}  // namespace
