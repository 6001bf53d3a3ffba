/*
 * Checks the four-part analysis against a table of short melodies and voices, comparing issues,
 * summary, verdict and notes with values worked out from the table itself. Separate tests pin the
 * rule list, the result when there is no melody, and the function that assigns the harmony voices
 * their roles. Roles run from 0 for soprano to 3 for bass, and they decide which neighbouring
 * parts are measured and how the messages name them. Notes last one beat and start at their index,
 * so a note index can double as a start time.
 */
#include "analysis/satb_machine_clear_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace smc = harmony_core::engine::satb_machine_clear_analysis;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::machine_clear_envelope::MachineClearStatus;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

Note note(double pitch, double start) { return Note{pitch, start, 1, std::nullopt, std::nullopt}; }

// The pitch at index i starts at beat i, so a melody and voices built this way line up note by
// note.
std::vector<Note> line(const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
  return out;
}

OutputHarmonyVoice voice(const std::vector<double>& pitches, std::string id) { return {std::move(id), line(pitches)}; }

// The warning flag is compared with the issue's advisory flag and also decides whether the issue
// counts as hard in the expected summary.
struct Expected {
  std::string code;
  std::string message;
  double note_index;
  bool warning;
};

// The role is the melody's own, and the outer list of voices is in the order handed to the
// analysis. An empty above count leaves the split between above and below to the placement.
struct Case {
  std::string name;
  std::vector<double> melody;
  std::vector<std::vector<double>> voices;
  std::size_t role;
  std::optional<std::string> placement;
  std::optional<double> above;
  std::optional<double> tonic;
  std::vector<Expected> issues;
};

TEST(SatbMachineClear, RulesCountsRolesAndMessages) {
  // The spacing limit is 12 semitones, inclusive: 79 - 66 = 13 is reported and 79 - 67 = 12 is
  // not. With tonic 0 the leading tone is pitch class 11, which both 71 and 59 have. For the tenor
  // melody the alto lies 72 - 55 = 17 above, and once 90 is the soprano it adds 90 - 72 = 18,
  // reported first.
  const std::vector<Case> cases = {
      {"soprano over a wide alto in window 4",
       {72, 74, 76, 77, 79},
       {{67, 69, 71, 72, 66}},
       0, "below", std::nullopt, std::nullopt,
       {{"upper_adjacent_spacing", "soprano-alto spacing opens beyond an octave at note 4", 4, false}}},
      {"an octave apart exactly is not too wide", {72, 74, 76, 77, 79}, {{67, 69, 71, 72, 67}}, 0, "below",
       std::nullopt, std::nullopt, {}},
      {"crossed parts are never too wide", {60}, {{80}}, 0, "below", std::nullopt, std::nullopt, {}},
      {"the leading tone in the melody and one voice warns", {71}, {{59}}, 0, "below", std::nullopt, 0,
       {{"leading_tone_doubling", "leading tone is doubled at note 0", 0, true}}},
      {"without a tonic there is no leading tone", {71}, {{59}}, 0, "below", std::nullopt, std::nullopt, {}},
      // Tenor melody on both sides: the alto voice stands over the melody, the
      // bass voice is never measured against it.
      {"a tenor melody measures only the alto above it", {55}, {{72}, {30}}, 2, "both", std::nullopt, std::nullopt,
       {{"upper_adjacent_spacing", "alto-tenor spacing opens beyond an octave at note 0", 0, false}}},
      // A given above count replaces the one the placement implies: the
      // second voice is now the soprano, not the bass.
      {"an above count makes a second voice the soprano", {55}, {{72}, {90}}, 2, "both", 2, std::nullopt,
       {{"upper_adjacent_spacing", "soprano-alto spacing opens beyond an octave at note 0", 0, false},
        {"upper_adjacent_spacing", "alto-tenor spacing opens beyond an octave at note 0", 0, false}}},
      {"an alto melody measures the tenor under it", {60}, {{40}}, 1, "below", std::nullopt, std::nullopt,
       {{"upper_adjacent_spacing", "alto-tenor spacing opens beyond an octave at note 0", 0, false}}},
      // Nothing stands above a soprano, so the voice gets no role.
      {"a voice without a role is left out of the spacing tests", {60}, {{40}}, 0, "above", std::nullopt,
       std::nullopt, {}},
      {"parallel fifths come from the voice-leading check", {72, 74}, {{65, 67}}, 0, "below", std::nullopt,
       std::nullopt, {{"parallel_perfect", "soprano and alto move in parallel perfects into note 1", 1, false}}},
      {"a direct octave between the outer parts is not reported", {67, 72}, {{64, 65}}, 0, "below", std::nullopt,
       std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // The assertions inside the loop end the whole test when they fail, so the trace is what names
    // the row responsible.
    SCOPED_TRACE(c.name);
    const std::vector<Note> melody = line(c.melody);
    std::vector<OutputHarmonyVoice> voices;
    // The size is read before the voice is added, so the ids begin at "harmony-1".
    for (const auto& v : c.voices) voices.push_back(voice(v, "harmony-" + std::to_string(voices.size() + 1)));
    // Built anew for each row, so an optional set by one row cannot carry over into the next.
    smc::SatbMachineClearInput input;
    input.melodyNotes = melody;
    input.canonicalVoices = voices;
    input.placement = c.placement;
    input.aboveVoiceCount = c.above;
    input.roleIndex = c.role;
    input.tonic = c.tonic;
    const auto envelope = smc::analyze_satb_machine_clear(input);

    // Guards the indexing below, where the table's index is used on the envelope's issues.
    ASSERT_EQ(envelope.issues.size(), c.issues.size());
    double hard = 0;
    for (std::size_t i = 0; i < c.issues.size(); ++i) {
      EXPECT_EQ(envelope.issues[i].code, c.issues[i].code);
      EXPECT_EQ(envelope.issues[i].message, c.issues[i].message);
      EXPECT_EQ(envelope.issues[i].note_index, c.issues[i].note_index);
      EXPECT_EQ(envelope.issues[i].start, c.issues[i].note_index);  // one-beat notes
      EXPECT_EQ(envelope.issues[i].advisory, c.issues[i].warning);
      hard += c.issues[i].warning ? 0 : 1;
    }
    const auto count = [&](const std::string& code) {
      double n = 0;
      for (const auto& e : c.issues) n += e.code == code ? 1 : 0;
      return n;
    };
    // Computed from the expected issues, not from the envelope, so the summary is checked
    // independently. The fields are the four rule counts in rule order, then hard, then advisory:
    // the row with two spacing issues gives 2, 0, 0, 0, 2, 0 and the leading-tone row 0, 1, 0, 0,
    // 0, 1.
    const smc::SatbMachineClearSummary summary{count("upper_adjacent_spacing"), count("leading_tone_doubling"),
                                               count("parallel_perfect"), count("voice_overlap"), hard,
                                               static_cast<double>(c.issues.size()) - hard};
    EXPECT_EQ(envelope.summary, summary);
    // Advisory issues alone leave the envelope passed and Clear.
    EXPECT_EQ(envelope.passed, hard == 0);
    EXPECT_EQ(envelope.status, hard == 0 ? MachineClearStatus::Clear : MachineClearStatus::Failed);
    EXPECT_EQ(envelope.context, "satb");
    EXPECT_EQ(envelope.notes, std::vector<std::string>{"SATB retains stricter hard-fail promotion for spacing, "
                                                       "parallel perfects, and overlap than broader chordal families."});
    // All four rules report a result, including those that found nothing.
    ASSERT_EQ(envelope.rule_results.size(), 4u);
  }
}

TEST(SatbMachineClear, RulesAreTheFourInOrder) {
  const auto rules = smc::rule_definitions();
  ASSERT_EQ(rules.size(), 4u);
  // The leading tone is the one advisory rule; the other three fail the check.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"upper_adjacent_spacing", false}, {"leading_tone_doubling", true}, {"parallel_perfect", false},
      {"voice_overlap", false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rules[i].code, expected[i].first);
    EXPECT_EQ(rules[i].advisory, expected[i].second);
    EXPECT_TRUE(rules[i].hints.empty());
  }
}

