/*
 * Checks how generated results and their voices travel between JSON text and records.
 * from_json_text yields either a record or an error message, and to_json_text writes the record
 * back. Comparing exact text pins down key order, number format and which members are left out.
 * The reader's messages are compared word for word too, so a change in wording fails here.
 */
#include "adapter/output_adapter_types.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tessiro/json/record.hpp"

namespace oat = harmony_core::engine::output_adapter_types;
using oat::OracleOutputHashed;
using oat::OutputHarmonyVoice;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// Every member present, keys in table order.
const char* const kFullOutput =
    R"({"voices":[{"id":"harmony-1","notes":[{"pitch":64,"start":0,"duration":1.5,"velocity":0.81,"id":"n0"},)"
    R"({"pitch":62,"start":1.5,"duration":0.5}]},{"id":"harmony-2","notes":[]}],)"
    R"("chordRoots":[0,7],"chordQualities":["major","dominant7"],"chordPitchClassesByPosition":[[0,4,7],[7,11,2,5]],)"
    R"("qualityScore":0.875,"leapsFallback":"leaps","parallelFallback":"parallel","rulesFallback":"rules",)"
    R"("lineFallback":"line","stageFallback":"stage"})";

}  // namespace

// The first note carries velocity and id and the second has neither, so one text covers both
// forms. Whole numbers must come back as 64 and not 64.0 for the bytes to match.
TEST(OutputRecords, FullResultReadsAndWritesBackByteForByte) {
  auto read = from_json_text<OracleOutputHashed>(kFullOutput);
  ASSERT_TRUE(read.ok()) << read.error();
  const OracleOutputHashed& out = *read;
  ASSERT_EQ(out.voices.size(), 2u);
  EXPECT_EQ(out.voices[0].notes[0].velocity, 0.81);
  EXPECT_FALSE(out.voices[0].notes[1].velocity.has_value());
  EXPECT_EQ(out.chordPitchClassesByPosition->at(1).size(), 4u);
  EXPECT_EQ(*out.stageFallback, "stage");

  EXPECT_EQ(to_json_text(out), kFullOutput);
  // The in-memory value form carries the same keys in the same order.
  EXPECT_EQ(tsr::json::to_string(tsr::json::write_record(out)), kFullOutput);
}

// The input shuffles the keys at both levels, with notes ahead of id inside the voice. The three
// fallbacks missing from the input must stay missing and not appear as null.
TEST(OutputRecords, KeyOrderIsTheTableOrderWhateverTheInputOrder) {
  auto read = from_json_text<OracleOutputHashed>(
      R"({"stageFallback":"s","qualityScore":1,"lineFallback":"l","voices":[{"notes":[],"id":"harmony-1"}],)"
      R"("chordPitchClassesByPosition":[[0]],"chordQualities":["major"],"chordRoots":[0]})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(to_json_text(*read),
            R"({"voices":[{"id":"harmony-1","notes":[]}],"chordRoots":[0],"chordQualities":["major"],)"
            R"("chordPitchClassesByPosition":[[0]],"qualityScore":1,"lineFallback":"l","stageFallback":"s"})");
}

TEST(OutputRecords, AbsentMembersAreLeftOutAndNonFiniteScoreIsNull) {
  // An adapter result without chord metadata: no chord keys, no fallback keys,
  // notes without velocity or id, a voice without notes.
  OracleOutputHashed out;
  out.voices.push_back(OutputHarmonyVoice{"harmony-1", {{60, 0, 1, std::nullopt, std::nullopt}}});
  out.voices.push_back(OutputHarmonyVoice{"harmony-2", {}});
  out.qualityScore = 0.5;
  EXPECT_EQ(to_json_text(out),
            R"({"voices":[{"id":"harmony-1","notes":[{"pitch":60,"start":0,"duration":1}]},)"
            R"({"id":"harmony-2","notes":[]}],"qualityScore":0.5})");

  out.voices.clear();
  // JSON has no way to write NaN or infinity. The score is a required member, so its key stays and
  // the value becomes null, unlike an empty optional, whose key disappears.
  out.qualityScore = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(to_json_text(out), R"({"voices":[],"qualityScore":null})");
  out.qualityScore = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_json_text(out), R"({"voices":[],"qualityScore":null})");
}

TEST(OutputRecords, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A second id is an error even though the first was valid, and the members given as a plain
  // array are refused although they are in the right order. The last case shows that an error
  // inside a note comes out without the path to it.
  const Case cases[] = {
      {R"({"notes":[]})", "missing field `id`"},
      {R"({"id":"harmony-1"})", "missing field `notes`"},
      {R"({"id":"a","notes":[],"id":"b"})", "duplicate field `id`"},
      {R"(["harmony-1",[]])", "invalid type: sequence, expected struct OutputHarmonyVoice"},
      {R"({"id":1,"notes":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"h","notes":[{"pitch":60,"start":0}]})", "missing field `duration`"},
  };
  for (const Case& c : cases) {
    auto r = from_json_text<OutputHarmonyVoice>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }

  // The result record: the first missing member in declaration order.
  auto none = from_json_text<OracleOutputHashed>(R"({})");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "missing field `voices`");
  // The null chordRoots counts as absent and raises no error, so the reader goes on to report the
  // missing score.
  auto no_score = from_json_text<OracleOutputHashed>(R"({"voices":[],"chordRoots":null})");
  ASSERT_FALSE(no_score.ok());
  EXPECT_EQ(no_score.error(), "missing field `qualityScore`");
}

// The output is shorter than the input: the unknown key is dropped when reading, and the two nulls
// become empty optionals that are not written. The fractional pitch 67.5 survives unrounded.
TEST(OutputRecords, VoiceReaderSkipsUnknownKeysAndTakesNullOptionalsAsAbsent) {
  auto r = from_json_text<OutputHarmonyVoice>(
      R"({"id":"harmony-3","extra":1,"notes":[{"pitch":67.5,"start":2,"duration":1,"velocity":null,"id":null}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_json_text(*r), R"({"id":"harmony-3","notes":[{"pitch":67.5,"start":2,"duration":1}]})");
}
