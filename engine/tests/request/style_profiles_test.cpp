/*
 * Checks that style profile records survive the trip from JSON text to record, to a JSON value and
 * back, and that bad input is refused with exact messages. The small helpers build JSON texts from
 * the inside out: voice_leading extends the eight required members, and style_profile wraps the
 * result in a complete profile. Two reading paths are covered, deserialize_text from text and
 * deserialize from a parsed value, and they differ on repeated keys. Expected texts depend on
 * serialize writing keys in byte order, so a change to key order or number format shows up here.
 */
#include "request/style_profiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "tessiro/json/parse.hpp"

namespace sp = harmony_core::engine::style_profiles;
using tsr::json::Value;

namespace {

// A file that cannot be opened gives an empty string and no error of its own, so callers have to
// check the result of parsing it.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TSR_ENGINE_FIXTURES) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// There are no braces and no trailing comma, so that voice_leading can add members after these. A
// test that repeats one of these keys in `more` therefore makes it a duplicate.
const char* const kRequiredEight =
    R"("allowParallelPerfects":true,"parallelPerfectPenalty":-50,"preferStepwise":true,"stepwiseBonus":3,)"
    R"("requireLeapRecovery":false,"leapRecoveryBonus":2,"commonToneBonus":1.5,"contraryMotionBonus":2)";

// A voice-leading object holding the eight required members and `more`.
std::string voice_leading(const std::string& more = "") {
  // The leading std::string matters: kRequiredEight is a plain pointer, and two of those cannot be
  // joined with +. The comma is added only when `more` has content, because JSON allows none
  // before the closing brace.
  return std::string("{") + kRequiredEight + (more.empty() ? "" : "," + more) + "}";
}

// `vl` is inserted unquoted and may be any JSON value, which lets the error cases pass "7" or an
// incomplete object. The null spacing is enough to count as present.
std::string style_profile(const std::string& vl) {
  return R"({"id":"basic-triads","name":"Basic","voiceLeading":)" + vl + R"(,"spacing":null,"tension":{}})";
}

}  // namespace

TEST(StyleProfile, FullProfileReadsCopiesWritesAndReadsBackIdentically) {
  const std::string text = read_fixture("style_profile_full.json");
  auto read = sp::deserialize_text<sp::StyleProfile>(text);
  ASSERT_TRUE(read.ok()) << read.error();
  const sp::StyleProfile& profile = *read;

  // Every one of the 72 settings is present, and the four unknown keys are kept.
  const Value written = sp::serialize(profile);
  // The lookup returns a pointer into `written`, so that value must stay alive while `vl` is used.
  const Value* vl = written.find("voiceLeading");
  ASSERT_NE(vl, nullptr);
  EXPECT_EQ(vl->as_object().size(), 72u + 4u);
  EXPECT_EQ(profile.voiceLeading.extra.size(), 4u);
  // Each nested record keeps its unknown keys in its own `extra`; they are not part of the four
  // counted for voiceLeading.
  EXPECT_EQ(profile.voiceLeading.voiceRoleConfig->extra.size(), 1u);
  EXPECT_EQ(profile.voiceLeading.dissonanceResolutionConfig->extra.size(), 2u);

  // The written form is the input with keys in byte order at every level and
  // the style profile's own unknown key dropped.
  auto expected = tsr::json::parse_normalized(text);
  ASSERT_TRUE(expected.ok());
  // This is a reference into `expected`, so erasing the member changes the value that is compared
  // below. Without the erase the texts would differ, as the style profile does not keep that key.
  auto& members = expected->as_object();
  std::erase_if(members, [](const auto& m) { return m.first == "dropped"; });
  EXPECT_EQ(tsr::json::to_string(written), tsr::json::to_string(*expected));

  // Both reading paths must lead back to an equal record: first from the value in memory, then
  // from its text, which also sends every number through formatting and parsing.
  auto back = sp::deserialize<sp::StyleProfile>(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, profile);
  auto back_from_text = sp::deserialize_text<sp::StyleProfile>(tsr::json::to_string(written));
  ASSERT_TRUE(back_from_text.ok()) << back_from_text.error();
  EXPECT_EQ(*back_from_text, profile);

  // A copy is independent of its source.
  sp::StyleProfile copy = profile;
  EXPECT_EQ(copy, profile);
  // The edits touch a list, the map of unknown keys and the override map, each of which would show
  // through in the source if the copy shared storage. The source must still have 3 intervals,
  // weight 0.125 and 3 overrides.
  copy.voiceLeading.voiceIntervals->push_back(1);
  copy.voiceLeading.extra["customWeight"] = Value(1.0);
  copy.voiceLeading.innerVoiceProfileOverrides->clear();
  EXPECT_EQ(profile.voiceLeading.voiceIntervals->size(), 3u);
  EXPECT_EQ(profile.voiceLeading.extra.at("customWeight"), Value(0.125));
  EXPECT_EQ(profile.voiceLeading.innerVoiceProfileOverrides->size(), 3u);
}

