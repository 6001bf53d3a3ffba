/*
 * Reads OracleInput and Note from JSON text and checks the exact text written back or the exact
 * error given. One table holds the required members, and the helpers join it into a request, to
 * which tests add members or from which they leave some out. Whole strings are compared, so the
 * order of members counts as much as their values. Successful reads are tested for ok before the
 * result is dereferenced, since a failed one holds only an error.
 */
#include "request/input_adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "tessiro/json/parse.hpp"

using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::types::Note;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// A style profile in its written form (members in key byte order).
const std::string kProfile =
    R"({"id":"basic-triads","name":"Basic","spacing":null,"tension":{},"voiceLeading":{)"
    R"("allowParallelPerfects":false,"commonToneBonus":2,"contraryMotionBonus":1,"leapRecoveryBonus":1,)"
    R"("parallelPerfectPenalty":-40,"preferStepwise":true,"requireLeapRecovery":true,"stepwiseBonus":3}})";

// The 14 required members in declaration order.
const std::pair<const char*, std::string> kRequired[] = {
    {"melodyNotes", R"([{"pitch":60,"start":0,"duration":1}])"},
    {"melodyPitches", "[60]"},
    {"voiceCount", "3"},
    {"scalePitchClasses", "[0,2,4,5,7,9,11]"},
    {"tonic", "0"},
    {"isMinor", "false"},
    {"style", R"("pop")"},
    {"styleProfile", kProfile},
    {"preset", R"("basic-triads")"},
    {"scaleLock", "false"},
    {"durationMode", R"("normal")"},
    {"humanizeLevel", R"("off")"},
    {"tempo", "100"},
    {"skeletonMode", R"("melody-aligned")"},
};

// The required members but those named in `skip`, in declaration order.
std::string required_members(std::initializer_list<std::string_view> skip = {}) {
  // An added required member belongs in the table at its declared place: this text serves both as
  // input and as expected output, so a row out of order would break the round trips.
  std::string out;
  for (const auto& [key, value] : kRequired) {
    // `skip` holds string views, so the key is compared by its characters and not by its address.
    if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    // The comma goes in front of a member once something has been written, so skipping the first
    // one leaves no stray comma: without `melodyNotes` the text starts at `"melodyPitches"`.
    if (!out.empty()) out += ",";
    out += std::string("\"") + key + "\":" + value;
  }
  return out;
}

// `more` is raw member text without a leading comma. It is not checked against the required
// members, so passing `"tempo":120` gives a request with two `tempo` keys, which the refusal cases
// rely on.
std::string request(const std::string& more = "") {
  return "{" + required_members() + (more.empty() ? "" : "," + more) + "}";
}

}  // namespace

TEST(OracleInput, EveryMemberReadsAndWritesBackIdentically) {
  // Within `shared`, `closeness` stands before `a` on purpose: the expected text has them swapped,
  // which shows that the undeclared keys are sorted and not just copied through.
  const std::string optional_members =
      R"("heldChordRhythm":true,"meter":"3/4","harmonicPace":"held","comeHome":false,"placement":"both",)"
      R"("aboveVoiceCount":2,"picardyThirdOverride":true,"resolvedFourPartRole":"alto",)"
      R"("advancedShaping":{"shared":{"activity":{"coverageDensity":0.9,"refreshRate":0.5,"z":1},"spread":0.2,)"
      R"("closeness":0.1,"a":[1]},"presetSpecific":{"k":"v"}},"tuneCrossingAllowed":false,)"
      R"("intervalEndingHome":true,"leapPolicy":0,"parallelPolicy":2,"rulesLevel":255)";
  // Both the unknown keys and the members inside `zUnknown` are given in reverse byte order, so
  // the sorting is seen at the top level and in nested values.
  const std::string text = request(optional_members + R"(,"zUnknown":{"b":1,"a":null},"aUnknown":[true])");
  auto r = from_json_text<OracleInput>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->voiceCount, 3.0);
  EXPECT_EQ(r->leapPolicy, 0);
  // Only the two unknown top-level keys count here. The undeclared `z`, `closeness` and `a` stay
  // with the shaping intent they were read in.
  EXPECT_EQ(r->extra.size(), 2u);
  // Named members in declaration order, then unknown keys in byte order; the
  // shaping intent's other keys follow its declared ones in byte order.
  const std::string expected =
      "{" + required_members() + "," +
      R"("heldChordRhythm":true,"meter":"3/4","harmonicPace":"held","comeHome":false,"placement":"both",)"
      R"("aboveVoiceCount":2,"picardyThirdOverride":true,"resolvedFourPartRole":"alto",)"
      R"("advancedShaping":{"shared":{"activity":{"coverageDensity":0.9,"refreshRate":0.5,"z":1},"spread":0.2,)"
      R"("a":[1],"closeness":0.1},"presetSpecific":{"k":"v"}},"tuneCrossingAllowed":false,)"
      R"("intervalEndingHome":true,"leapPolicy":0,"parallelPolicy":2,"rulesLevel":255,)"
      R"("aUnknown":[true],"zUnknown":{"a":null,"b":1}})";
  EXPECT_EQ(to_json_text(*r), expected);
  // Reading the sorted text gives an equal value, so the order in which unknown keys arrived
  // leaves no trace in the comparison.
  auto again = from_json_text<OracleInput>(expected);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *r);

  // Code-only fields are unset after reading and never written.
  EXPECT_FALSE(r->vl_stage.has_value());
  EXPECT_FALSE(r->vl1_voicing.has_value());
  EXPECT_FALSE(r->lane_mode.has_value());
  EXPECT_FALSE(r->pinned_positions.has_value());
  EXPECT_FALSE(r->tune_bass_lane.has_value());
  // A copy is changed so that `r` stays as read. The text must still equal `expected` although the
  // copy now has code-only fields set.
  OracleInput with_lanes = *r;
  with_lanes.lane_mode = "two-plus";
  with_lanes.humanize_floor = true;
  with_lanes.pinned_positions = std::vector<double>{1.0};
  EXPECT_EQ(to_json_text(with_lanes), expected);
}

