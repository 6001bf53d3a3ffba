// End to end: three-voice "basic-triads" generations over chord-rate
// (segment) voices and melody-aligned ones, in every placement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace {

using api_requests::note;
using harmony_core::types::Note;

// The 14 pitches climb from 60 to 72 and fall back to 62, so the wrap to 60 is again a whole step
// and a line of any length has no leap. With 16 notes the last two are 60 and 62 once more.
std::vector<Note> stepwise_line(std::size_t count) {
  static const double kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> melody;
  for (std::size_t i = 0; i < count; ++i) melody.push_back(note(kLine[i % 14], static_cast<double>(i)));
  return melody;
}

// An empty count goes through as unset, which is a different request from a count of zero.
harmony_core::api::PlanPipelineRequest three_voices(std::string placement, std::optional<double> above,
                                                    std::string mode) {
  auto r = api_requests::request("basic-triads", 3, stepwise_line(16), std::move(placement));
  r.input.aboveVoiceCount = above;
  r.input.skeletonMode = std::move(mode);
  return r;
}

TEST(BasicTriadsThreeVoices, SameRequestTwiceGivesTheSameResult) {
  for (const char* mode : {"segment", "melody-aligned"})
    for (const auto& [placement, above] : {std::pair<std::string, std::optional<double>>{"below", std::nullopt},
                                           {"both", std::nullopt},
                                           {"both", 2.0},
                                           {"above", std::nullopt}}) {
      // One constant request feeds both calls, so a difference between the results can only come
      // from the generation itself, such as state left behind by the first call.
      const auto request = three_voices(placement, above, mode);
      const auto first = harmony_core::api::plan_generate(request);
      const auto second = harmony_core::api::plan_generate(request);
      ASSERT_TRUE(first.ok()) << first.error();
      ASSERT_TRUE(second.ok());
      EXPECT_EQ(first.value(), second.value()) << mode << " " << placement;
    }
}

TEST(BasicTriadsThreeVoices, SegmentVoicesUnderTheMelodyGetOneNotePerMelodyNote) {
  // The coverage cleanup rewrites the voices under the melody note by note;
  // the voice above the melody keeps its chord-rate notes.
  const auto below = harmony_core::api::plan_generate(three_voices("below", std::nullopt, "segment"));
  ASSERT_TRUE(below.ok()) << below.error();
  // 16 is the melody length that three_voices asks for.
  for (const auto& v : below.value().output.voices) EXPECT_EQ(v.notes.size(), 16u);
  const auto both = harmony_core::api::plan_generate(three_voices("both", std::nullopt, "segment"));
  ASSERT_TRUE(both.ok()) << both.error();
  const auto& voices = both.value().output.voices;
  // The size is asserted first because the lines below index the voices directly.
  ASSERT_EQ(voices.size(), 3u);
  // Only an upper bound is checked here, since the number of chord-rate notes depends on the
  // generated progression.
  EXPECT_LT(voices[0].notes.size(), 16u);
  EXPECT_EQ(voices[1].notes.size(), 16u);
  EXPECT_EQ(voices[2].notes.size(), 16u);
}

}  // namespace
