#include "families/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace m2 = harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

struct Cleanup {
  std::vector<double> melody;
  Lines lines;
  std::string placement = "above";
  std::optional<double> above = std::nullopt;
  std::vector<double> scale = smooth_pop_support::kCMajorScale;

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    m2::SmoothPopUpperSameSideM2CleanupArgs a;
    a.melodyNotes = mel;
    a.placement = placement;
    a.aboveVoiceCount = above;
    a.scalePitchClasses = std::span<const double>(scale);
    a.rangeContext.placement = placement;
    a.rangeContext.aboveVoiceCount = above;
    a.rangeContext.voiceCount = static_cast<double>(lines.size());
    a.rangeContext.harmonyMaxAbove = 96;
    a.bassVoiceIdx = -1;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    m2::apply_smooth_pop_upper_same_side_m2_cleanup(voices, lines.size(), a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopUpperM2Cleanup, MovesTheHigherVoiceToTheNearestCleanPitch) {
  struct Case {
    const char* what;
    Cleanup run;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"67 over 65: 68 and 66 are off the scale, 69 passes", {{60}, {{67}, {65}}}, {{69}, {65}}},
      {"the higher voice moves whatever its index", {{60}, {{65}, {67}}}, {{65}, {69}}},
      {"too low", {{60}, {{64}, {62}}}, {{64}, {62}}},
      {"a semitone apart", {{60}, {{67}, {66}}}, {{67}, {66}}},
      {"a minor third apart", {{60}, {{67}, {64}}}, {{67}, {64}}},
      {"unison", {{60}, {{67}, {67}}}, {{67}, {67}}},
      {"no scale: 68 is taken", {{60}, {{67}, {65}}, "above", std::nullopt, {}}, {{68}, {65}}},
      // 69 and 71 rub with the third voice, 70 doubles it, 64 rubs with the
      // partner: 72 is the first that passes.
      {"every other voice is heard", {{60}, {{67}, {65}, {70}}}, {{72}, {65}, {70}}},
      // Placement both: voice 0 stands alone above; the lower pair moves
      // its 77 under the melody, past 71 which rubs with the melody.
      {"both: only the lower group's pair", {{72}, {{79}, {77}, {75}}, "both"}, {{79}, {69}, {75}}},
      // One voice above: voice 1 is a below voice and finds nothing under 60.
      {"a below voice stays below", {{60}, {{65}, {67}}, "above", 1.0}, {{65}, {67}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(SmoothPopUpperM2Cleanup, ChainsPairsAndUsesTheNearestMelodyNote) {
  // 67-65-63 in one group: the first pair moves 67 to 69; the second then
  // sees 65 over 63 and moves 65 past 64 (a semitone from 63) to 67.
  const Cleanup chain{{60}, {{67}, {65}, {63}}};
  EXPECT_EQ(chain(), (Lines{{69}, {67}, {63}}));
  // Voice notes past the melody's end take the nearest melody note; the
  // shorter voice limits the pair.
  const Cleanup past{{60}, {{67, 67, 67}, {65, 65}}};
  EXPECT_EQ(past(), (Lines{{69, 69, 67}, {65, 65}}));
}
