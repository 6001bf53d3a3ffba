/*
 * Runs the probes that answer which intervals a harmony voice may keep from the melody, and a pass
 * that moves notes onto such an interval. The cases go from the broad role questions, classes and
 * absolute gaps, to the narrower preferred gaps, and last to the pass over a whole voice. A role
 * without an interval rule is answered with null, while badly shaped arguments are refused with an
 * error, and the cases keep those two outcomes apart.
 */
#include "api/probes/interval_family_probes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/probe_test_support.hpp"

using probe_test::run_cases;

namespace {

constexpr const char* kClasses = "outputAdapterIntervalFamilyContract.resolveIntervalFamilyRoleClasses";
constexpr const char* kGaps = "outputAdapterIntervalFamilyContract.resolveIntervalFamilyRoleAbsoluteGaps";
constexpr const char* kPreferred = "outputAdapterIntervalFamilyContract.resolveIntervalFamilyPreferredRoleAbsoluteGaps";

// The probes take a tuple of one argument, so the members are wrapped as a single object in an
// array.
std::string one(const std::string& record) { return "[{" + record + "}]"; }

TEST(ProbeIntervalFamily, RoleProbes) {
  const std::string open = R"("preset":"open-harmony-3rds","placement":"both","voiceCount":2,)";
  // With open thirds on both sides, the below voice keeps whole octaves (12, 24, 36) until the
  // orientation is inverted, which gives it the thirds 3 and 4. A voice index of 7 in a two-voice
  // setup is not refused and gets the same classes as index 0.
  run_cases({
      {kClasses, one(open + R"("voiceIndex":0,"canonicalDir":"above","sameDirRoleIndex":0)"), "[3,4,8,9]", ""},
      {kClasses, one(open + R"("voiceIndex":7,"canonicalDir":"above","sameDirRoleIndex":0)"), "[3,4,8,9]", ""},
      {kGaps, one(open + R"("canonicalDir":"below","openThirdsOrientation":"inverted")"), "[3,4]", ""},
      {kGaps, one(open + R"("canonicalDir":"below","openThirdsOrientation":null)"), "[12,24,36]", ""},
      {kGaps, one(R"("preset":"simple-harmony-3rds","placement":"above","voiceCount":2,"canonicalDir":"above",)"
                  R"("sameDirRoleIndex":1)"),
       "[7,8,9]", ""},
      // Array form in declaration order.
      {kGaps, R"([["simple-harmony-6ths","below",2,null,"below",null,null]])", "null", ""},
      {kClasses, one(R"("preset":"basic-triads","placement":"above","voiceCount":1,"canonicalDir":"above")"), "null",
       ""},
      {kGaps, one(R"("preset":"basic-triads","placement":"above","voiceCount":1,"canonicalDir":"above")"), "null", ""},
      {kClasses, one(open + R"("voiceIndex":"first","canonicalDir":"above")"), nullptr,
       "invalid type: string \"first\", expected f64"},
      {kClasses, one(R"("preset":"open-harmony-3rds","placement":"both","canonicalDir":"above")"), nullptr,
       "missing field `voiceCount`"},
      {kClasses, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
  });
}

TEST(ProbeIntervalFamily, PreferredGaps) {
  const std::string open = R"("preset":"open-harmony-3rds","placement":"both","voiceCount":2,"melodyPitch":60,)";
  // The preferred answer narrows the gaps a role may take. Over melody 62, role 1 above may stand
  // 7, 8 or 9 semitones off; 62 + 7 = 69 is pitch class 9, a tone of the chord 2, 5, 9, while 8
  // and 9 lead to classes 10 and 11, outside it.
  run_cases({
      {kPreferred, one(open + R"("canonicalDir":"above")"), "[3,4]", ""},
      {kPreferred, one(open + R"("canonicalDir":"below")"), "[12]", ""},
      {kPreferred, one(open + R"("canonicalDir":"above","openThirdsOrientation":"inverted")"), "[12]", ""},
      {kPreferred, one(open + R"("canonicalDir":"below","openThirdsOrientation":"inverted")"), "[3,4]", ""},
      {kPreferred,
       one(R"("preset":"simple-harmony-3rds","placement":"above","voiceCount":2,"melodyPitch":62,)"
           R"("scalePitchClasses":[0,2,4,5,7,9,11],"chordPitchClasses":[2,5,9],"canonicalDir":"above",)"
           R"("sameDirRoleIndex":1)"),
       "[7]", ""},
      {kPreferred,
       one(R"("preset":"simple-harmony-octaves-fifths","placement":"above","voiceCount":1,"melodyPitch":60,)"
           R"("canonicalDir":"above")"),
       "null", ""},
      {kPreferred, R"({"preset":"open-harmony-3rds"})", nullptr,
       "invalid type: map, expected a tuple of size 1"},
      {kPreferred, "[1]", nullptr, "invalid type: integer `1`, expected struct PreferredRoleGapsArgs"},
  });
}

}  // namespace

namespace {

TEST(ProbeIntervalFamily, LateTruthPass) {
  constexpr const char* kLate = "outputAdapterClassicHarmony3rdsLateTruthPass.applyClassicHarmony3rdsLateTruthPass";
  const std::string head =
      R"("voices":[{"id":"harmony-1","notes":[{"pitch":53,"start":0,"duration":1}]}],"preset":"simple-harmony-3rds",)"
      R"("melodyNotes":[{"pitch":60,"start":0,"duration":1}],"bassVoiceIdx":0,"harmonyMinPitchBass":28,)"
      R"("harmonyMinPitchUpper":40,"harmonyMaxBelow":84,"harmonyMaxAbove":96,"voiceCount":1,)";
  // For below, 53 lies 7 semitones under the melody's 60 and moves to 56, a major third under it.
  // For above, the same note comes back as it was.
  run_cases({
      {kLate, one(head + R"("placement":"below")"),
       R"([{"id":"harmony-1","notes":[{"pitch":56,"start":0,"duration":1}]}])", ""},
      {kLate, one(head + R"("placement":"above")"),
       R"([{"id":"harmony-1","notes":[{"pitch":53,"start":0,"duration":1}]}])", ""},
      {kLate, R"([{"preset":"simple-harmony-3rds"}])", nullptr, "missing field `voices`"},
  });
}

}  // namespace
