// The interval-family export validation: its texts, its verdict, and one
// small fixture per finding and per accepted departure from the contract.

#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/defaults.hpp"
#include "support/interval_pass_fixture.hpp"
#include "support/probe_test_support.hpp"

namespace ev = harmony_core::engine::output_adapter_interval_family_export_validation;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

struct Fixture {
  const char* preset;
  const char* placement;
  std::vector<double> melody;
  std::vector<std::vector<double>> voices;
  std::vector<std::optional<std::vector<double>>> chords = {};
  std::optional<double> above = std::nullopt;
  double maxAbove = 96;
  double maxBelow = 84;
  double minUpper = 40;
  std::vector<double> starts = {};
};

ev::ValidateFinalExportProbeInput input_of(const Fixture& f) {
  ev::ValidateFinalExportProbeInput in;
  for (std::size_t v = 0; v < f.voices.size(); ++v) in.voices.push_back({"v" + std::to_string(v), line(f.voices[v])});
  in.preset = f.preset;
  in.placement = f.placement;
  in.melodyNotes = line(f.melody);
  if (!f.starts.empty()) {
    for (std::size_t i = 0; i < f.starts.size(); ++i) {
      in.melodyNotes->at(i).start = f.starts[i];
      for (auto& v : in.voices) v.notes[i].start = f.starts[i];
    }
  }
  in.scalePitchClasses = kCMajor;
  if (!f.chords.empty()) in.chordPitchClassesByPosition = f.chords;
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = f.minUpper;
  in.aboveVoiceCount = f.above;
  in.harmonyMaxBelow = f.maxBelow;
  in.harmonyMaxAbove = f.maxAbove;
  in.voiceCount = static_cast<double>(f.voices.size());
  return in;
}

// "code/severity" of every finding, in order.
std::vector<std::string> findings(const Fixture& f) {
  const auto out = ev::validate_final_export_probe(input_of(f));
  std::vector<std::string> list;
  if (!out) return {"none"};
  for (const auto& d : out->diagnostics) list.push_back(d.code + "/" + d.severity);
  return list;
}

}  // namespace

