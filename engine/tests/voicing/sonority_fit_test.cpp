/*
 * Pins the JSON form of sonority assessments and their issues, and the mapping from preset names
 * to sonority families. Two reference texts serve as both input and expected output, so key order
 * and number formatting are part of what is checked. Further tests cover optional values, the
 * reader's error messages, the order in which issues are appended, and the fallback family for
 * names that match nothing else.
 */
#include "voicing/sonority_fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace sf = harmony_core::engine::sonority_fit;
using sf::SonorityAssessment;
using sf::SonorityFamily;
using sf::SonorityFitIssue;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// The text must stay in the writer's own form, with keys in its order, no spaces and whole numbers
// without a decimal point, because it is compared byte for byte after a read and a write.
const char* const kFullAssessment =
    R"({"onsetIndex":3,"position":4.5,"melodyPitch":72,"harmonyPitches":[48,55,64],)"
    R"("plannedChordRoot":0,"plannedChordQuality":"major","plannedChordPitchClasses":[0,4,7],)"
    R"("recognizedChordSymbol":"C","recognizedChordConfidence":0.75,"presetFitScore":0.45,)"
    R"("issues":[{"code":"severe_pair","severity":"warning","detail":"C against C#"},)"
    R"({"code":"low_register_mud","severity":"error","detail":"[48.0, 51.0] below 52"}],)"
    R"("severePairCount":1,"lowRegisterMudPairCount":2,"roughnessScore":-1.25})";

// The same onset with nothing planned or recognised: the keys stay, as null.
const char* const kBareAssessment =
    R"({"onsetIndex":0,"position":0,"melodyPitch":60,"harmonyPitches":[],)"
    R"("plannedChordRoot":null,"plannedChordQuality":null,"plannedChordPitchClasses":null,)"
    R"("recognizedChordSymbol":null,"recognizedChordConfidence":null,"presetFitScore":1,)"
    R"("issues":[],"severePairCount":0,"lowRegisterMudPairCount":0,"roughnessScore":0})";

}  // namespace

TEST(SonorityRecords, FullAssessmentReadsAndWritesBackByteForByte) {
  auto read = from_json_text<SonorityAssessment>(kFullAssessment);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->issues.size(), 2u);
  // The second issue is the one probed, so a reader that kept the issues in another order would
  // fail here.
  EXPECT_EQ(read->issues[1].severity, "error");
  EXPECT_EQ(*read->recognizedChordConfidence, 0.75);
  EXPECT_EQ(to_json_text(*read), kFullAssessment);
  // The record is also turned into a JSON value first and printed from that; this second route
  // must give the same bytes as the direct writer.
  EXPECT_EQ(tsr::json::to_string(sf::serialize(*read)), kFullAssessment);
}

TEST(SonorityRecords, AbsentOptionalsAreWrittenAsNullWithTheirKeys) {
  // Just two fields are set, so the remaining zeros, empty lists and nulls in the expected text
  // come from the default-constructed record.
  SonorityAssessment a;
  a.melodyPitch = 60;
  a.presetFitScore = 1;
  EXPECT_EQ(to_json_text(a), kBareAssessment);

  // Absent and null optionals both read as absent, and a list of assessments
  // (the report's form) writes each element the same way.
  auto read = from_json_text<SonorityAssessment>(
      R"({"onsetIndex":0,"position":0,"melodyPitch":60,"harmonyPitches":[],"plannedChordQuality":null,)"
      R"("presetFitScore":1,"issues":[],"severePairCount":0,"lowRegisterMudPairCount":0,"roughnessScore":0})");
  ASSERT_TRUE(read.ok()) << read.error();
  // Comparing with the record built by hand shows that a null planned quality and the omitted
  // planned root end in the same state.
  EXPECT_EQ(*read, a);
  EXPECT_EQ(to_json_text(std::vector<SonorityAssessment>{a}), std::string("[") + kBareAssessment + "]");
}

