/*
 * Follows an exported interval harmony through validation and, when it is refused, through the
 * stages that try to repair it. A stage's voices replace the entry only when they score better, so
 * the outcome may be repaired, better but still refused, or the entry unchanged. The first test
 * runs that whole path from plain pitch lists; the others take its parts one at a time: the
 * decision, the score, the JSON form, the choice of notes to repair, and the pass that re-chooses
 * two thirds around the melody.
 */
#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/intervals/output_adapter_interval_family_reopen_policy.hpp"
#include "support/interval_pass_fixture.hpp"
#include "support/probe_test_support.hpp"

namespace ro = harmony_core::engine::output_adapter_interval_family_export_validation_reopen;
namespace pol = harmony_core::engine::output_adapter_interval_family_reopen_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;

namespace {

// Voices get the ids v0, v1 and so on in list order, and the voice count comes from the list, so
// the two cannot disagree. A voice may be shorter than the melody; two rows below rely on that to
// leave a note missing. aboveVoiceCount stays unset.
ro::ReopenProbeInput reopen_input(const char* preset, const char* placement, std::vector<double> melody,
                                  std::vector<std::vector<double>> voices) {
  ro::ReopenProbeInput in;
  for (std::size_t v = 0; v < voices.size(); ++v) in.voices.push_back({"v" + std::to_string(v), line(voices[v])});
  in.preset = preset;
  in.placement = placement;
  in.melodyNotes = line(melody);
  in.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 40;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 96;
  in.voiceCount = static_cast<double>(voices.size());
  in.harmonyMaxAboveStrictParallel = 96;
  return in;
}


}  // namespace

TEST(IntervalFamilyExportReopen, DecisionPaths) {
  using L = std::vector<std::vector<double>>;
  struct Case {
    const char* what;
    ro::ReopenProbeInput in;
    const char* decision;
    L voices;
    std::size_t hard;
    // 0 means the entry was accepted as it stood, 1 that a stage's voices were stored, 4 that the
    // entry came back refused. It does not tell success by itself: "better but trapped" has level
    // 1 with one hard error left.
    int level;
  };
  // The first stored stage turns 67, 69, 71, fifths over 60, 62, 64, into 64, 65, 67, which lie 4,
  // 3 and 3 above. In the octaves-and-fifths row, 76 over 60 is 16 semitones and the final 67 is
  // 7. "Better but trapped" loses its semitone clash when 61 becomes 64, yet the missing second
  // note keeps one error.
  for (const auto& c : std::vector<Case>{
           // Accepted entries leave the voices alone.
           {"accepted", reopen_input("simple-harmony-3rds", "above", {60, 62}, {{64, 65}}), "accept", {{64, 65}}, 0, 0},
           {"accepted with overflow", reopen_input("simple-harmony-6ths", "above", {60}, {{64}, {69}}),
            "bounded-overflow-accept", {{64}, {69}}, 0, 0},
           // No pass for three voices: the entry verdict and the voices come back.
           {"no table row", reopen_input("simple-harmony-3rds", "above", {60, 62}, {{67, 69}, {72, 74}, {76, 77}}),
            "local-reopen", {{67, 69}, {72, 74}, {76, 77}}, 2, 4},
           // The single-voice pass itself repairs the fifths: the first stage is stored.
           {"first stage stored", reopen_input("simple-harmony-3rds", "above", {60, 62, 64}, {{67, 69, 71}}), "accept",
            {{64, 65, 67}}, 0, 1},
           // The pass alone moves the tenths to twelfths; the identity lock of
           // the second stage brings them to the fifths, which score better.
           {"second stage better", reopen_input("simple-harmony-octaves-fifths", "above", {60, 62}, {{76, 78}}),
            "accept", {{67, 69}}, 0, 1},
           // A missing note stays missing: no stage beats the entry, whose pitches come back.
           {"tie", reopen_input("simple-harmony-3rds", "above", {60, 62}, {{64}}), "local-reopen", {{64}}, 1, 4},
           // Better but still trapped: the stored state with its verdict, level 1.
           {"better but trapped", reopen_input("simple-harmony-3rds", "above", {60, 62}, {{61}}), "local-reopen", {{64}}, 1,
            1},
           // Only the first stage runs for open thirds.
           {"open thirds", reopen_input("open-harmony-3rds", "both", {60, 62}, {{67, 69}, {48, 50}}), "accept",
            {{64, 65}, {48, 50}}, 0, 1},
       }) {
    const auto r = ro::reopen_probe(c.in);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.value().decision, c.decision) << c.what;
    EXPECT_EQ(interval_pass_fixture::voice_pitches(r.value().voices), c.voices) << c.what;
    EXPECT_EQ(r.value().hardFailureCount, c.hard) << c.what;
    EXPECT_EQ(r.value().repairedAtLevel, c.level) << c.what;
  }
}