// Voices, sides and a tonic are given but the melody is left out, so the lack of a melody is what
// stops the evaluation.
TEST(SatbMachineClear, WithoutMelodyOrVoicesNothingIsEvaluated) {
  const std::vector<OutputHarmonyVoice> voices = {voice({60, 62}, "harmony-1")};
  const std::vector<rp::VoiceDir> sides = {rp::VoiceDir::Below};
  smc::SatbMachineClearInput input;
  input.canonicalVoices = voices;
  input.voiceSides = sides;
  input.tonic = 0;
  const auto envelope = smc::analyze_satb_machine_clear(input);
  EXPECT_TRUE(envelope.issues.empty());
  EXPECT_EQ(envelope.summary, smc::SatbMachineClearSummary{});
  EXPECT_FALSE(envelope.evaluated);
  // No issues means passed is true even though nothing was judged. Code that needs a real verdict
  // has to look at evaluated or status as well.
  EXPECT_TRUE(envelope.passed);
  EXPECT_EQ(envelope.status, MachineClearStatus::NotEvaluated);
  EXPECT_TRUE(envelope.notes.empty());
  // The given sides and the rule results are still filled in, while the notes are not.
  EXPECT_EQ(envelope.voice_sides.size(), 1u);
  EXPECT_EQ(envelope.rule_results.size(), 4u);
}

TEST(SatbMachineClear, HarmonyRoles) {
  using Roles = std::vector<std::size_t>;
  // The counts are doubles so that the rows can pass fractions and NaN.
  struct RoleCase {
    std::size_t melody;
    double voices;
    double above;
    Roles roles;
  };
  // Voices above come first, counting up from the melody, then those below, counting down. With
  // 3.7 voices and 1.9 above, the counts become 3 and 1, so a melody in role 1 gets 0 above and 2,
  // 3 below. The result can be shorter than the voice count when roles run out. NaN voices give no
  // roles, while a NaN above count acts as 0.
  const std::vector<RoleCase> cases = {
      {0, 3, 0, {1, 2, 3}},    // soprano over three below
      {3, 3, 3, {2, 1, 0}},    // bass under three above, nearest first
      {2, 2, 1, {1, 3}},       // tenor on both sides
      {1, 3.7, 1.9, {0, 2, 3}},  // fractions dropped
      {0, 2, 2, {}},           // nothing above a soprano
      {1, 5, 0, {2, 3}},       // more voices than roles below
      {1, std::nan(""), 0, {}},
      {1, 2, std::nan(""), {2, 3}},
  };
  for (const RoleCase& c : cases)
    EXPECT_EQ(smc::resolve_four_part_satb_harmony_roles(c.melody, c.voices, c.above), c.roles)
        << c.melody << " " << c.voices << " " << c.above;
}

}  // namespace
