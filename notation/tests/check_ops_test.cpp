/*
 * Sends whole JSON requests through dispatch and compares the replies as exact strings, so key
 * order, spacing and error wording are all under test. The ops check and check_layout both read
 * the same two score files, one that must give an empty list and one with known faults. Other
 * requests hold scores that must be refused, or accepted although a key is repeated.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "notation_core/dispatch.hpp"

namespace {

using notation_core::dispatch;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TSR_NOTATION_FIXTURES) + "/" + name);
  // EXPECT_TRUE records the failure but doesn't stop the test: a file that can't be opened yields
  // an empty string, and the caller goes on with it.
  EXPECT_TRUE(in.good()) << name;
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The score is pasted in unquoted, so it must itself be valid JSON text.
std::string request(const std::string& op, const std::string& score) {
  return R"({"op":")" + op + R"(","score":)" + score + "}";
}

TEST(NotationCheckOps, CleanScoreHasNoFindings) {
  const std::string score = fixture("drawn_score_clean.json");
  EXPECT_EQ(dispatch(request("check", score)), R"({"findings":[]})");
  EXPECT_EQ(dispatch(request("check_layout", score)), R"({"findings":[]})");
}

TEST(NotationCheckOps, FindingsAreWrittenWithSortedKeys) {
  const std::string score = fixture("drawn_score_faults.json");
  // The delimiter j is needed because one message ends in a bracket followed by a quote, which
  // would close a plain raw string. The last finding concerns the whole voice, so it has no event
  // key and comes after those that have one.
  EXPECT_EQ(dispatch(request("check", score)),
            R"j({"findings":[)j"
            R"j({"bar":1,"event":0,"message":"F4 needs an accidental here","rule":"A1","severity":"error","staff":0,"voice":0},)j"
            R"j({"bar":1,"event":0,"message":"this stem should go up","rule":"S1","severity":"error","staff":0,"voice":0},)j"
            R"j({"bar":1,"event":1,"message":"a gap before this event (expected onset 480, found 600)","rule":"R1",)j"
            R"j("severity":"error","staff":0,"voice":0},)j"
            R"j({"bar":1,"event":1,"message":"this note crosses the middle of the bar; split it with a tie at beat 3",)j"
            R"j("rule":"R4","severity":"error","staff":0,"voice":0},)j"
            R"j({"bar":1,"message":"the voice adds up to 1080 ticks; the bar is 1920","rule":"R1","severity":"error",)j"
            R"j("staff":0,"voice":0}]})j");
  EXPECT_EQ(dispatch(request("check_layout", score)),
            R"({"findings":[{"bar":1,"event":0,"message":"a notehead overlaps a notehead of another note","rule":"L1",)"
            R"("severity":"error","staff":0,"voice":0}]})");
}

TEST(NotationCheckOps, RefusedScores) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // A missing score and an explicit null get the same reply.
  const Case cases[] = {
      {R"({"op":"check"})", R"({"error":"bad drawn-score record: invalid type: null, expected struct DrawnScore"})"},
      {R"({"op":"check_layout","score":null})",
       R"({"error":"bad drawn-score record: invalid type: null, expected struct DrawnScore"})"},
      {R"({"op":"check","score":{"ticksPerQuarter":480}})", R"({"error":"bad drawn-score record: missing field `meter`"})"},
      {R"({"op":"check_layout","score":{"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[[1,false,1920]]}})",
       R"({"error":"bad drawn-score record: invalid length 3, expected struct Bar with 6 elements"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch(c.request), c.reply) << c.request;
}

TEST(NotationCheckOps, RequestKeysRepeatedKeepTheirLastValue) {
  // The dispatcher reads the request in map form, so a key given twice in
  // the score is not a refusal there: the last value counts.
  EXPECT_EQ(dispatch(R"({"op":"check","score":{"ticksPerQuarter":480,"meter":[4,4],"keyFifths":"x","keyFifths":0,"bars":[]}})"),
            R"({"findings":[]})");
}

}  // namespace