TEST(IntervalFamilyExportReopen, PolicyAndScore) {
  harmony_core::engine::output_adapter_interval_family_export_validation::IntervalFamilyExportValidationResult r;
  r.accepted = true;
  r.repairedAtLevel = 0;
  r.warningCodes = {"harsh_local_sonority"};
  EXPECT_EQ(pol::apply_interval_family_export_reopen_policy(r).decision, pol::IntervalFamilyExportReopenDecision::Accept);
  r.warningCodes.push_back("bounded_overflow_allowed");
  EXPECT_EQ(pol::reopen_decision(r), pol::IntervalFamilyExportReopenDecision::BoundedOverflowAccept);
  // The overflow warning is still in the list here, so LocalReopen shows that a refusal outranks
  // that warning.
  r.accepted = false;
  r.repairedAtLevel = 4;
  const auto trapped = pol::apply_interval_family_export_reopen_policy(r);
  EXPECT_EQ(trapped.decision, pol::IntervalFamilyExportReopenDecision::LocalReopen);
  EXPECT_EQ(trapped.repairedAtLevel, 4);
  for (const auto& [d, text] : std::vector<std::pair<pol::IntervalFamilyExportReopenDecision, const char*>>{
           {pol::IntervalFamilyExportReopenDecision::Accept, "accept"},
           {pol::IntervalFamilyExportReopenDecision::LocalReopen, "local-reopen"},
           {pol::IntervalFamilyExportReopenDecision::BoundedOverflowAccept, "bounded-overflow-accept"},
           {pol::IntervalFamilyExportReopenDecision::Preserve, "preserve"}}) {
    EXPECT_EQ(pol::reopen_decision_text(d), text);
  }
  // One error fewer and a thousand warnings more scores the same.
  r.hardFailureCount = 2;
  // Each hard error weighs 1000 and each warning 1: 2 x 1000 + 3 and 1 x 1000 + 1003 both give
  // 2003. A thousand warnings therefore weigh as much as one error.
  r.warningCount = 3;
  EXPECT_EQ(ro::reopen_score(r), 2003);
  r.hardFailureCount = 1;
  r.warningCount = 1003;
  EXPECT_EQ(ro::reopen_score(r), 2003);
}

TEST(IntervalFamilyExportReopen, Probe) {
  constexpr const char* kProbe = "finalPassIntervalFamilyExportValidationReopen.applyIntervalFamilyExportValidationReopen";
  const std::string record =
      R"({"voices":[{"id":"h","notes":[{"pitch":64,"start":0,"duration":1,"velocity":0.8}]}],"preset":"PRESET",)"
      R"("placement":"above","melodyNotes":[{"pitch":60,"start":0,"duration":1,"velocity":0.8}],)"
      R"("chordStates":[{"position":0,"chord":"I","voicing":null}],"scalePitchClasses":[0,2,4,5,7,9,11],)"
      R"("bassVoiceIdx":-1,"harmonyMinPitchBass":28,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,)"
      R"("harmonyMaxAbove":96,"voiceCount":1,"harmonyMaxAboveStrictParallel":96})";
  // Works on a copy, so the template keeps its placeholder for the next case. The search is
  // case-sensitive and passes over the key "preset"; the outer brackets make the record the
  // probe's single argument.
  const auto with = [&](const std::string& preset) {
    std::string r = record;
    r.replace(r.find("PRESET"), 6, preset);
    return "[" + r + "]";
  };
  probe_test::run_cases({
      {kProbe, with("simple-harmony-3rds"),
       R"({"voices":[{"id":"h","notes":[{"pitch":64,"start":0,"duration":1,"velocity":0.8}]}],"decision":"accept",)"
       R"("preset":"simple-harmony-3rds","accepted":true,"trapped":false,"repairedAtLevel":0,"hardFailureCount":0,)"
       R"("hardFailureCodes":[],"warningCount":0,"warningCodes":[],"diagnostics":[]})",
       ""},
      {kProbe, with("basic-triads"), nullptr, "reopen_probe: interval-family validation must produce a result"},
  });
}

