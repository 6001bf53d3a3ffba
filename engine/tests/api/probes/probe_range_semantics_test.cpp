/*
 * Feeds literal JSON argument text to pitch-limit probes, picked by name, and compares the answer
 * text or the refusal message. Each test builds its records with small lambdas that append the
 * limits a group of cases has in common, then hands a table of rows to run_cases. A row holds the
 * probe name, the arguments, the expected answer and the expected error; a refusal row has nullptr
 * as its answer, and an answered row has an empty error. The defaults differ from the other
 * expected answers, so the number that comes back shows whether a rule or the fallback produced
 * it.
 */
#include "api/probes/range_semantics_probes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/probe_test_support.hpp"

using probe_test::run_cases;

namespace {

constexpr const char* kTriads = "outputAdapterBasicTriadsRangeSemantics.resolveBasicTriadsAdaptiveMaxPitch";
// Takes the same voice fields as the adaptive probe but neither harmonyMaxAbove limit, so its
// records need their own builder.
constexpr const char* kCompact = "outputAdapterBasicTriadsRangeSemantics.resolveBasicTriadsCompactUpperSupportMaxPitch";
constexpr const char* kThirds =
    "outputAdapterClassicHarmony3rdsRangeSemantics.resolveClassicHarmony3rdsAdaptiveMaxPitch";
constexpr const char* kCpAbove = "outputAdapterCounterpointRangeSemantics.resolveCounterpointAdaptiveAboveMaxPitch";
// Answers a lower limit, unlike the other probes here, and takes two default minimums, one for the
// bass and one for upper voices.
constexpr const char* kCpBelow = "outputAdapterCounterpointRangeSemantics.resolveCounterpointAdaptiveBelowMinPitch";
constexpr const char* kQuartalAbove = "outputAdapterQuartalRangeSemantics.resolveQuartalAdaptiveAboveMaxPitch";
// Still answers a maximum although it deals with voices below the melody, and it takes
// belowVoiceCount and an optional belowVoiceIndex in place of voiceCount and voiceIdx.
constexpr const char* kQuartalBelow = "outputAdapterQuartalRangeSemantics.resolveQuartalAdaptiveBelowMaxPitch";
constexpr const char* kSmoothPop = "outputAdapterSmoothPopRangeSemantics.resolveSmoothPopAdaptiveAboveMaxPitch";

// One argument record wrapped in its argument array.
std::string one(const std::string& record) { return "[{" + record + "}]"; }

// Around a melody at 60, voice 1 with no voice above gets the headroom 87, and voice 0 with one
// voice above gets the strict-parallel 96. The below-melody answer is one under the melody, 95
// giving 94.
TEST(ProbeRangeSemantics, BasicTriadsCeilings) {
  // Headroom 87 and strict-parallel 96 differ so each case shows which one reached the resolver.
  const auto triads = [](const std::string& head) {
    // The joined text starts with a comma, so an empty head or one ending in a comma would break
    // the JSON.
    return one(head + R"(,"defaultMaxPitch":84,"harmonyMaxAboveHeadroom":87,"harmonyMaxAboveStrictParallel":96)");
  };
  // A default of 80 cannot be mistaken for the melody pitches 84 and 85 used in the compact rows.
  const auto compact = [](const std::string& head) { return one(head + R"(,"defaultMaxPitch":80)"); };
  // The last adaptive row gives its record as a bare array read by position: placement,
  // voiceCount, voiceIdx, aboveVoiceCount, canonicalSide, melodyPitch, then the three limits. It
  // repeats the second row's values and must give the same 96, so reordering the fields would
  // break it. In the compact rows, voices 1 and 0 above a melody at 84 get 98 and 93, which are 14
  // and 9 over it.
  run_cases({
      {kTriads, triads(R"("placement":"both","voiceCount":2,"voiceIdx":1,"aboveVoiceCount":0,)"
                       R"("canonicalSide":"above","melodyPitch":60)"),
       "87", ""},
      {kTriads, triads(R"("placement":"both","voiceCount":2,"voiceIdx":0,"aboveVoiceCount":1,)"
                       R"("canonicalSide":"above","melodyPitch":60)"),
       "96", ""},
      // The below flag opens the below-melody rows; "above" leaves the default.
      {kTriads, triads(R"("placement":"below","voiceCount":1,"voiceIdx":0,"aboveVoiceCount":0,)"
                       R"("canonicalSide":"below","melodyPitch":95)"),
       "94", ""},
      {kTriads, triads(R"("placement":"below","voiceCount":1,"voiceIdx":0,"aboveVoiceCount":0,)"
                       R"("canonicalSide":"above","melodyPitch":95)"),
       "84", ""},
      // An absent and a null placement are the same; an unknown key is ignored.
      {kTriads, triads(R"("voiceCount":2,"voiceIdx":0,"aboveVoiceCount":1,"canonicalSide":"above",)"
                       R"("melodyPitch":60,"extra":true)"),
       "84", ""},
      {kTriads, triads(R"("placement":null,"voiceCount":2,"voiceIdx":0,"aboveVoiceCount":1,)"
                       R"("canonicalSide":"above","melodyPitch":60)"),
       "84", ""},
      {kTriads, R"([["both",2,0,1,"above",60,84,87,96]])", "96", ""},

      {kCompact, compact(R"("placement":"above","voiceCount":2,"voiceIdx":1,"aboveVoiceCount":2,)"
                         R"("canonicalSide":"above","melodyPitch":84)"),
       "98", ""},
      {kCompact, compact(R"("placement":"above","voiceCount":2,"voiceIdx":0,"aboveVoiceCount":2,)"
                         R"("canonicalSide":"above","melodyPitch":84)"),
       "93", ""},
      {kCompact, compact(R"("placement":"both","voiceCount":2,"voiceIdx":0,"aboveVoiceCount":1,)"
                         R"("canonicalSide":"above","melodyPitch":85)"),
       "90", ""},
      {kCompact, compact(R"("placement":"both","voiceCount":2,"voiceIdx":0,"aboveVoiceCount":0,)"
                         R"("canonicalSide":"above","melodyPitch":85)"),
       "80", ""},
      {kCompact, compact(R"("placement":"above","voiceCount":2,"voiceIdx":1,"aboveVoiceCount":2,)"
                         R"("canonicalSide":"below","melodyPitch":84)"),
       "80", ""},
  });
}

// Two thirds rows pin the edge for a single voice above: melody 95 gives 99, but 94 gives the
// default 84. With two voices in "both" at melody 90, the side alone moves the answer from 95 to
// 87.
TEST(ProbeRangeSemantics, ThirdsQuartalAndSmoothPopCeilings) {
  const auto thirds = [](const std::string& head) { return one(head + R"(,"defaultMaxPitch":84)"); };
  // Holds the limits shared by the quartal and smooth-pop rows; the one quartal row that needs
  // another strict limit spells out its whole record.
  const auto strict = [](const std::string& head) {
    return one(head + R"(,"defaultMaxPitch":84,"harmonyMaxAboveStrictParallel":96)");
  };
  // The quartal answer 108 is 12 over both the melody and the strict limit, as both are 96. The
  // row that lowers the limit to 90 and keeps the melody answers 102, which shows that the result
  // follows the limit. The last two smooth-pop rows differ in placement alone: "above" gets 91
  // even with the side "below", while "below" falls back to 84.
  run_cases({
      {kThirds, thirds(R"("placement":"both","voiceCount":2,"canonicalSide":"above","melodyPitch":90)"), "95", ""},
      {kThirds, thirds(R"("placement":"both","voiceCount":2,"canonicalSide":"below","melodyPitch":90)"), "87", ""},
      {kThirds, thirds(R"("placement":"above","voiceCount":1,"canonicalSide":"above","melodyPitch":95)"), "99", ""},
      {kThirds, thirds(R"("placement":"above","voiceCount":1,"canonicalSide":"above","melodyPitch":94)"), "84", ""},

      // An absent and a null optional voice count are the same; 0 voices above keeps the default.
      {kQuartalAbove, strict(R"("placement":"above","voiceCount":1,"voiceIdx":0,"canonicalSide":"above",)"
                             R"("melodyPitch":96)"),
       "108", ""},
      {kQuartalAbove, strict(R"("placement":"above","voiceCount":1,"voiceIdx":0,"aboveVoiceCount":null,)"
                             R"("canonicalSide":"above","melodyPitch":96)"),
       "108", ""},
      {kQuartalAbove, strict(R"("placement":"above","voiceCount":1,"voiceIdx":0,"aboveVoiceCount":0,)"
                             R"("canonicalSide":"above","melodyPitch":96)"),
       "84", ""},
      {kQuartalAbove, strict(R"("placement":"above","voiceCount":1,"voiceIdx":0,"aboveVoiceCount":1,)"
                             R"("canonicalSide":"below","melodyPitch":96)"),
       "84", ""},
      {kQuartalAbove, one(R"("placement":"above","voiceCount":1,"voiceIdx":0,"canonicalSide":"above",)"
                          R"("melodyPitch":96,"defaultMaxPitch":84,"harmonyMaxAboveStrictParallel":90)"),
       "102", ""},

      {kSmoothPop, strict(R"("placement":"above","voiceCount":1,"voiceIdx":0,"canonicalSide":"above",)"
                          R"("melodyPitch":87)"),
       "92", ""},
      {kSmoothPop, strict(R"("placement":"both","voiceCount":2,"voiceIdx":0,"canonicalSide":"above",)"
                          R"("melodyPitch":90)"),
       "108", ""},
      {kSmoothPop, strict(R"("placement":"above","voiceCount":2,"voiceIdx":1,"aboveVoiceCount":2,)"
                          R"("canonicalSide":"below","melodyPitch":95)"),
       "91", ""},
      {kSmoothPop, strict(R"("placement":"below","voiceCount":2,"voiceIdx":1,"aboveVoiceCount":2,)"
                          R"("canonicalSide":"below","melodyPitch":95)"),
       "84", ""},
  });
}

// Neither probe takes a canonicalSide, so placement, voice numbers and pitches decide the answer
// with no side text to check first.
TEST(ProbeRangeSemantics, CounterpointAndQuartalBelowPassValuesStraightOn) {
  // The strict limit is pasted in as raw JSON, which lets two otherwise equal rows vary it.
  const auto cp = [](const std::string& head, const char* strict) {
    return one(head + R"(,"defaultMaxPitch":84,"harmonyMaxAboveStrictParallel":)" + strict);
  };
  // Placement and melody are fixed here, so head carries just the below-voice fields; the "both"
  // row is built without this lambda.
  const auto below = [](const std::string& head) {
    return one(R"("placement":"below",)" + head + R"(,"melodyPitch":100,"defaultMaxPitch":84,)"
                                                  R"("harmonyMaxAboveStrictParallel":96)");
  };
  // The strict limit acts as a cap: voice 1 over a melody at 80 gets 91 under a limit of 96, but
  // 88 when the limit is 88. In the quartal rows a missing belowVoiceIndex gives the default 84
  // when three voices lie below, yet with one voice it gives 95, the same as index 0 of three.
  run_cases({
      {kCpAbove, cp(R"("placement":"above","voiceCount":2,"voiceIdx":1,"melodyPitch":80)", "96"), "91", ""},
      {kCpAbove, cp(R"("placement":"above","voiceCount":2,"voiceIdx":1,"melodyPitch":80)", "88"), "88", ""},
      {kCpAbove, cp(R"("placement":"above","voiceCount":2,"voiceIdx":0,"melodyPitch":80)", "96"), "87", ""},
      {kCpAbove, cp(R"("placement":"above","voiceCount":1,"voiceIdx":0,"melodyPitch":86)", "96"), "90", ""},
      {kCpAbove, cp(R"("voiceCount":1,"voiceIdx":0,"melodyPitch":99)", "96"), "84", ""},
      {kCpAbove, R"([["above",2,1,80,84,96]])", "91", ""},

      {kQuartalBelow, below(R"("belowVoiceCount":3,"belowVoiceIndex":0)"), "95", ""},
      {kQuartalBelow, below(R"("belowVoiceCount":3,"belowVoiceIndex":1)"), "91", ""},
      {kQuartalBelow, below(R"("belowVoiceCount":3)"), "84", ""},
      {kQuartalBelow, below(R"("belowVoiceCount":1)"), "95", ""},
      {kQuartalBelow, one(R"("placement":"both","belowVoiceCount":1,"melodyPitch":100,"defaultMaxPitch":84,)"
                          R"("harmonyMaxAboveStrictParallel":96)"),
       "84", ""},
  });
}

// The bass minimum climbs with the melody: 42 gives 29, 42.5 already gives 31, 48 gives 33, 52
// gives 35, and at 53 the default 41 applies. Upper voices get higher minimums for the same
// melody, such as 33 at 42 and 38 at 52.
TEST(ProbeRangeSemantics, CounterpointBelowMinimumByMelodyBand) {
  // Numbers come in as text and are pasted unquoted, so a row can write 42.5 or 2.0 just as the
  // JSON should carry it. The 2.0 row shows that an index written as a float still equals the bass
  // index 2.
  const auto rec = [](const char* voices, const char* voice, const char* melody) {
    // The two defaults differ, so 41 or 47 in an answer tells whether the voice was taken as the
    // bass.
    return one(std::string(R"("voiceCount":)") + voices + R"(,"voiceIdx":)" + voice + R"(,"bassVoiceIdx":2,)" +
               R"("melodyPitch":)" + melody + R"(,"defaultMinPitchBass":41,"defaultMinPitchUpper":47)");
  };
  // A voiceCount of 0 with voiceIdx 5 also takes the bass path, so the single-voice rule does not
  // depend on the index matching bassVoiceIdx.
  run_cases({
      // One voice is always the bass.
      {kCpBelow, rec("1", "0", "42"), "29", ""},
      {kCpBelow, rec("1", "0", "42.5"), "31", ""},
      {kCpBelow, rec("1", "0", "48"), "33", ""},
      {kCpBelow, rec("1", "0", "52"), "35", ""},
      {kCpBelow, rec("1", "0", "53"), "41", ""},
      {kCpBelow, rec("0", "5", "30"), "29", ""},
      // Of several voices only the one at the bass index is the bass.
      {kCpBelow, rec("3", "0", "45"), "35", ""},
      {kCpBelow, rec("3", "2", "45"), "31", ""},
      {kCpBelow, rec("3", "0", "42"), "33", ""},
      {kCpBelow, rec("3", "1", "48"), "36", ""},
      {kCpBelow, rec("3", "1", "52"), "38", ""},
      {kCpBelow, rec("3", "1", "53"), "47", ""},
      {kCpBelow, rec("3", "2.0", "53"), "41", ""},
      {kCpBelow, R"([[3,2,2,45,41,47]])", "31", ""},
  });
}

// The message repeats the refused side unchanged, so a trailing blank or an empty string shows at
// its very end. These rows leave out placement, which is optional and therefore not the cause.
TEST(ProbeRangeSemantics, RefusalsNameTheirCause) {
  // Both tails begin with a comma because they follow the last field of a record, and one() adds
  // the closing brace.
  const std::string tail = R"(,"melodyPitch":90,"defaultMaxPitch":84)";
  const std::string triads_tail = tail + R"(,"harmonyMaxAboveHeadroom":88,"harmonyMaxAboveStrictParallel":96)";
  // A quoted "90" is refused and not converted to a number. The argument array fails in different
  // words by direction: an empty one is measured against a tuple of size 1, while a surplus
  // element asks for fewer elements.
  run_cases({
      // Each side adapter refuses any side but the two exact lower-case words.
      {kTriads, one(R"("voiceCount":1,"voiceIdx":0,"aboveVoiceCount":1,"canonicalSide":"Above")" + triads_tail),
       nullptr, "unknown canonicalSide: Above"},
      {kCompact, one(R"("voiceCount":1,"voiceIdx":0,"aboveVoiceCount":1,"canonicalSide":"below ")" + tail), nullptr,
       "unknown canonicalSide: below "},
      {kThirds, one(R"("voiceCount":1,"canonicalSide":"")" + tail), nullptr, "unknown canonicalSide: "},
      {kQuartalAbove,
       one(R"("voiceCount":1,"voiceIdx":0,"canonicalSide":"both")" + tail + R"(,"harmonyMaxAboveStrictParallel":96)"),
       nullptr, "unknown canonicalSide: both"},
      {kSmoothPop,
       one(R"("voiceCount":1,"voiceIdx":0,"canonicalSide":"BELOW")" + tail + R"(,"harmonyMaxAboveStrictParallel":96)"),
       nullptr, "unknown canonicalSide: BELOW"},
      // Reader failures: a missing key, a value of the wrong kind, the wrong shape.
      {kCpBelow, one(R"("voiceCount":1,"voiceIdx":0,"bassVoiceIdx":0,"defaultMinPitchBass":1,)"
                     R"("defaultMinPitchUpper":2)"),
       nullptr, "missing field `melodyPitch`"},
      {kThirds, one(R"("voiceCount":1,"canonicalSide":"above","melodyPitch":"90","defaultMaxPitch":84)"), nullptr,
       R"(invalid type: string "90", expected f64)"},
      {kQuartalBelow, "[5]", nullptr, "invalid type: integer `5`, expected struct QuartalBelowMaxArgs"},
      {kCpAbove, R"({"voiceCount":1})", nullptr, "invalid type: map, expected a tuple of size 1"},
      {kCpAbove, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {kCpAbove, R"([["above",1,0,86,84,96], null])", nullptr, "invalid length 2, expected fewer elements in array"},
  });
}

}  // namespace