TEST(StyleProfile, ReadErrorsCarryTheReaderTexts) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Errors met while reading a member come before the check for missing ones: a null
  // allowParallelPerfects is reported as a wrong type although seven other members are absent.
  // When several are missing, one is named, as with allowParallelPerfects where
  // contraryMotionBonus is absent too. Key case counts, so `StepwiseBonus` does not supply
  // `stepwiseBonus`. An array is refused for voiceRoleConfig but accepted as a form of
  // melodicLineConfig, where 12 elements are one too many.
  const Case cases[] = {
      {style_profile(voice_leading(R"("stepwiseBonus":4)")), "duplicate field `stepwiseBonus`"},
      {style_profile(R"({"preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":false,)"
                     R"("leapRecoveryBonus":2,"commonToneBonus":1,"parallelPerfectPenalty":1})"),
       "missing field `allowParallelPerfects`"},
      {style_profile(R"({"allowParallelPerfects":true,"parallelPerfectPenalty":-50,"preferStepwise":true,)"
                     R"("StepwiseBonus":3,"requireLeapRecovery":false,"leapRecoveryBonus":2,"commonToneBonus":1.5,)"
                     R"("contraryMotionBonus":2})"),
       "missing field `stepwiseBonus`"},
      {style_profile(R"({"allowParallelPerfects":null})"), "invalid type: null, expected a boolean"},
      {style_profile(voice_leading(R"("voiceRoleConfig":[1])")),
       "invalid type: sequence, expected struct VoiceRoleConfig"},
      {style_profile(voice_leading(R"("dissonanceResolutionConfig":3)")),
       "invalid type: integer `3`, expected struct DissonanceResolutionConfig"},
      {style_profile(voice_leading(R"("voiceRoleConfig":{"stepwiseMultipliers":[1,"x"]})")),
       "invalid type: string \"x\", expected f64"},
      {style_profile(voice_leading(R"("voiceRoleConfig":{"stepwiseMultipliers":[1],"stepwiseMultipliers":[1]})")),
       "duplicate field `stepwiseMultipliers`"},
      {style_profile(voice_leading(R"("melodicLineConfig":{"placement":3})")),
       "invalid type: integer `3`, expected a string"},
      {style_profile(voice_leading(R"("melodicLineConfig":[[0],1,[],"a",1,1,1,1,1,1,1,1])")),
       "invalid length 12, expected fewer elements in array"},
      {style_profile(voice_leading(R"("melodicLineConfig":"x")")),
       "invalid type: string \"x\", expected struct MelodicLineConfig"},
      {style_profile(voice_leading(R"("innerVoiceProfileOverrides":[])")), "invalid type: sequence, expected a map"},
      {style_profile("7"), "invalid type: integer `7`, expected struct VoiceLeadingProfile"},
      {R"({"id":"a","name":"b","voiceLeading":)" + voice_leading() + R"(,"tension":1})", "missing field `spacing`"},
      {R"({"id":null,"name":"b"})", "invalid type: null, expected a string"},
      {R"(["a","b",)" + voice_leading() + "]", "invalid length 3, expected struct StyleProfile with 5 elements"},
      {"true", "invalid type: boolean `true`, expected struct StyleProfile"},
  };
  for (const auto& c : cases) {
    auto r = sp::deserialize_text<sp::StyleProfile>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The whole message is compared, not a part of it, so any change of wording in the reader has
    // to be made here as well.
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(StyleProfile, WritesInKeyByteOrderAndOnlyPresentMembers) {
  // The null candidateStrategy reads as absent and is therefore missing from the text below, while
  // beamWidth takes its sorted place between allowParallelPerfects and commonToneBonus.
  auto minimal = sp::deserialize_text<sp::VoiceLeadingProfile>(voice_leading(R"("candidateStrategy":null,"beamWidth":8)"));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_FALSE(minimal->candidateStrategy.has_value());
  EXPECT_EQ(minimal->beamWidth, 8.0);
  EXPECT_EQ(tsr::json::to_string(sp::serialize(*minimal)),
            R"({"allowParallelPerfects":true,"beamWidth":8,"commonToneBonus":1.5,"contraryMotionBonus":2,)"
            R"("leapRecoveryBonus":2,"parallelPerfectPenalty":-50,"preferStepwise":true,"requireLeapRecovery":false,)"
            R"("stepwiseBonus":3})");

  // Present empty containers are written; absent ones are not.
  sp::VoiceLeadingProfile p = *minimal;
  p.beamWidth.reset();
  // emplace makes the optional hold an empty container, which is a different state from absent:
  // the key must be written and must read back as present.
  p.voiceOffsets.emplace();
  p.innerVoiceProfileOverrides.emplace();
  p.allowMajorTriadBrightness = true;
  p.voiceRoleConfig.emplace();
  p.voicingDuplicatePenalty = -1;
  const std::string text = tsr::json::to_string(sp::serialize(p));
  EXPECT_NE(text.find(R"("voiceOffsets":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("innerVoiceProfileOverrides":{})"), std::string::npos);
  EXPECT_LT(text.find("allowMajorTriadBrightness"), text.find("parallelPerfectPenalty"));
  // These names first differ at their fifth letter, `e` against `i`, so voiceRoleConfig has to
  // come first.
  EXPECT_LT(text.find("voiceRoleConfig"), text.find("voicingDuplicatePenalty"));
  auto back = sp::deserialize_text<sp::VoiceLeadingProfile>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);

  // A non-finite required number is written as null, which the reader refuses;
  // a non-finite optional one reads back as absent.
  p.stepwiseBonus = std::numeric_limits<double>::infinity();
  p.bassWeight = std::numeric_limits<double>::quiet_NaN();
  const std::string bad = tsr::json::to_string(sp::serialize(p));
  EXPECT_NE(bad.find(R"("stepwiseBonus":null)"), std::string::npos);
  EXPECT_NE(bad.find(R"("bassWeight":null)"), std::string::npos);
  // Both nulls are in this text, and bassWeight sorts before stepwiseBonus. The reader accepts the
  // first as absent and fails on the second, since a required number has no absent state.
  EXPECT_EQ(sp::deserialize_text<sp::VoiceLeadingProfile>(bad).error(), "invalid type: null, expected f64");
}