TEST(IntervalFamilyExportValidation, Findings) {
  struct Case {
    const char* what;
    Fixture fixture;
    std::vector<std::string> expected;
  };
  const std::vector<std::optional<std::vector<double>>> d_minor = {std::vector<double>{2, 5, 9}};
  const std::string geometry = "geometry_drift/error";
  const std::string role = "role_drift/error";
  const std::string identity = "interval_identity_drift/error";
  const std::string overflow = "bounded_overflow_allowed/warning";
  for (const auto& c : std::vector<Case>{
           {"third above", {"simple-harmony-3rds", "above", {60}, {{64}}}, {}},
           // The exact third E is in reach: the tenth misses the preferred gap.
           {"tenth where the third is in reach", {"simple-harmony-3rds", "above", {60}, {{76}}}, {role}},
           {"fifth above", {"simple-harmony-3rds", "above", {60}, {{67}}}, {identity, role}},
           {"third below the line", {"simple-harmony-3rds", "above", {60}, {{57}}}, {role, "placement_violation/error"}},
           {"semitone", {"simple-harmony-3rds", "above", {60}, {{61}}}, {identity, role, "harsh_local_sonority/error"}},
           // A whole step against the melody is only a warning where the row
           // tests pairs alone (thirds below with two voices, sixths on both
           // sides), and nothing at all for power chords, which test severe pairs only.
           {"whole step under thirds below", {"simple-harmony-3rds", "below", {60}, {{58}, {55}}},
            {identity, role, "harsh_local_sonority/warning"}},
           {"whole step in sixths on both sides", {"simple-harmony-6ths", "both", {60}, {{62}, {52}}, {}, 1},
            {identity, role, "harsh_local_sonority/warning"}},
           {"whole step in power chords", {"simple-harmony-octaves-fifths", "above", {60}, {{62}}}, {identity, role}},
           {"off the chord on beat 1", {"simple-harmony-3rds", "above", {60}, {{64}}, d_minor},
            {"wrong_chord_implication/warning"}},
           {"short voice", {"simple-harmony-3rds", "above", {60, 62}, {{64, 65}, {67}}}, {geometry}},
           // Widened (no chord for a close triad), so only the geometry counts.
           {"same pitch", {"simple-harmony-3rds", "above", {60}, {{64}, {64}}}, {geometry, geometry}},
           {"above sixth pair", {"simple-harmony-6ths", "above", {60}, {{64}, {69}}}, {overflow}},
           // No third below C fits under the ceiling 50: the tenth is the exact third lower down.
           {"single exact overflow", {"simple-harmony-3rds", "below", {60}, {{45}}, {}, std::nullopt, 96, 50}, {overflow}},
           // The outer voice's 7, 8, 9 are over the ceiling 64: it stands a third below.
           {"crossed voice overflow", {"simple-harmony-3rds", "above", {60}, {{64}, {57}}, {}, std::nullopt, 64},
            {overflow}},
           // Nothing below 72 fits under 39: both voices a sixth above, no further check.
           {"sixth crossing overflow", {"simple-harmony-6ths", "both", {72}, {{81}, {80}}, {}, 1, 96, 39}, {overflow}},
           {"sixths both without the excuse", {"simple-harmony-6ths", "both", {72}, {{81}, {80}}, {}, 1, 96, 84},
            {geometry, geometry, "harsh_local_sonority/error"}},
           // B: F sharp is not in C major, so the fourth E stands in.
           {"fourth for a missing fifth", {"simple-harmony-octaves-fifths", "above", {71}, {{76}}}, {}},
           // Fifth and octave above 90 are over 96: the fourth below is excused.
           {"fourth below for an unreachable fifth", {"simple-harmony-octaves-fifths", "above", {90}, {{85}}}, {overflow}},
           {"power chords out of order", {"simple-harmony-octaves-fifths", "above", {60}, {{79}, {72}}}, {geometry, role}},
           {"open thirds", {"open-harmony-3rds", "both", {60}, {{64}, {48}}, {}, 1}, {}},
           {"open thirds crossed octave", {"open-harmony-3rds", "both", {60}, {{64}, {72}}, {}, 1}, {overflow}},
           {"open thirds without voices", {"open-harmony-3rds", "both", {60, 62}, {}, {}, 1}, {geometry, geometry}},
           {"not the family", {"basic-triads", "above", {60}, {{64}}}, {"none"}},
           {"no melody", {"simple-harmony-3rds", "above", {}, {{64}}}, {"none"}},
       }) {
    EXPECT_EQ(findings(c.fixture), c.expected) << c.what;
  }
}

// The accepted departures that hang on the position's truth and on the
// voices' ranges: the same pitches pass or fail with the flag's condition.
TEST(IntervalFamilyExportValidation, ExemptionFlags) {
  struct Case {
    const char* what;
    Fixture fixture;
    std::vector<std::string> expected;
  };
  using Chords = std::vector<std::optional<std::vector<double>>>;
  const Chords c_major = {std::vector<double>{0, 4, 7}};
  const std::string role = "role_drift/error";
  const std::string geometry = "geometry_drift/error";
  for (const auto& c : std::vector<Case>{
           // A fifth above and a sixth below, both on chord tones: the split pair stands.
           {"fifth-sixth split", {"simple-harmony-6ths", "both", {60}, {{67}, {52}}, c_major, 1}, {}},
           // Without a chord the pair below has no triad support: the fallback
           // accepts a sixth with its compound under it. With the C chord the
           // truth is the anchored triad and the compound sixth misses its role.
           {"anchored pair below, no chord", {"simple-harmony-6ths", "below", {60}, {{52}, {39}}}, {}},
           {"anchored pair below, the chord gives support", {"simple-harmony-6ths", "below", {60}, {{52}, {39}}, c_major},
            {role}},
           // The rescue fifth is accepted only with the rescue switched on (its own test).
           {"fifth above without the rescue", {"simple-harmony-6ths", "above", {60}, {{67}}, {std::vector<double>{0, 3, 7}}},
            {"interval_identity_drift/error", role}},
           // The close triad with support: the third and fifth pass; off the
           // chord altogether is an error, not the generic warning.
           {"close triad", {"simple-harmony-3rds", "above", {60}, {{64}, {67}}, c_major}, {}},
           {"close triad off the chord", {"simple-harmony-3rds", "above", {60}, {{63}, {68}}, c_major},
            {role, "wrong_chord_implication/error"}},
           // A compact split around E: the thirds G and C pass; with the lower
           // voice on B the split roles are in reach, so the geometry is wrong too.
           {"compact split", {"simple-harmony-3rds", "both", {64}, {{67}, {60}}, {}, 1}, {}},
           {"split roles in reach", {"simple-harmony-3rds", "both", {64}, {{67}, {59}}, {}, 1}, {role, geometry}},
           // Under the ceiling 66 the upper voice's third G is out of reach: no split geometry.
           {"split roles out of reach", {"simple-harmony-3rds", "both", {64}, {{67}, {59}}, {}, 1, 66}, {role}},
       }) {
    EXPECT_EQ(findings(c.fixture), c.expected) << c.what;
  }
}

