/*
 * Feeds small two-voice inputs to the rescue pass and compares the pitches that come out with
 * hand-worked results. A fixture supplies one melody note, the chord classes and the settings
 * under which the pass acts, and each test either keeps those defaults or alters one before
 * running. The pass edits voices in place, so the fixture builds fresh ones from plain pitch lists
 * on every run and hands back only pitches.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace rescue = harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

struct Fixture {
  std::vector<Note> melody = guard_test::line(std::vector<double>{72});
  std::string preset = "basic-triads";
  std::string placement = "below";
  std::optional<std::vector<std::vector<double>>> pcs = std::vector<std::vector<double>>{{0, 4, 7}};

  guard_test::Pitches run(const guard_test::Pitches& lines, std::size_t voice_count = 2) const {
    auto voices = guard_test::voices_of(lines);
    rescue::BasicTriads2vBelowHarshnessRescueArgs a;
    a.tonic = 0;
    // Wide floors and ceilings, no scale.
    a.rangeContext = rp::from_scalars(placement, static_cast<double>(voice_count), std::nullopt, 1, 100, 100, 20, 20);
    a.preset = preset;
    a.stackPreset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    // The span borrows the fixture's own lists, which outlive the call. With pcs reset the
    // argument keeps its default, which is how the "no chord lists" case is made.
    if (pcs) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*pcs);
    a.harmonyMinPitchBass = 20;
    a.harmonyMinPitchUpper = 20;
    rescue::run_basic_triads_2v_below_harshness_rescue(voices, voice_count, a);
    return guard_test::pitches(voices);
  }
};

}  // namespace

TEST(BasicTriads2vBelowHarshnessRescue, WorkedExamples) {
  const Fixture f;
  // Voice 0 a semitone under the melody: of 48, 60, 72, 52, 64, 76, 55, 67, 79 only 67 passes.
  EXPECT_EQ(f.run({{71}, {60}}), (guard_test::Pitches{{67}, {60}}));
  // The bass 11 under the melody: 55 (key 16.8) before 48 (106.4); 52 doubles voice 0's class and goes last.
  EXPECT_EQ(f.run({{64}, {61}}), (guard_test::Pitches{{64}, {55}}));
}

TEST(BasicTriads2vBelowHarshnessRescue, GatesLeaveTheVoicesAlone) {
  // 71 lies a semitone under the melody's 72, and with the gates open it becomes 67 as in the
  // worked examples, so an unchanged result shows a closed gate and not an input with nothing to
  // fix.
  const guard_test::Pitches harsh = {{71}, {60}};
  struct Case {
    std::string name, preset, placement;
    std::size_t voice_count;
    bool with_chords, changes;
  };
  const std::vector<Case> cases = {
      {"applies", "basic-triads", "below", 2, true, true},
      {"other preset", "basic-triadz", "below", 2, true, false},
      {"both", "basic-triads", "both", 2, true, false},
      {"three voices", "basic-triads", "below", 3, true, false},
      {"no chord lists", "basic-triads", "below", 2, false, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.preset = k.preset;
    f.placement = k.placement;
    if (!k.with_chords) f.pcs.reset();
    EXPECT_EQ(f.run(harsh, k.voice_count) != harsh, k.changes) << k.name;
  }
  // A harshness at a melody note the lower voice has no note for is skipped.
  Fixture two;
  // Position 0 holds 67 over 60, the pair the first worked example ends on, so only 71 under 72 at
  // position 1 could prompt a change.
  two.melody = guard_test::line(std::vector<double>{72, 72});
  two.pcs = std::vector<std::vector<double>>{{0, 4, 7}, {0, 4, 7}};
  EXPECT_EQ(two.run({{67, 71}, {60}}), (guard_test::Pitches{{67, 71}, {60}}));
}