// Unknown keys may repeat, and the last value wins: `zeta` ends as 2 and `k` as the object. That
// differs from declared keys, where a repeat is an error. The voice leading, voice role and
// dissonance records keep unknown keys, but melodicLineConfig drops them, so its `weight` must not
// be written.
TEST(StyleProfile, UnknownKeysAreKeptOrDroppedByRecord) {
  auto p = sp::deserialize_text<sp::VoiceLeadingProfile>(voice_leading(
      R"("zeta":1,"alpha":null,"zeta":2,"":0,"beamwidth":3,)"
      R"("voiceRoleConfig":{"weight":2,"stepwiseMultipliers":[1.2]},)"
      R"("dissonanceResolutionConfig":{"k":1,"k":{"v":true}},)"
      R"("melodicLineConfig":{"weight":2,"":1,"beatsPerMeasure":3})"));
  ASSERT_TRUE(p.ok()) << p.error();
  // `beamwidth` differs from the declared key in one letter's case, so it stays an unknown key and
  // leaves the member absent.
  EXPECT_FALSE(p->beamWidth.has_value());
  const std::string text = tsr::json::to_string(sp::serialize(*p));
  EXPECT_NE(text.find(R"("voiceRoleConfig":{"stepwiseMultipliers":[1.2],"weight":2})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("dissonanceResolutionConfig":{"k":{"v":true}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("melodicLineConfig":{"beatsPerMeasure":3})"), std::string::npos) << text;
  // rfind with start position 0 can match only at the beginning, so this tests a prefix. An
  // unknown null such as `alpha` is kept and written, unlike a null in a declared optional member,
  // and unknown keys are sorted in among the declared ones.
  EXPECT_EQ(text.rfind(R"({"":0,"allowParallelPerfects":true,"alpha":null,"beamwidth":3,)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("zeta":2)"), std::string::npos) << text;

  // The style profile record itself drops keys it does not name; its free
  // values come back as they were given.
  auto whole = sp::deserialize_text<sp::StyleProfile>(
      R"({"sixth":1,"id":"x","name":"y","voiceLeading":)" + voice_leading() +
      R"(,"spacing":[1,"a",null],"tension":"soft"})");
  ASSERT_TRUE(whole.ok()) << whole.error();
  const std::string whole_text = tsr::json::to_string(sp::serialize(*whole));
  EXPECT_EQ(whole_text.find("sixth"), std::string::npos);
  EXPECT_NE(whole_text.find(R"("spacing":[1,"a",null],"tension":"soft")"), std::string::npos);
}