TEST(IntervalFamilyExportReopen, TargetedNotesAndGaps) {
  using D = harmony_core::engine::output_adapter_interval_family_export_validation::IntervalFamilyExportValidationDiagnostic;
  const std::vector<D> diagnostics = {{2, 0, "role_drift", "error", ""},
                                      {1, 0, "harsh_local_sonority", "error", ""},
                                      {4, 0, "role_drift", "warning", ""},
                                      {0, 0, "geometry_drift", "error", ""},
                                      {2, 0, "interval_identity_drift", "error", ""}};
  constexpr std::string_view kCodes[] = {"interval_identity_drift", "role_drift", "geometry_drift"};
  // Note 1 drops out for its code and note 4 for being a warning; note 2 is named twice but listed
  // once. The result keeps the order of first mention, 2 before 0, and is not sorted.
  EXPECT_EQ(ro::targeted_note_indices(diagnostics, kCodes), (std::vector<std::size_t>{2, 0}));
  const std::vector<double> gaps = {4, 9, 3};
  EXPECT_EQ(ro::union_gaps(gaps), (std::vector<double>{4, 9, 3, 5}));
}

TEST(IntervalFamilyExportReopen, TargetedThirdsBothSides) {
  // A compact split at C: the trapped pair (a fifth above, an octave below) is
  // re-chosen a third above and a third below; a conforming pair is left.
  auto in = reopen_input("simple-harmony-3rds", "both", {60}, {{67}, {48}});
  in.aboveVoiceCount = 1;
  ro::IntervalFamilyExportReopenArgs a;
  a.validation.preset = in.preset;
  a.validation.placement = in.placement;
  a.validation.melodyNotes = *in.melodyNotes;
  // This is a view into the vector held by in, so in has to outlive every call made with a.
  a.validation.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  // These numbers repeat the limits set in reopen_input, 84 and 96, then 28 and 40, with two
  // voices, one of them above. Nothing copies them across, so both places have to change together.
  a.rangeContext = harmony_core::engine::output_adapter_range_policy::from_scalars(std::string("both"), 2, 1, -1, 84, 96,
                                                                                    28, 40);
  using D = harmony_core::engine::output_adapter_interval_family_export_validation::IntervalFamilyExportValidationDiagnostic;
  const std::vector<D> role = {{0, 0, "role_drift", "error", ""}};
  auto voices = in.voices;
  EXPECT_TRUE(ro::run_targeted_classic_harmony_3rds_truth_reopen_pass(a, voices, role));
  // 60 + 4 = 64 is E and 60 - 3 = 57 is A, the thirds on either side of C in the C major scale.
  EXPECT_EQ(interval_pass_fixture::voice_pitches(voices), (std::vector<std::vector<double>>{{64}, {57}}));
  // Now conforming: targeted again, nothing is written.
  auto again = voices;
  // The same role_drift error is passed again, so false comes from the pitches already fitting,
  // not from a lack of targets.
  EXPECT_FALSE(ro::run_targeted_classic_harmony_3rds_truth_reopen_pass(a, again, role));
  EXPECT_EQ(again, voices);
  const std::vector<D> warning = {{0, 0, "role_drift", "warning", ""}};
  auto untouched = in.voices;
  // Starts from the trapped pair again, so it is the severity alone that keeps the pass from
  // writing.
  EXPECT_FALSE(ro::run_targeted_classic_harmony_3rds_truth_reopen_pass(a, untouched, warning));
  EXPECT_EQ(untouched, in.voices);
}