// Run by its own test entry with QV_SIXTHS_FIFTH_RESCUE=1 (the switch is read
// once per process): under a C minor chord the sixth above C, A, is off the
// chord, so the truth rescues with the fifth G, and the fifth passes.
TEST(IntervalFamilyExportValidation, FifthRescueWithTheSwitch) {
  if (!harmony_core::engine::defaults::switches::sixths_fifth_rescue()) GTEST_SKIP() << "the rescue is switched off";
  const std::vector<std::optional<std::vector<double>>> c_minor = {std::vector<double>{0, 3, 7}};
  EXPECT_EQ(findings({"simple-harmony-6ths", "above", {60}, {{67}}, c_minor}), std::vector<std::string>{});
  // The sixth itself is now the departure from the rescue's fifth.
  EXPECT_FALSE(findings({"simple-harmony-6ths", "above", {60}, {{69}}, c_minor}).empty());
}

TEST(IntervalFamilyExportValidation, OrientationAndBeats) {
  Fixture open{"open-harmony-3rds", "both", {60}, {{64}, {48}}, {}, 1};
  auto in = input_of(open);
  in.openThirdsOrientation = "inverted";
  const auto inverted = ev::validate_final_export_probe(in);
  ASSERT_TRUE(inverted);
  EXPECT_EQ(inverted->hardFailureCodes, (std::vector<std::string>{"role_drift"}));
  in.openThirdsOrientation = "standard";
  EXPECT_TRUE(ev::validate_final_export_probe(in)->accepted);
  // The chord is checked on beats 1 and 3 only; -2 counts as beat 3.
  const std::vector<std::optional<std::vector<double>>> d_minor = {std::vector<double>{2, 5, 9}};
  for (const auto& [start, checked] : std::vector<std::pair<double, bool>>{
           {1.0, false}, {2.0000005, true}, {-2, true}, {3, false}, {4, true}}) {
    Fixture f{"simple-harmony-3rds", "above", {60}, {{64}}, d_minor};
    f.starts = {start};
    EXPECT_EQ(findings(f).size(), checked ? 1u : 0u) << start;
  }
}

