// End to end through the engine tool: the pedal bass under a real tune.
#include <gtest/gtest.h>

#include <cmath>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/engine_tool.hpp"
#include "support/probe_test_support.hpp"
#include "support/real_melody.hpp"

namespace {

// A pedal is held across melody notes, so the line must come out with fewer notes than the tune,
// on classes 0 and 7 only.
TEST(PedalBassGenerate, TonicAndDominantLowUnderTheTune) {
  const auto melody = real_melody::c_major_tune();
  const auto answer =
      engine_tool::generate_twice(TSR_ENGINE_TOOL, api_requests::request("pedal-bass", 1, melody, "below"), "pedal_bass");
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->output.voices.size(), 1u);
  const auto& line = answer->output.voices[0].notes;
  ASSERT_FALSE(line.empty());
  EXPECT_LT(line.size(), melody.size());
  for (const auto& n : line) {
    // Whole pitches leave an exact remainder, so comparing doubles with == works: 43 and 55 give
    // 7, 48 gives 0.
    const double cls = std::fmod(n.pitch, 12.0);
    EXPECT_TRUE(cls == 0 || cls == 7) << n.pitch << " at " << n.start;
    EXPECT_LE(n.pitch, 55);
    // The melody is looked up at the bass note's onset, so the height comparison applies to that
    // moment and not to the rest of a held note.
    const auto* m = real_melody::sounding_at(melody, n.start);
    ASSERT_NE(m, nullptr);
    EXPECT_LT(n.pitch, m->pitch) << "at " << n.start;
  }
}

TEST(PedalBassGenerate, ProbeRunsTheFinalizationOnAHandMadeRecord) {
  const char* record =
      R"([{"voices":[{"id":"harmony-1","notes":[{"pitch":53,"start":0,"duration":1},{"pitch":52,"start":1,"duration":1},)"
      R"({"pitch":50,"start":2,"duration":1},{"pitch":48,"start":3,"duration":1}]}],"preset":"pedal-bass",)"
      R"("placement":"below","melodyNotes":[{"pitch":64,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1},)"
      R"({"pitch":62,"start":2,"duration":1},{"pitch":60,"start":3,"duration":1}],)"
      R"("chordStates":[{"position":0,"chord":"I"},{"position":2,"chord":"V"}],"tonic":0,)"
      R"("scalePitchClasses":[0,2,4,5,7,9,11],"harmonyMinPitchBass":28}])";
  auto parsed = tsr::json::parse(record);
  ASSERT_TRUE(parsed.ok());
  // The pass is found by its name at run time, so renaming the registry entry fails here and not
  // at compile time.
  const auto fn = harmony_core::api::probe_registry("outputAdapterPedalBassBelowFamily.runOutputAdapterPedalBassBelowFinalizationPasses");
  ASSERT_TRUE(fn.has_value());
  // The parsed value is moved into the call, so it must not be read again afterwards.
  const auto out = (*fn)(std::move(parsed).value());
  ASSERT_TRUE(out.ok()) << out.error();
  auto voices = tsr::json::Codec<std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>>::read(
      out.value());
  ASSERT_TRUE(voices.ok());
  ASSERT_EQ(voices.value().size(), 1u);
  for (const auto& n : voices.value()[0].notes) {
    const double cls = std::fmod(n.pitch, 12.0);
    EXPECT_TRUE(cls == 0 || cls == 7) << n.pitch;
  }
}

}  // namespace
