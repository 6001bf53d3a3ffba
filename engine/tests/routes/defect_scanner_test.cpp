/*
 * Feeds small pitch tables to the harmony defect scanner and compares the defects that come back.
 * Bare pitch lists become voices, which are scanned together with a melody and a config; the
 * fixture table then reduces the result to its description texts, so wording, number and order of
 * the defects all count. Voice 0 is the top voice and higher indices lie below it. The other tests
 * look at counters, config switches, uneven lengths and number texts.
 */
#include "routes/defect_scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ds = harmony_core::engine::defect_scanner;
using harmony_core::engine::tier2_types::HarmonyVoice;

namespace {

// The second member counts up from 0 in steps of one, so the index in the pitch list is also the
// position named in the descriptions.
HarmonyVoice voice(std::vector<double> pitches) {
  HarmonyVoice v;
  double t = 0;
  for (double p : pitches) v.notes.push_back({p, t++, 1, true});
  return v;
}

// Shared by the scanning tests and const; a test that needs other switches changes its own copy.
const ds::DefectScanConfig kLoopConfig = ds::build_scan_config(std::nullopt);

std::vector<std::string> descriptions(const ds::DefectScanResult& r) {
  std::vector<std::string> out;
  for (const auto& d : r.defects) out.push_back(d.description);
  return out;
}

TEST(DefectScanner, FixturesAndTheirDescriptions) {
  struct Case {
    std::vector<std::vector<double>> voices;
    std::vector<double> melody;
    std::vector<std::string> expected;
  };
  // In the first case 60 under 62 is the crossing, and melody 72 minus 62 gives the interval 10,
  // while 72 - 60 = 12 is not reported. In the spacing case both gaps are 20, but the limit is 12
  // for the upper pair and 19 for the lowest.
  const Case cases[] = {
      {{{60, 64}, {62, 64}},
       {72, 71},
       {"Voice crossing between voices 0 and 1 at position 0",
        "Unison collision between voices 0 and 1 at position 1 (pitch 64)",
        "Dissonant interval 10 on strong beat at position 0, voice 1"}},
      {{{70}}, {65}, {"Voice 0 (70) crosses above melody (65) at position 0"}},
      {{{80}, {60}, {40}},
       {84},
       {"Spacing 20 exceeds max 12 between voices 0 and 1 at position 0",
        "Spacing 20 exceeds max 19 between voices 1 and 2 at position 0"}},
      {{{60, 68, 68}}, {}, {"Unrecovered leap of 8 semitones in voice 0 at position 1"}},
      {{{60, 68, 66}}, {}, {}},  // recovered by a step back
      {{{60, 67, 60}}, {}, {}},  // 7 is no leap
      // 19 in the lowest pair is allowed.
      {{{60, 79, 78}, {60, 60, 60}}, {}, {"Unison collision between voices 0 and 1 at position 0 (pitch 60)"}},
  };
  for (const auto& c : cases) {
    std::vector<HarmonyVoice> vs;
    for (const auto& p : c.voices) vs.push_back(voice(p));
    EXPECT_EQ(descriptions(ds::scan_for_defects(vs, c.melody, kLoopConfig)), c.expected) << c.voices[0][0];
  }
}

TEST(DefectScanner, SingleVoiceAgainstTheMelody) {
  // Parallel octaves below a rising melody, in lockstep with it.
  const auto r = ds::scan_for_defects({voice({48, 50, 52, 53})}, {60, 62, 64, 65}, kLoopConfig);
  // Four positions make three moves, and each move yields one parallel octave and one lockstep
  // defect: 3 + 3 = 6.
  ASSERT_EQ(r.defects.size(), 6u);
  EXPECT_EQ(r.hardViolationCount, 3);
  EXPECT_EQ(r.softIssueCount, 3);
  EXPECT_TRUE(r.hasHardViolations);
  const ds::Defect& first = r.defects.front();
  EXPECT_EQ(first.type, ds::DefectType::ParallelPerfects);
  EXPECT_EQ(first.positions, (std::vector<double>{0, 1}));
  // The melody appears as voice -1 here, whereas a lockstep defect lists just the harmony voices.
  EXPECT_EQ(first.voices, (std::vector<double>{-1, 0}));
  EXPECT_EQ(first.priority, 90);
  EXPECT_EQ(first.description, "Parallel octave at position 1");
  EXPECT_EQ(r.defects.back().description, "All 1 voices move in lockstep with melody at position 3");
  EXPECT_EQ(r.defects.back().voices, (std::vector<double>{0}));

  // Allowed parallels and no lockstep check leave nothing.
  ds::DefectScanConfig lenient = kLoopConfig;
  lenient.allowParallelPerfects = true;
  lenient.checkLockstep = false;
  EXPECT_TRUE(ds::scan_for_defects({voice({48, 50, 52, 53})}, {60, 62, 64, 65}, lenient).defects.empty());
  // A held melody note never gives lockstep.
  ds::DefectScanConfig parallels_allowed = kLoopConfig;
  parallels_allowed.allowParallelPerfects = true;
  EXPECT_TRUE(ds::scan_for_defects({voice({48, 50})}, {60, 60}, parallels_allowed).defects.empty());
}

TEST(DefectScanner, MissingNotesAndShortMelody) {
  // The second voice lacks position 1: pitch 0 there, no lockstep, no unison.
  HarmonyVoice shorter = voice({55});
  // 72 over 60 and 74 over 62 are parallel octaves, so the result need not be empty; only the
  // lockstep type is ruled out.
  const auto r = ds::scan_for_defects({voice({60, 62}), shorter}, {72, 74}, kLoopConfig);
  for (const auto& d : r.defects) EXPECT_NE(d.type, ds::DefectType::LockstepMotion) << d.description;
  // Beyond the melody no above-melody check applies.
  EXPECT_TRUE(ds::scan_for_defects({voice({62, 80})}, {70}, kLoopConfig).defects.size() == 1);
  const auto empty = ds::scan_for_defects({}, {60}, kLoopConfig);
  EXPECT_TRUE(empty.defects.empty());
  EXPECT_FALSE(empty.hasHardViolations);
  EXPECT_EQ(empty.hardViolationCount, 0);
}

TEST(DefectScanner, NumberTexts) {
  EXPECT_EQ(ds::js_num(3.0), "3");
  EXPECT_EQ(ds::js_num(-1.0), "-1");
  EXPECT_EQ(ds::js_num(-0.0), "0");
  EXPECT_EQ(ds::js_num(7.5), "7.5");
  EXPECT_EQ(ds::js_num(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
