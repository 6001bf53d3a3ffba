// End to end through the engine tool: "gospel-voicings" around, above and
// under a real tune.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/engine_tool.hpp"
#include "support/real_melody.hpp"

namespace {

// Runs three requests over one tune and checks each note against the melody note sounding at its
// start. below_from tells where the floor check begins: with three voices, one of them above,
// voices 1 and 2 are checked. For the lone voice above, index 1 is never reached, and for the lone
// voice below, 0 covers it.
TEST(GospelGenerate, NoSecondAboveTheTuneAndNothingUnderTheSubBassFloor) {
  const auto melody = real_melody::c_major_tune();
  struct Case {
    double voices;
    const char* placement;
    std::optional<double> above;
    std::size_t below_from;  // first voice index under the tune
  };
  const Case cases[] = {{3, "both", 1.0, 1}, {1, "above", std::nullopt, 1}, {1, "below", std::nullopt, 0}};
  for (const Case& c : cases) {
    auto request = api_requests::request("gospel-voicings", c.voices, melody, c.placement);
    request.input.aboveVoiceCount = c.above;
    const auto answer = engine_tool::generate_twice(TSR_ENGINE_TOOL, request, std::string("gospel_") + c.placement);
    ASSERT_TRUE(answer.has_value()) << c.placement;
    const auto& voices = answer->output.voices;
    ASSERT_EQ(voices.size(), static_cast<std::size_t>(c.voices));
    for (std::size_t v = 0; v < voices.size(); ++v)
      for (const auto& n : voices[v].notes) {
        const auto* m = real_melody::sounding_at(melody, n.start);
        // The fatal assertion ends the test here, because the next line reads the pitch through
        // this pointer.
        ASSERT_NE(m, nullptr);
        // The sign is kept, so 1 and 2 mean a semitone or whole tone over the melody; the same
        // distances under it give -1 and -2 and pass.
        const double above = n.pitch - m->pitch;
        EXPECT_FALSE(above == 1 || above == 2) << c.placement << " voice " << v << " at " << n.start;
        if (v >= c.below_from) {
          EXPECT_GE(n.pitch, 36) << c.placement << " voice " << v << " at " << n.start;
        }
      }
    // Harmony voices never meet in a unison at an onset.
    for (std::size_t i = 0; i + 1 < voices.size(); ++i)
      for (std::size_t j = i + 1; j < voices.size(); ++j)
        for (std::size_t k = 0; k < voices[i].notes.size() && k < voices[j].notes.size(); ++k)
          EXPECT_NE(voices[i].notes[k].pitch, voices[j].notes[k].pitch) << c.placement << " at " << k;
  }
}

}  // namespace