TEST(IntervalFamilyExportValidation, TextsAndVerdict) {
  for (const auto& [pitch, name] : std::vector<std::pair<double, const char*>>{
           {60, "C4"}, {61, "C#4"}, {59, "B3"}, {60.5, "4"}, {-1, "B-2"}, {127, "G9"}}) {
    EXPECT_EQ(ev::format_absolute_pitch(pitch), name) << pitch;
  }
  const std::vector<ev::VoiceReading> one = {{"above", "above", 0, 72, 8, 8}};
  EXPECT_EQ(ev::validation_context_text("simple-harmony-6ths", "above", 3, 6, 64, one),
            "preset=simple-harmony-6ths placement=above note=3 start=6 melody=E4 harmony=v0=C5(above/above,ic=8)");
  EXPECT_EQ(ev::validation_context_text("simple-harmony-3rds", "below", 0, 2.25, 60, {}),
            "preset=simple-harmony-3rds placement=below note=0 start=2.25 melody=C4 harmony=none");
  // A line of minor sixths above is accepted.
  Fixture f{"simple-harmony-6ths", "above", {60, 62, 63, 64}, {{68, 70, 71, 72}}};
  f.starts = {0, 2, 4, 6};
  const auto out = ev::validate_final_export_probe(input_of(f));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->accepted);

  const auto d = [](const char* code, const char* severity) {
    return ev::IntervalFamilyExportValidationDiagnostic{0, 0, code, severity, "c"};
  };
  const auto r = ev::assemble_validation_result(
      "p", {d("role_drift", "error"), d("geometry_drift", "error"), d("role_drift", "error"),
            d("role_drift", "warning"), d("role_drift", "error")});
  EXPECT_EQ(r.hardFailureCount, 4u);
  EXPECT_EQ(r.hardFailureCodes, (std::vector<std::string_view>{"role_drift", "geometry_drift"}));
  EXPECT_EQ(r.warningCount, 1u);
  EXPECT_EQ(r.warningCodes, (std::vector<std::string_view>{"role_drift"}));
  EXPECT_FALSE(r.accepted);
  EXPECT_TRUE(r.trapped);
  EXPECT_EQ(r.repairedAtLevel, 4);
  const auto warnings = ev::assemble_validation_result("p", {d("harsh_local_sonority", "warning")});
  EXPECT_TRUE(warnings.accepted);
  EXPECT_EQ(warnings.repairedAtLevel, 0);
  const auto empty = ev::assemble_validation_result("p", {});
  EXPECT_TRUE(empty.accepted && !empty.trapped && empty.hardFailureCodes.empty() && empty.warningCount == 0);

  for (const auto& [preset, family] : std::vector<std::pair<std::optional<std::string_view>, bool>>{
           {"open-harmony-3rds", true}, {"simple-harmony-3rds", true}, {"simple-harmony-6ths", true},
           {"simple-harmony-octaves-fifths", true}, {"open-harmony-3rd", false}, {"Simple-harmony-3rds", false},
           {std::nullopt, false}}) {
    EXPECT_EQ(ev::is_interval_family_preset(preset), family) << preset.value_or("none");
  }
}

TEST(IntervalFamilyExportValidation, Probe) {
  constexpr const char* kProbe = "outputAdapterIntervalFamilyExportValidation.validateIntervalFamilyFinalExport";
  const std::string tail = R"("scalePitchClasses":[0,2,4,5,7,9,11],"harmonyMaxBelow":84,"harmonyMaxAbove":96,"voiceCount":1})";
  const std::string voices = R"("voices":[{"id":"h","notes":[{"pitch":67,"start":0,"duration":1,"velocity":0.8}]}],)";
  const std::string melody = R"("melodyNotes":[{"pitch":60,"start":0,"duration":1,"velocity":0.8}],)";
  const std::string context = "preset=simple-harmony-3rds placement=above note=0 start=0 melody=C4 harmony=v0=G4(above/above,ic=7)";
  probe_test::run_cases({
      {kProbe, "[{" + voices + R"("preset":"simple-harmony-3rds","placement":"above",)" + melody + tail + "]",
       (R"({"preset":"simple-harmony-3rds","accepted":false,"trapped":true,"repairedAtLevel":4,"hardFailureCount":2,)"
        R"("hardFailureCodes":["interval_identity_drift","role_drift"],"warningCount":0,"warningCodes":[],)"
        R"("diagnostics":[{"noteIndex":0,"start":0,"code":"interval_identity_drift","severity":"error","context":")" +
        context + R"("},{"noteIndex":0,"start":0,"code":"role_drift","severity":"error","context":")" + context +
        R"("}]})")
           .c_str(),
       ""},
      {kProbe, "[{" + voices + R"("preset":"basic-triads","placement":"above",)" + melody + tail + "]", "null", ""},
      {kProbe, "[true]", nullptr, "invalid type: boolean `true`, expected struct ValidateFinalExportProbeInput"},
  });
}