TEST(SonorityRecords, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing field is named one at a time: the empty object lacks many, yet the message gives
  // onsetIndex. A repeated key is reported ahead of missing ones, since the fourth-field-less
  // duplicate case also lacks position and the rest. Errors inside an issue carry just the issue's
  // own message, with no path to the list element. An array is refused as a form of the
  // assessment.
  const Case cases[] = {
      {R"({})", "missing field `onsetIndex`"},
      {R"({"onsetIndex":0,"position":0,"melodyPitch":60,"harmonyPitches":[],"presetFitScore":1,"issues":[],)"
       R"("severePairCount":0,"roughnessScore":0})",
       "missing field `lowRegisterMudPairCount`"},
      {R"({"onsetIndex":0,"onsetIndex":1})", "duplicate field `onsetIndex`"},
      {R"([0])", "invalid type: sequence, expected struct SonorityAssessment"},
      {R"({"onsetIndex":0,"position":0,"melodyPitch":60,"harmonyPitches":[],"presetFitScore":1,)"
       R"("issues":[{"code":"six_four","detail":"x"}],"severePairCount":0,"lowRegisterMudPairCount":0,)"
       R"("roughnessScore":0})",
       "missing field `severity`"},
      {R"({"onsetIndex":0,"position":0,"melodyPitch":60,"harmonyPitches":[],"presetFitScore":1,)"
       R"("issues":["six_four"],"severePairCount":0,"lowRegisterMudPairCount":0,"roughnessScore":0})",
       R"(invalid type: string "six_four", expected struct SonorityFitIssue)"},
  };
  for (const Case& c : cases) {
    auto r = from_json_text<SonorityAssessment>(c.text);
    // Without a failed result there is no error to look at, so the assertion ends the test here
    // and prints the offending text.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(SonorityRecords, IssueRoundTripAndPush) {
  std::vector<SonorityFitIssue> issues;
  // The arguments after the list are code, severity and detail, which are all strings; swapping
  // two of them would still compile and would show up in the expected text below.
  sf::push_issue(issues, "hollow_missing_third", "warning", "no third of C");
  sf::push_issue(issues, "six_four", "info", "G in the bass");
  ASSERT_EQ(issues.size(), 2u);
  const std::string text = to_json_text(issues);
  EXPECT_EQ(text,
            R"([{"code":"hollow_missing_third","severity":"warning","detail":"no third of C"},)"
            R"({"code":"six_four","severity":"info","detail":"G in the bass"}])");
  auto back = from_json_text<std::vector<SonorityFitIssue>>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  // Reading the text back guards the reader separately from the writer, and equality covers both
  // the contents and the order of the issues.
  EXPECT_EQ(*back, issues);
}

TEST(SonorityRecords, PresetFamilies) {
  struct Case {
    const char* preset;
    SonorityFamily family;
  };
  // Tertian is the expected answer for an empty or differently cased name as well as for the two
  // plain presets, so a misspelt preset gives a family and no error.
  const Case cases[] = {
      {"open-harmony-3rds", SonorityFamily::IntervalFamily},
      {"simple-harmony-3rds", SonorityFamily::IntervalFamily},
      {"simple-harmony-6ths", SonorityFamily::IntervalFamily},
      {"simple-harmony-octaves-fifths", SonorityFamily::IntervalFamily},
      {"add-richness", SonorityFamily::AddRichnessFamily},
      {"gospel-voicings", SonorityFamily::GospelFamily},
      {"quartal-voicings", SonorityFamily::QuartalFamily},
      {"counterpoint", SonorityFamily::CounterpointFamily},
      {"pedal-bass", SonorityFamily::PedalBassFamily},
      {"basic-triads", SonorityFamily::TertianFamily},
      {"four-part-satb", SonorityFamily::TertianFamily},
      {"Counterpoint", SonorityFamily::TertianFamily},  // compared byte for byte
      {"", SonorityFamily::TertianFamily},
  };
  for (const Case& c : cases) EXPECT_EQ(sf::resolve_sonority_family(c.preset), c.family) << c.preset;
}
