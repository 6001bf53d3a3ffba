// Probes of the finishing steps: humanized velocity and the chord-bed spread
// cleanup.

#include <gtest/gtest.h>

#include <string>

#include "api/probes/registry.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"

using harmony_core::api::probe_registry;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::tier2_types::ChordState;
using harmony_core::engine::tier2_types::HarmonyVoice;
using harmony_core::engine::tier2_types::VoiceNote;
using harmony_core::engine::tier3_types::Tier3Output;

namespace {

tsr::Result<tsr::json::Value> run(const char* probe, tsr::json::Value input) {
  const auto fn = probe_registry(probe);
  // An unknown name becomes an error Result, so callers handle it like a refusal and no empty
  // optional is dereferenced.
  if (!fn) return tsr::error(std::string("no probe ") + probe);
  return (*fn)(std::move(input));
}

std::string answer(const char* probe, const std::string& input) {
  // The input is unwrapped without a check and has to be valid JSON; only the probe's own refusals
  // turn into "error: " text.
  auto r = run(probe, tsr::json::parse(input).value());
  return r.ok() ? tsr::json::to_string(r.value()) : "error: " + r.error();
}

}  // namespace

TEST(ProbeHumanization, HumanizeVelocity) {
  const char* p = "humanization.humanizeVelocity";
  // The result has a floor and a ceiling: 0.2 is raised to 0.4 here, and 1 stays at 1 below
  // although the same strong-beat settings lift 0.5 to 0.54.
  EXPECT_EQ(answer(p, "[0.2, 0, false, 0, [0, false, false]]"), "0.4");
  EXPECT_EQ(answer(p, "[1, 0, true, 0, [0, true, false]]"), "1");
  EXPECT_EQ(answer(p, "[0.5, 0, true, 0, [0, true, false]]"), "0.54");
  EXPECT_EQ(answer(p, "[0.5, 0, false, 0, [0, true, false]]"), "0.5");  // off the strong beat
  // All settings at work together, pinned to the last digit because the answer is compared as text
  // and not within a tolerance.
  EXPECT_EQ(answer(p, "[0.6, 3, true, 0.4, [0.1, true, true]]"), "0.6222848158448003");
  // Both the outer tuple and the nested settings tuple check their length, and a number does not
  // pass for a boolean.
  EXPECT_EQ(answer(p, "[0.5, 0, true, 0, [0, true]]"), "error: invalid length 2, expected a tuple of size 3");
  EXPECT_EQ(answer(p, "[0.5, 0, true, 0]"), "error: invalid length 4, expected a tuple of size 5");
  EXPECT_EQ(answer(p, "[0.5, 0, 1, 0, [0, true, false]]"), "error: invalid type: integer `1`, expected a boolean");
}

TEST(ProbeChordBedSpreadCleanup, ReturnsTheWholeChangedTier3Result) {
  Tier3Output out;
  for (const double p : {84.0, 79.0, 76.0}) out.voices.push_back(HarmonyVoice{{VoiceNote{p, 0, 1, true}}, 0, {}});
  // The loop above gives each voice index 0, so the real indices are filled in afterwards.
  for (std::size_t v = 0; v < out.voices.size(); ++v) out.voices[v].voiceIndex = static_cast<double>(v);
  // The chord state repeats the three voice pitches, because the cleanup has to change both places
  // together.
  out.chordStates = {ChordState{0, "I", {84, 79, 76}, 0}};
  // This count and the route below have no part in the cleanup; they are there to show that
  // unrelated fields survive the trip through JSON.
  out.refinementIterations = 3;
  out.metadata.resolvedRoute = "chord-bed";
  OracleInput in;
  in.preset = "basic-triads";
  in.placement = "above";
  in.melodyPitches = {60};
  // The shaping block is optional and has to be created before its spread can be set.
  in.advancedShaping.emplace();
  in.advancedShaping->shared.spread = 0.2;

  const char* p = "applyChordBedSpreadCleanup.applyChordBedSpreadCleanup";
  auto r = run(p, tsr::json::Value(tsr::json::Array{tsr::json::write_record(out), tsr::json::write_record(in)}));
  ASSERT_TRUE(r.ok()) << r.error();
  auto back = tsr::json::read_record<Tier3Output>(r.value());
  ASSERT_TRUE(back.ok()) << back.error();
  Tier3Output expected = out;
  // Each voice drops an octave, 84, 79, 76 to 72, 67, 64, and the chord state follows. Comparing
  // whole records also catches a field that was lost or altered.
  for (std::size_t v = 0; v < 3; ++v) expected.voices[v].notes[0].pitch -= 12;
  expected.chordStates[0].voicing = {72, 67, 64};
  EXPECT_EQ(back.value(), expected);

  // Unchanged under a normal spread, still the whole record.
  in.advancedShaping->shared.spread = 0.5;
  // The first run worked on a JSON copy, so out still holds the original pitches and can be sent
  // again.
  auto same = run(p, tsr::json::Value(tsr::json::Array{tsr::json::write_record(out), tsr::json::write_record(in)}));
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(tsr::json::read_record<Tier3Output>(same.value()).value(), out);

  EXPECT_EQ(answer(p, "{}"), "error: invalid type: map, expected a tuple of size 2");
}
