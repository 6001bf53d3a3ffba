// End to end through the engine tool: the counterpoint preset with one voice
// under the tune gets a composed counter-melody in a rhythm of its own.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "support/engine_tool.hpp"
#include "support/real_melody.hpp"

namespace {

using harmony_core::types::Note;

TEST(CounterpointGenerate, OneVoiceBelowIsAComposedLineUnderTheTune) {
  const auto melody = real_melody::c_major_tune();
  const auto answer = engine_tool::generate_twice(TSR_ENGINE_TOOL, api_requests::request("counterpoint", 1, melody, "below"),
                                                  "counterpoint_1v_below");
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->output.voices.size(), 1u);
  const auto& line = answer->output.voices[0].notes;
  ASSERT_FALSE(line.empty());
  // Its own rhythm: fewer notes than the tune, some starting off the tune's onsets or holding over them.
  EXPECT_LT(line.size(), melody.size());
  std::set<double> onsets;
  for (const auto& m : melody) onsets.insert(m.start);
  bool own = false;
  for (const auto& n : line) {
    const Note* m = real_melody::sounding_at(melody, n.start);
    ASSERT_NE(m, nullptr) << n.start;
    EXPECT_LT(n.pitch, m->pitch) << "at " << n.start;
    own = own || n.duration != m->duration || !onsets.count(n.start);
  }
  EXPECT_TRUE(own);
}

TEST(CounterpointGenerate, ATuneWithoutLengthKeepsTheVoice) {
  // Every tune note ends at or before beat 0: nothing is composed and voice 0 stays as written.
  std::vector<Note> melody;
  for (int i = 0; i < 4; ++i) melody.push_back(api_requests::note(60 + 2 * i, i - 4.0));
  const auto r = harmony_core::api::plan_generate(api_requests::request("counterpoint", 1, melody, "below"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().output.voices.size(), 1u);
  EXPECT_EQ(r.value().output.voices[0].notes.size(), melody.size());
}

}  // namespace