TEST(StyleProfile, MelodicLineConfigArrayForm) {
  // Array elements fill the members by position, checkpointBeats first and beatsPerMeasure second.
  // A short array leaves the remaining members absent, whereas the style profile refuses an array
  // with fewer than its five elements.
  auto c = sp::deserialize_text<sp::MelodicLineConfig>(R"([[0,2],3])");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->checkpointBeats, (std::vector<double>{0, 2}));
  EXPECT_EQ(c->beatsPerMeasure, 3.0);
  EXPECT_FALSE(c->consonantIntervals.has_value());
  EXPECT_FALSE(c->checkpointDissonancePenalty.has_value());
}

TEST(StyleProfile, SpacingProfileRequiresItsFourMembers) {
  auto ok = sp::deserialize_text<sp::SpacingProfile>(
      R"({"minVoiceSpacing":3,"maxVoiceSpacing":12.5,"requireCloseVoicing":true,"allowVoiceCrossing":false,"x":1})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->maxVoiceSpacing, 12.5);
  EXPECT_EQ(ok->extra.size(), 1u);
  // allowVoiceCrossing is missing as well, but the message names just maxVoiceSpacing.
  EXPECT_EQ(sp::deserialize_text<sp::SpacingProfile>(R"({"minVoiceSpacing":3,"requireCloseVoicing":true})").error(),
            "missing field `maxVoiceSpacing`");
  // The duplicate is found while the keys are being read, so it is reported ahead of the three
  // members this text lacks.
  EXPECT_EQ(sp::deserialize_text<sp::SpacingProfile>(R"({"minVoiceSpacing":3,"minVoiceSpacing":3})").error(),
            "duplicate field `minVoiceSpacing`");
}

TEST(StyleProfile, ParsedValueWithRepeatedKeysKeepsTheLastOccurrence) {
  // The text holds stepwiseBonus twice, first 3 and then 9. parse_normalized leaves one occurrence
  // with the last value, so deserialize sees no duplicate; deserialize_text refuses the same kind
  // of text.
  auto value = tsr::json::parse_normalized(voice_leading(R"("stepwiseBonus":9)"));
  ASSERT_TRUE(value.ok());
  auto p = sp::deserialize<sp::VoiceLeadingProfile>(*value);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->stepwiseBonus, 9.0);
}

// The recogniser returns a zero-based position in the record's key list: 71 is the last of the 72
// voice leading settings and 4 the last of the five style profile members. Inserting or reordering
// keys shifts these numbers.
TEST(StyleProfile, KeyRecognisersMatchWholeKeysByteForByte) {
  EXPECT_EQ(sp::recognize_key<sp::VoiceLeadingProfile>("allowParallelPerfects"), 0u);
  EXPECT_EQ(sp::recognize_key<sp::VoiceLeadingProfile>("beamWidth"), 68u);
  EXPECT_EQ(sp::recognize_key<sp::VoiceLeadingProfile>("innerVoiceProfileOverrides"), 71u);
  EXPECT_EQ(sp::recognize_key<sp::MelodicLineConfig>("checkpointDissonancePenalty"), 10u);
  EXPECT_EQ(sp::recognize_key<sp::StyleProfile>("tension"), 4u);
  // Near misses must give no index at all: a prefix, a trailing space or a different case is not
  // the key, and the readers then treat it as unknown.
  for (const char* other : {"beamwidth", "beamWidth ", "beam", "", "BeamWidth"})
    EXPECT_FALSE(sp::recognize_key<sp::VoiceLeadingProfile>(other).has_value()) << other;
}