TEST(OracleInput, OnlyRequiredMembersWriteBackAsThoseFourteen) {
  // For this optional member an explicit null means the same as leaving it out, and it is not
  // written back. A null for the required `style` is an error instead, as the refusal cases show.
  auto r = from_json_text<OracleInput>(request(R"("placement":null)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->placement.has_value());
  EXPECT_EQ(to_json_text(*r), request());
}

TEST(OracleInput, RefusesBadRequestsWithTheReaderTexts) {
  struct Case {
    std::string text;
    const char* message;
  };
  // With several members missing, the one declared first is named, whatever the order in `skip`:
  // `tempo` is reported before `skeletonMode`. The null `style` comes ahead of the valid one, so
  // its type error is met before the duplicate. For `leapPolicy` the spelling matters as well as
  // the value: `1e0` equals 1 but is refused as floating point, while 256 is an integer just past
  // the u8 limit of 255.
  const Case cases[] = {
      {"{" + required_members({"skeletonMode", "tempo"}) + "}", "missing field `tempo`"},
      {"{" + required_members({"voiceCount", "melodyNotes"}) + "}", "missing field `melodyNotes`"},
      {"{" + required_members({"styleProfile"}) + "}", "missing field `styleProfile`"},
      {request(R"("tempo":120)"), "duplicate field `tempo`"},
      {"{" + std::string(R"("style":null,)") + required_members().substr(0) + "}", "invalid type: null, expected a string"},
      {request(R"("leapPolicy":1.5)"), "invalid type: floating point `1.5`, expected u8"},
      {request(R"("leapPolicy":-1)"), "invalid value: integer `-1`, expected u8"},
      {request(R"("leapPolicy":256)"), "invalid value: integer `256`, expected u8"},
      {request(R"("leapPolicy":1e0)"), "invalid type: floating point `1`, expected u8"},
      {request(R"("advancedShaping":{"shared":null})"), "invalid type: null, expected struct SharedShapingIntent"},
      {request(R"("advancedShaping":{"shared":{"spread":0.1,"spread":0.2}})"), "duplicate field `spread`"},
      {"[1,2]", "invalid type: sequence, expected struct OracleInput"},
      {R"("text")", "invalid type: string \"text\", expected struct OracleInput"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<OracleInput>(c.text);
    // The fatal check ends the test at the first text that is wrongly accepted, so `error()` is
    // read only from a failed result.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(OracleInput, RepeatedUnknownKeyKeepsItsLastValue) {
  // A repeated unknown key is no error, unlike a repeated named member such as `tempo`. The second
  // `b` replaces the first, so 3 is kept and written once, after `a`.
  auto r = from_json_text<OracleInput>(request(R"("b":1,"a":2,"b":3)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tsr::json::to_string(r->extra.at("b")), "3");
  EXPECT_EQ(to_json_text(*r), request(R"("a":2,"b":3)"));
}

TEST(Note, ReadsObjectAndExactArrayForms) {
  // An unknown key in a note is dropped on writing, whereas a request keeps its unknown keys. The
  // two optional members are unset here and are left out of the text too.
  auto plain = from_json_text<Note>(R"({"pitch":60,"start":0,"duration":1,"extra":5})");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(to_json_text(*plain), R"({"pitch":60,"start":0,"duration":1})");

  // The array form goes by position: pitch, start, duration, velocity, then the text member.
  auto full = from_json_text<Note>(R"([61.5,2,0.5,0.8,"n1"])");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, (Note{61.5, 2, 0.5, 0.8, std::string("n1")}));
  // Nulls hold the places of the two optional members, because the array form needs its full
  // length even when they are unset.
  auto nulls = from_json_text<Note>(R"([60,0,1,null,null])");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->velocity.has_value());

  EXPECT_EQ(from_json_text<Note>(R"({"pitch":60,"start":0})").error(), "missing field `duration`");
  // Three values would do in the object form, where the optional members can be left out, but an
  // array must have exactly five.
  EXPECT_EQ(from_json_text<Note>("[60,0,1]").error(), "invalid length 3, expected struct Note with 5 elements");
  EXPECT_EQ(from_json_text<Note>("60").error(), "invalid type: integer `60`, expected struct Note");
}
