#include "families/intervals/output_adapter_simple_harmony_6ths_2v_above_desticking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace ds = harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;

namespace {

ds::SimpleHarmony6ths2vAboveDestickingProbeInput input(const std::vector<double>& outer) {
  ds::SimpleHarmony6ths2vAboveDestickingProbeInput in;
  in.tonic = 0;
  const std::vector<double> melody(outer.size(), 60);
  const std::vector<double> inner(outer.size(), 64);
  in.voices = {{"harmony-1", line(inner)}, {"harmony-2", line(outer)}};
  in.chordStates = {{0, "I", std::nullopt}};
  in.preset = "simple-harmony-6ths";
  in.placement = "above";
  in.melodyNotes = line(melody);
  in.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  in.bassVoiceIdx = -1;
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 40;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 96;
  in.voiceCount = 2;
  return in;
}

std::vector<double> outer_after(const ds::SimpleHarmony6ths2vAboveDestickingProbeInput& in) {
  const auto voices = ds::simple_harmony_6ths_2v_above_desticking_probe(in);
  std::vector<double> out;
  for (const auto& n : voices[1].notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

// Held runs of 2, 3 and 5 notes: every second note from the third on moves to
// the nearest chord tone that keeps clear of the melody and the inner voice.
TEST(SixthsAboveDesticking, Runs) {
  struct Case {
    std::vector<double> outer, after;
  };
  const Case cases[] = {
      {{69, 69, 72}, {69, 69, 72}},
      {{69, 69, 69, 72}, {69, 69, 67, 72}},
      {{69, 69, 69, 69, 69, 72}, {69, 69, 67, 69, 67, 72}},
  };
  for (const Case& c : cases) EXPECT_EQ(outer_after(input(c.outer)), c.after) << c.outer.size();
  // The gate: another preset, placement or no chords change nothing.
  auto other = input({69, 69, 69, 72});
  other.preset = "simple-harmony-3rds";
  EXPECT_EQ(outer_after(other), (std::vector<double>{69, 69, 69, 72}));
  auto no_chords = input({69, 69, 69, 72});
  no_chords.chordStates.clear();
  EXPECT_EQ(outer_after(no_chords), (std::vector<double>{69, 69, 69, 72}));
  // With one voice counted above, voice 1 is a below voice: its pitch must
  // lie under the melody and over the inner voice, which nothing here does.
  auto below = input({69, 69, 69, 72});
  below.aboveVoiceCount = 1;
  EXPECT_EQ(outer_after(below), (std::vector<double>{69, 69, 69, 72}));
}
