// Recorded replies of the default route: the search and its scoring must keep
// giving these bytes whatever is done to make them faster.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

// A stepwise C-major line that turns at the octave, one beat per note; the
// profile holds only the eight required voice-leading settings (plus an
// optional creativity level).
std::string request_text(std::size_t notes, int voices, const std::string& creativity) {
  // Indexing wraps after 14 entries, so with 20 notes the note at index 14 is 60 again. The last
  // entry is 62, which keeps the join a step as well.
  static const int kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::string melody;
  std::string pitches;
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string p = std::to_string(kLine[i % std::size(kLine)]);
    if (i > 0) {
      melody += ",";
      pitches += ",";
    }
    melody += "{\"pitch\":" + p + ",\"start\":" + std::to_string(i) + ",\"duration\":1}";
    pitches += p;
  }
  // The creativity text is pasted in as raw JSON, so it must be a valid number such as 0.6. An
  // empty string leaves the key out altogether, so the request carries no level rather than a
  // zero.
  const std::string profile =
      R"({"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-40,)"
      R"("preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,"leapRecoveryBonus":1,)"
      R"("commonToneBonus":2,"contraryMotionBonus":1)" +
      (creativity.empty() ? std::string() : ",\"creativityLevel\":" + creativity) +
      R"(},"spacing":null,"tension":null})";
  // The seed is fixed because the pipeline refuses an unseeded melody, and recorded bytes can only
  // be compared when the same request gives the same reply.
  return "{\"input\":{\"melodyNotes\":[" + melody + "],\"melodyPitches\":[" + pitches + "],\"voiceCount\":" +
         std::to_string(voices) +
         ",\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,\"isMinor\":false,\"style\":\"pop\","
         "\"styleProfile\":" +
         profile +
         ",\"preset\":\"basic-triads\",\"scaleLock\":false,\"durationMode\":\"normal\",\"humanizeLevel\":\"off\","
         "\"tempo\":100,\"skeletonMode\":\"melody-aligned\"},\"phrases\":[],\"phraseDetection\":{\"method\":"
         "\"rules\",\"confidence\":1,\"modelLoaded\":false},\"seed\":7}";
}

std::string fixture_path(const std::string& name) {
  return std::string(TSR_ENGINE_FIXTURES) + "/plan_pipeline_replies/" + name + ".json";
}

TEST(PlanPipelineReplies, DefaultRouteRepliesStayByteForByte) {
  struct Case {
    // The name is both the trace label and the fixture's file name, so renaming a case means
    // renaming its recording.
    const char* name;
    std::size_t notes;
    int voices;
    const char* creativity;
  };
  const Case cases[] = {
      {"one_voice", 20, 1, ""},
      {"three_voices", 20, 3, ""},
      {"three_voices_creative", 20, 3, "0.6"},
      {"one_voice_creative", 20, 1, "0.6"},
  };
  // Only the variable's presence counts: a value of "0" turns recording on too.
  const bool record = std::getenv("TSR_RECORD_REPLIES") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request =
        tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(request_text(c.notes, c.voices, c.creativity));
    ASSERT_TRUE(request.ok()) << request.error();
    const auto reply = harmony_core::api::plan_pipeline(request.value());
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->route, "simultaneous-viterbi-tier3");
    const std::string text = tsr::json::to_json_text(reply.value());
    if (record) {
      // Recording overwrites the fixture and skips the comparison. The temporary stream is flushed
      // and closed at the end of this statement.
      std::ofstream(fixture_path(c.name), std::ios::binary) << text;
      continue;
    }
    // Binary mode on both the write and the read keeps newline translation from altering the bytes
    // compared.
    std::ifstream in(fixture_path(c.name), std::ios::binary);
    // A missing recording ends the whole test here, so later cases do not run.
    ASSERT_TRUE(in) << fixture_path(c.name);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
  }
}

}  // namespace
