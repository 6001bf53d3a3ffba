/*
 * Feeds hand-built tier-3 voices through the projection into harmony voices and checks the
 * velocity, start time and id that come out. Voices are converted one at a time first, and the
 * whole-list projection is then compared with that single conversion. The last test reads the
 * input type from JSON, where a note must give its pitch and duration but may leave out its start.
 */
#include "pipeline/output_adapter_projection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace proj = harmony_core::engine::output_adapter_projection;
using proj::ProjectionVoice;
using proj::ProjectionVoiceNote;

namespace {

ProjectionVoiceNote at(double start) { return ProjectionVoiceNote{60, start, 1, std::nullopt, std::nullopt}; }

TEST(OutputAdapterProjection, VelocityCurveAndAccents) {
  const auto v = proj::convert_tier3_voice_to_harmony_voice({{at(0), at(1), at(2), at(3)}}, 0, 4);
  EXPECT_EQ(v.id, "harmony-1");
  const double expected[] = {0.7524, 0.7706, 0.8960, 0.7665};
  ASSERT_EQ(v.notes.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(*v.notes[i].velocity, expected[i], 5e-5) << i;
    EXPECT_EQ(v.notes[i].start, static_cast<double>(i));
    EXPECT_EQ(v.notes[i].pitch, 60);
    EXPECT_EQ(v.notes[i].duration, 1);
    EXPECT_EQ(v.notes[i].id, std::nullopt);
  }

  // The accent alone decides between two otherwise equal notes: compare the
  // same note position at a strong and at a weak time.
  struct Case {
    double time, beats_per_bar;
    bool strong;
  };
  // 4.5 in a bar of 4 lies 0.5 past the bar line and still counts as strong, while 5.5 lies 1.5
  // past it and does not. Times before zero follow the same bars, and a bar of zero beats has no
  // strong time.
  const Case cases[] = {{2, 3, false}, {2, 4, true}, {5.5, 4, false}, {4.5, 4, true}, {-0.5, 4, false},
                        {-4, 4, true}, {0, 0, false}};
  for (const Case& c : cases) {
    const auto one = proj::convert_tier3_voice_to_harmony_voice({{at(c.time)}}, 0, c.beats_per_bar);
    const auto ref = proj::convert_tier3_voice_to_harmony_voice({{at(0)}}, 0, 4);
    const double ratio = *one.notes[0].velocity / *ref.notes[0].velocity;
    EXPECT_NEAR(ratio, c.strong ? 1.0 : 0.75 / 0.81, 1e-12) << c.time << " in " << c.beats_per_bar;
  }
}

TEST(OutputAdapterProjection, NoteTimesAndVoiceIds) {
  // The starts expected below show the precedence: an explicit start (9) wins, then the fourth
  // field (7), then the position (3). The last note has none of them and takes its index, 3.
  const ProjectionVoice voice{{ProjectionVoiceNote{62, std::nullopt, 0.5, std::nullopt, 3},
                               ProjectionVoiceNote{64, std::nullopt, 0.5, 7, 3},
                               ProjectionVoiceNote{65, 9, 0.5, 7, 3},
                               ProjectionVoiceNote{67, std::nullopt, 0.5, std::nullopt, std::nullopt}}};
  const auto v = proj::convert_tier3_voice_to_harmony_voice(voice, 2, 4);
  EXPECT_EQ(v.id, "harmony-3");
  std::vector<double> starts;
  for (const auto& n : v.notes) starts.push_back(n.start);
  EXPECT_EQ(starts, (std::vector<double>{3, 7, 9, 3}));

  EXPECT_EQ(proj::convert_tier3_voice_to_harmony_voice({}, 1.5, 4).id, "harmony-2.5");
  // The id holds the index plus one. At 1e21 the added one is lost in a double, and the number is
  // written out without an exponent.
  EXPECT_EQ(proj::convert_tier3_voice_to_harmony_voice({}, 1e21, 4).id, "harmony-1000000000000000000000");
  EXPECT_TRUE(proj::convert_tier3_voice_to_harmony_voice({}, 0, 4).notes.empty());

  // The empty second voice keeps its slot, so the third is still harmony-3.
  const auto all = proj::project_tier3_voices_to_harmony_voices({voice, {}, {{at(0)}}}, 4);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[0].id, "harmony-1");
  EXPECT_EQ(all[1].id, "harmony-2");
  EXPECT_EQ(all[2].id, "harmony-3");
  EXPECT_EQ(all[0].notes, proj::convert_tier3_voice_to_harmony_voice(voice, 0, 4).notes);
}

TEST(OutputAdapterProjection, JsonForm) {
  const auto voice =
      tsr::json::from_json_text<ProjectionVoice>(R"({"notes":[{"pitch":60,"duration":1,"position":3,"x":0}]})");
  ASSERT_TRUE(voice.ok()) << voice.error();
  EXPECT_EQ(voice.value().notes[0], (ProjectionVoiceNote{60, std::nullopt, 1, std::nullopt, 3}));
  EXPECT_EQ(tsr::json::from_json_text<ProjectionVoice>(R"({"notes":[{"pitch":60}]})").error(),
            "missing field `duration`");
  EXPECT_EQ(tsr::json::from_json_text<ProjectionVoice>(R"({"notes":[{"duration":1}]})").error(),
            "missing field `pitch`");
}

}  // namespace
