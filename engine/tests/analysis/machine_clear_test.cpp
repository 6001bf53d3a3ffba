/*
 * Feeds small hand-made melodies and harmony voices through the machine-clear analyses and checks
 * the envelope that comes back: issues, per-rule results, summary, notes and the pass verdict. The
 * first two tests drive the generic envelope builder with a stand-alone issue type, and the later
 * ones run the global, voice-leading and melody-clarity analyses that return such envelopes.
 * Pitches and times are chosen so that a rule is just met or just broken, which makes the exact
 * message lists sensitive to thresholds and to reporting order. Several tests change one field of
 * an input and run it again, so the statements within a test depend on their order.
 */
#include "analysis/global_machine_clear_analysis.hpp"
#include "analysis/machine_clear_envelope.hpp"
#include "analysis/melody_clarity_analysis.hpp"
#include "analysis/voice_leading_machine_clear.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace mce = harmony_core::engine::machine_clear_envelope;
namespace gmc = harmony_core::engine::global_machine_clear_analysis;
namespace vlm = harmony_core::engine::voice_leading_machine_clear;
namespace mca = harmony_core::engine::melody_clarity_analysis;
namespace few = harmony_core::engine::final_export_windowing;
using few::FinalExportVoiceSide;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using mce::MachineClearRuleStatus;
using mce::MachineClearStatus;

namespace {

// The least the envelope template needs from an issue here: a code to match against a rule, an
// advisory flag for issue mode, and a conversion to a rule example.
struct TestIssue {
  std::string code;
  std::string message;
  bool advisory = false;
  // The numbers are the same for all issues, so the message is what tells one example from another
  // when the examples are checked.
  mce::MachineClearRuleExample to_rule_example() const { return {1, std::nullopt, std::nullopt, 0.5, message}; }
};

// Runs the builder with two fixed rules. Their order matters: rule_results[0] belongs to "hard"
// and rule_results[1] to "soft", which the tests rely on when they index.
mce::MachineClearEnvelope<TestIssue, int> build(std::vector<TestIssue> issues, bool evaluated, bool rule_mode,
                                                std::optional<bool> passed_override = std::nullopt) {
  mce::MachineClearEnvelopeInput<TestIssue, int> in;
  in.context = "test";
  in.issues = std::move(issues);
  in.rules = {mce::MachineClearRuleDefinition("hard", false), mce::MachineClearRuleDefinition("soft", true)};
  in.summary = 7;
  in.evaluated = evaluated;
  in.use_rule_advisory = rule_mode;
  // Left as nullopt, the verdict comes from the issues. A value replaces it, so an envelope
  // holding a "hard" issue still passes with an override of true.
  in.passed_override = passed_override;
  return mce::build_machine_clear_envelope(std::move(in));
}

// With the default duration of 1, notes at starts 0, 1, 2 meet end to start, with neither gap nor
// overlap.
Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// All voices share one id, so a voice is told apart by its position in the list, which is the
// number the messages print.
OutputHarmonyVoice voice(std::vector<Note> notes) { return OutputHarmonyVoice{"h", std::move(notes)}; }

}  // namespace

// Shows who decides severity. In rule mode the advisory flag of the matching rule counts and the
// flag on the issue is ignored; in issue mode it is the other way round.
TEST(MachineClearEnvelope, RuleAndIssueModes) {
  struct Case {
    const char* what;
    std::vector<TestIssue> issues;
    bool evaluated;
    bool rule_mode;
    bool passed;
    MachineClearStatus status;
    MachineClearRuleStatus hard;
    MachineClearRuleStatus soft;
  };
  // The "soft" issue with advisory false appears in both modes: it gives Warn and a pass in rule
  // mode, but Fail in issue mode. A code without a rule fails nothing in rule mode. In the last
  // row status is NotEvaluated while passed is false, so the two have to be read separately.
  const Case cases[] = {
      {"clear", {}, true, true, true, MachineClearStatus::Clear, MachineClearRuleStatus::Pass,
       MachineClearRuleStatus::Pass},
      {"advisory rule warns", {{"soft", "s", false}}, true, true, true, MachineClearStatus::Clear,
       MachineClearRuleStatus::Pass, MachineClearRuleStatus::Warn},
      {"hard rule fails, whatever the issue says", {{"hard", "h", true}}, true, true, false,
       MachineClearStatus::Failed, MachineClearRuleStatus::Fail, MachineClearRuleStatus::Pass},
      {"issue mode: the issues decide", {{"soft", "s", false}}, true, false, false, MachineClearStatus::Failed,
       MachineClearRuleStatus::Pass, MachineClearRuleStatus::Fail},
      {"unknown code in rule mode", {{"other", "o", false}}, true, true, true, MachineClearStatus::Clear,
       MachineClearRuleStatus::Pass, MachineClearRuleStatus::Pass},
      {"not evaluated", {{"hard", "h", false}}, false, true, false, MachineClearStatus::NotEvaluated,
       MachineClearRuleStatus::NotEvaluated, MachineClearRuleStatus::NotEvaluated},
  };
  for (const Case& c : cases) {
    const auto e = build(c.issues, c.evaluated, c.rule_mode);
    EXPECT_EQ(e.passed, c.passed) << c.what;
    EXPECT_EQ(e.status, c.status) << c.what;
    // Asserted rather than expected, because the next two checks index into the results.
    ASSERT_EQ(e.rule_results.size(), 2u);
    EXPECT_EQ(e.rule_results[0].status, c.hard) << c.what;
    EXPECT_EQ(e.rule_results[1].status, c.soft) << c.what;
    EXPECT_EQ(e.context, "test");
    EXPECT_EQ(e.summary, 7);
  }
  EXPECT_TRUE(build({{"hard", "h", false}}, true, true, true).passed);
}

TEST(MachineClearEnvelope, CodesCountsAndExamples) {
  std::vector<TestIssue> issues;
  for (int i = 0; i < 7; ++i) issues.push_back({"hard", "h" + std::to_string(i), false});
  // Placed between "h0" and "h1", so the list is hard, soft, then six more hard. This shows that
  // repeated codes collapse to one entry even when they are not adjacent, and that a foreign issue
  // does not take up an example slot of "hard".
  issues.insert(issues.begin() + 1, {"soft", "s", true});
  const auto e = build(issues, true, true);
  EXPECT_EQ(e.codes, (std::vector<std::string>{"hard", "soft"}));
  EXPECT_EQ(e.issues.size(), 8u);
  EXPECT_EQ(e.rule_results[0].count, 7);
  // Examples stop at five while count keeps the full 7. They are taken from the front in issue
  // order, so the fifth is "h4" and "h5" and "h6" are dropped.
  ASSERT_EQ(e.rule_results[0].examples.size(), 5u);
  EXPECT_EQ(e.rule_results[0].examples[4].message, "h4");
  EXPECT_EQ(e.rule_results[0].context, "test");
  // The helper sets neither voice sides nor notes, and the builder adds none of its own.
  EXPECT_TRUE(e.voice_sides.empty());
  EXPECT_TRUE(e.notes.empty());
}

TEST(GlobalMachineClear, EnvelopeOfAResult) {
  // Voice 0 above; voice 1 below (placement "above" with one above voice).
  const std::vector<Note> melody = {note(60, 0), note(62, 1, 1.5)};
  // Voice 0's second note starts 0.5 after the melody note but ends with it, at 2.5. Voice 1's
  // note ends at 1, exactly where the second melody window begins; touching the window does not
  // count as overlapping it.
  const std::vector<OutputHarmonyVoice> voices = {
      voice({note(64, 0), note(61, 1.5, 1)}),  // late, short, below the melody, out of scale, a semitone off
      voice({note(48, 0)}),                     // nothing under the second melody note
  };
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  gmc::GlobalMachineClearAnalysisInput in;
  in.voices = voices;
  in.melody_notes = melody;
  // A span owns nothing, so scale has to outlive both analysis calls. Pitches are compared by
  // pitch class: 61 gives 1, which is not in the list, while 64 gives 4 and 48 gives 0, which are.
  in.scale_pitch_classes = std::span<const double>(scale);
  in.placement = "above";
  // This count, not the word in placement, splits the voices: voice 0 goes above and voice 1
  // below, as the voice sides checked further down confirm.
  in.above_voice_count = 1;
  in.min_pitch_bass = 36;
  in.min_pitch_upper = 50;
  in.max_pitch_above = 84;
  in.max_pitch_below = 60;
  const auto e = gmc::analyze_global_machine_clear(in);

  std::vector<std::string> messages;
  for (const auto& issue : e.issues) messages.push_back(issue.code + ": " + issue.message);
  // The whole list is compared, so order counts too. Voice 0's findings come before voice 1's, and
  // they do not follow the rule order: missing_harmony is last here but first among the rule
  // results.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "timing_mismatch: voice 0 starts at 1.5 instead of melody start 1",
                          "duration_mismatch: voice 0 duration 1 does not match melody duration 1.5",
                          "out_of_scale: voice 0 pitch 61 is outside the active scale",
                          "placement_violation: voice 0 pitch 61 is not above melody pitch 62",
                          "melody_harshness: voice 0 forms a harsh semitone-family contact with melody at note 1",
                          "missing_harmony: voice 1 has no exported note overlapping melody window 1",
                      }));
  EXPECT_EQ(e.context, "global");
  EXPECT_FALSE(e.passed);
  EXPECT_EQ(e.status, MachineClearStatus::Failed);
  EXPECT_EQ(e.voice_sides, (std::vector<FinalExportVoiceSide>{FinalExportVoiceSide::Above, FinalExportVoiceSide::Below}));
  EXPECT_EQ(e.notes, (std::vector<std::string>{"Timing alignment is note-aligned for this preset contract."}));
  ASSERT_EQ(e.rule_results.size(), 9u);
  EXPECT_EQ(e.rule_results[0].code, "missing_harmony");
  EXPECT_EQ(e.rule_results[0].status, MachineClearRuleStatus::Fail);
  // A rule without issues still gets a result. Voice 0 with 64 and 61 lies within 50 to 84, and
  // voice 1's 48 passes because the lowest voice is held to the bass minimum of 36, not the upper
  // one of 50.
  EXPECT_EQ(e.rule_results[3].code, "out_of_range");
  EXPECT_EQ(e.rule_results[3].status, MachineClearRuleStatus::Pass);
  EXPECT_EQ(e.summary.total, 6);
  EXPECT_EQ(e.summary.missing_harmony, 1);
  EXPECT_EQ(e.issues[0].note_index, std::optional<double>(1));
  // The time reported is the start of the melody note, 1, and not the 1.5 at which the voice
  // enters.
  EXPECT_EQ(e.issues[0].time, std::optional<double>(1));

  // Sustain-aware timing drops the two timing issues and changes the note.
  in.sustain_aware_timing = true;
  const auto sustain = gmc::analyze_global_machine_clear(in);
  EXPECT_EQ(sustain.issues.size(), 4u);
  EXPECT_EQ(sustain.notes, (std::vector<std::string>{"Timing alignment is sustain-aware for this preset contract."}));
}

// Both voices stand below the melody, so voice 0 should be the higher one and voice 1 the bass.
// The same input is reused throughout, with new voices or hooks set before each run.
TEST(GlobalMachineClear, RangeOrderAndProtectedBass) {
  const std::vector<Note> melody = {note(53, 0)};
  gmc::GlobalMachineClearAnalysisInput in;
  in.melody_notes = melody;
  in.placement = "below";
  in.min_pitch_bass = 30;
  in.min_pitch_upper = 46;
  in.max_pitch_above = 84;
  in.max_pitch_below = 52;

  // Bass 40 a minor ninth under the melody, covered by 45: excused; by 51 or alone: harsh.
  for (double inner : {45.0, 51.0}) {
    const std::vector<OutputHarmonyVoice> voices = {voice({note(inner, 0)}), voice({note(40, 0)})};
    in.voices = voices;
    const auto e = gmc::analyze_global_machine_clear(in);
    // Looks for the one code instead of an empty list, because the runs can raise other issues: 45
    // is under the upper minimum of 46, for instance. The bass is 53 - 40 = 13 semitones down in
    // both runs, so the inner voice alone makes the difference.
    const bool harsh = std::any_of(e.issues.begin(), e.issues.end(),
                                   [](const auto& i) { return i.code == "melody_harshness"; });
    EXPECT_EQ(harsh, inner == 51.0) << inner;
  }

  // Below voices out of order (voice 1 above voice 0), and voice 0 out of range.
  const std::vector<OutputHarmonyVoice> crossed = {voice({note(44, 0)}), voice({note(48, 0)})};
  in.voices = crossed;
  const auto e = gmc::analyze_global_machine_clear(in);
  std::vector<std::string> messages;
  for (const auto& issue : e.issues) messages.push_back(issue.message);
  // One crossing is reported twice, once for the aligned notes of melody note 0 and once for the
  // stretch of time from 0 to 1 that the voices share. The 48 in voice 1 is in range, being the
  // bass with a minimum of 30.
  EXPECT_EQ(messages, (std::vector<std::string>{"voice 0 pitch 44 is outside 46-52",
                                                "voices 0/1 are misordered on the below side at note 0",
                                                "voices 0/1 overlap out of order on the below side between 0 and 1"}));
  EXPECT_EQ(e.issues[1].other_voice_index, std::optional<double>(1));
  // The overlap across time describes a span rather than a melody note, so it has no note index;
  // consumers must not assume one.
  EXPECT_FALSE(e.issues[2].note_index.has_value());

  // The hooks excuse what the style allows.
  in.order_allowed_hook = [](const gmc::OrderAllowedInput&) { return true; };
  // The default of 46 becomes 36, which lets 44 in. The order hook has to excuse both the
  // misordering and the overlap, since passed would otherwise stay false.
  in.min_pitch_hook = [](const gmc::GlobalMachineClearRangeQuery& q) { return q.default_min_pitch - 10; };
  EXPECT_TRUE(gmc::analyze_global_machine_clear(in).passed);
}

// Out-of-order overlaps across time, each judged against the melody note
// heard at the middle of the overlap: a long note of either voice against
// every note of the other it lasts through, and an overlap in a rest of the melody,
// where the last melody note is the one heard (80 here, so both voices stand
// below it and voice 0 under voice 1 is out of order), notes struck together
// (each pair of them weighed), and voices in order; listing the first or none.
TEST(GlobalMachineClear, CrossTimeOverlapsInTheirOwnRhythms) {
  // The upper notes become voice 0 and the lower notes voice 1. Below the melody, a pair is out of
  // order when the voice 1 note is the higher of the two.
  struct Case {
    const char* what;
    std::vector<Note> melody;
    std::vector<Note> upper;
    std::vector<Note> lower;
    std::vector<double> times;  // the overlaps found out of order, by their start
  };
  // In the first row 60 lies above 55, 57 and 59 but under 62, giving starts 0, 1 and 2. In the
  // second 60 and 61 lie above 55, and 50 does not. In the struck-together row each 56 is above
  // both 55s, so 2 x 2 pairs give four entries at 0, with equal notes counted separately.
  const std::vector<Case> cases = {
      {"a long note below four",
       {note(72, 0), note(72, 1), note(72, 2), note(72, 3)},
       {note(55, 0), note(57, 1), note(59, 2), note(62, 3)},
       {note(60, 0, 4)},
       {0, 1, 2}},
      {"a long note over three",
       {note(72, 0), note(72, 1), note(72, 2), note(72, 3)},
       {note(55, 0, 4)},
       {note(60, 0), note(61, 1), note(50, 2)},
       {0, 1}},
      {"an overlap in a rest", {note(72, 0), note(50, 4), note(80, 5)}, {note(55, 2)}, {note(60, 2)}, {2}},
      {"notes struck together", {note(72, 0)}, {note(55, 0), note(57, 0), note(55, 0), note(59, 0)},
       {note(56, 0), note(50, 0), note(56, 0)}, {0, 0, 0, 0}},
      {"in order", {note(72, 0), note(72, 1)}, {note(65, 0), note(67, 1)}, {note(60, 0), note(62, 1)}, {}},
  };
  using Order = gmc::GlobalMachineClearAnalysisInput::CrossTimeOrder;
  // Separates the cross-time issues from the rest while keeping the order within both lists, so
  // the rest can be compared as a whole between runs.
  const auto split = [](const gmc::GlobalMachineClearEnvelope& e) {
    std::pair<std::vector<gmc::GlobalMachineClearIssue>, std::vector<gmc::GlobalMachineClearIssue>> out;
    for (const auto& issue : e.issues) (issue.code == "cross_time_overlap_violation" ? out.first : out.second).push_back(issue);
    return out;
  };
  for (const Case& c : cases) {
    const std::vector<OutputHarmonyVoice> voices = {voice(c.upper), voice(c.lower)};
    gmc::GlobalMachineClearAnalysisInput in;
    in.voices = voices;
    in.melody_notes = c.melody;
    in.placement = "below";
    in.max_pitch_above = 96;
    in.max_pitch_below = 96;
    // Keeps the held notes from being judged on matching the melody's starts and durations, which
    // these rhythms deliberately do not.
    in.sustain_aware_timing = true;
    std::vector<double> times;
    // Run before cross_time_order is touched, so this is the default, which lists all overlaps. It
    // is the baseline for the two runs that follow.
    const auto every = split(gmc::analyze_global_machine_clear(in));
    for (const auto& issue : every.first) times.push_back(*issue.time);
    EXPECT_EQ(times, c.times) << c.what;
    // Asked for the first only, the first alone is listed; asked for none,
    // none; the other issues stay as they are.
    in.cross_time_order = Order::First;
    const auto first = split(gmc::analyze_global_machine_clear(in));
    // Calling front() on an empty vector is undefined, so the row without overlaps compares with
    // the empty list itself.
    EXPECT_EQ(first.first, every.first.empty() ? every.first : decltype(every.first){every.first.front()}) << c.what;
    EXPECT_EQ(first.second, every.second) << c.what;
    in.cross_time_order = Order::None;
    const auto none = split(gmc::analyze_global_machine_clear(in));
    EXPECT_TRUE(none.first.empty()) << c.what;
    EXPECT_EQ(none.second, every.second) << c.what;
  }
}

TEST(VoiceLeadingMachineClear, ParallelOverlapAndHiddenPerfects) {
  // Windows and voice sides come from the same build and belong together, so a test that replaces
  // one in the input must replace the other as well.
  const auto windows_of = [](const std::vector<Note>& melody, const std::vector<OutputHarmonyVoice>& voices,
                             const char* placement) {
    few::BuildFinalExportWindowsInput in;
    in.melody_notes = melody;
    in.harmony_voices = voices;
    in.placement = std::string_view(placement);
    return few::build_final_export_windows(in);
  };
  // Melody and voice 0 a fifth apart, both rising a step.
  const std::vector<Note> melody = {note(67, 0), note(69, 1)};
  const std::vector<OutputHarmonyVoice> voices = {voice({note(60, 0), note(62, 1)})};
  // The input is given spans of windows, as the last check here shows, so the built result stays
  // in a named variable for as long as the input refers to it.
  const auto built = windows_of(melody, voices, "below");
  vlm::VoiceLeadingMachineClearAnalysisInput in;
  in.windows = built.windows;
  in.voice_sides = built.voiceSides;
  in.check_parallel_perfect = true;
  in.check_voice_overlap = true;
  in.check_hidden_direct_perfect = true;
  in.hidden_direct_perfect_advisory = true;
  const auto e = vlm::analyze_voice_leading_machine_clear(in);
  // The distance is 7 semitones before and after, 67 - 60 and 69 - 62. The hidden-perfect check is
  // on as well, yet the move is reported once, as parallel. No overlap arises, because 62 stays
  // under the previous melody pitch of 67.
  ASSERT_EQ(e.issues.size(), 1u);
  EXPECT_EQ(e.issues[0].code, "parallel_perfect");
  EXPECT_EQ(e.issues[0].message, "melody and voice 0 move in parallel perfects into note 1");
  EXPECT_FALSE(e.passed);
  EXPECT_EQ(e.notes.size(), 1u);

  // Into an octave by a leap from a sixth: hidden perfect, advisory, so the check passes with a warning.
  const std::vector<Note> leap = {note(72, 0), note(76, 1)};
  const std::vector<OutputHarmonyVoice> bass = {voice({note(63, 0), note(64, 1)})};
  const auto leap_windows = windows_of(leap, bass, "below");
  in.windows = leap_windows.windows;
  in.voice_sides = leap_windows.voiceSides;
  // The first member holds labels by voice index and the second the melody's. They replace "voice
  // 0" and "melody" in the messages.
  in.part_labels = vlm::PartLabels{{std::string("bass")}, std::string("soprano")};
  const auto hidden = vlm::analyze_voice_leading_machine_clear(in);
  ASSERT_EQ(hidden.issues.size(), 1u);
  EXPECT_EQ(hidden.issues[0].message, "soprano and bass move directly into a perfect interval at note 1");
  EXPECT_TRUE(hidden.passed);
  // The third result belongs to the hidden-perfect rule. It warns because
  // hidden_direct_perfect_advisory was set above and still holds.
  EXPECT_EQ(hidden.rule_results[2].status, MachineClearRuleStatus::Warn);

  // Voice overlap: the below voice rises over the melody's previous pitch.
  const std::vector<Note> fall = {note(64, 0), note(74, 1)};
  const std::vector<OutputHarmonyVoice> riser = {voice({note(60, 0), note(66, 1)})};
  const auto overlap_windows = windows_of(fall, riser, "below");
  in.windows = overlap_windows.windows;
  in.voice_sides = overlap_windows.voiceSides;
  // Without the reset, the labels of the previous run would still stand in the message.
  in.part_labels.reset();
  const auto overlap = vlm::analyze_voice_leading_machine_clear(in);
  ASSERT_EQ(overlap.issues.size(), 1u);
  EXPECT_EQ(overlap.issues[0].message, "melody and voice 0 overlap across the transition into note 1");
  // The melody rises by exactly 10, from 64 to 74, so the exemption includes that boundary.
  in.exempt_overlap_melody_rise_10_below = true;
  EXPECT_TRUE(vlm::analyze_voice_leading_machine_clear(in).issues.empty());

  // A single window is not evaluated.
  in.windows = std::span<const few::FinalExportWindow>(overlap_windows.windows).first(1);
  const auto single = vlm::analyze_voice_leading_machine_clear(in);
  EXPECT_FALSE(single.evaluated);
  EXPECT_EQ(single.status, MachineClearStatus::NotEvaluated);
}

// Above voices are numbered outwards from the melody, so the top-to-bottom order lists them in
// reverse, 1 then 0. Below voices follow the melody in index order, 2 then 3.
TEST(VoiceLeadingMachineClear, StructuralOrder) {
  const std::vector<FinalExportVoiceSide> sides = {FinalExportVoiceSide::Above, FinalExportVoiceSide::Above,
                                                   FinalExportVoiceSide::Below, FinalExportVoiceSide::Below};
  const auto order = vlm::build_structural_top_to_bottom_order(sides);
  EXPECT_EQ(order, (std::vector<vlm::VoiceLeadingPart>{vlm::VoiceLeadingPart::voice(1), vlm::VoiceLeadingPart::voice(0),
                                                       vlm::VoiceLeadingPart::melody(), vlm::VoiceLeadingPart::voice(2),
                                                       vlm::VoiceLeadingPart::voice(3)}));
}

TEST(MelodyClarity, CompetitionCrowdingAndMasking) {
  // Three crowded windows, then a clear one; voice 0 at the melody's pitch in the first.
  const std::vector<Note> melody = {note(60, 0), note(60, 1), note(60, 2), note(60, 3)};
  // Distances below the melody are 0 and 4 in the first window, 3 and 4 in the next two, and 12
  // and 16 in the last. A distance of 3 crowds the melody but is not near-unison, so that issue
  // appears once. The last window ends the run at three.
  const std::vector<OutputHarmonyVoice> voices = {
      voice({note(60, 0), note(57, 1), note(57, 2), note(48, 3)}),
      voice({note(56, 0), note(56, 1), note(56, 2), note(44, 3)}),
  };
  mca::MelodyClarityAnalysisInput in;
  in.melody_notes = melody;
  in.voices = voices;
  in.placement = "below";
  const auto e = mca::analyze_melody_clarity(in);
  std::vector<std::string> messages;
  for (const auto& issue : e.issues) messages.push_back(issue.code + ": " + issue.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "near_unison_competition: voice 0 competes too near the melody at note 0",
                          "crowded_melody_band: multiple harmony voices crowd the melody band at note 0",
                          "crowded_melody_band: multiple harmony voices crowd the melody band at note 1",
                          "crowded_melody_band: multiple harmony voices crowd the melody band at note 2",
                          "masking_run: melody masking persists across 3 windows starting at note 0",
                      }));
  EXPECT_FALSE(e.passed);
  // One hard issue and four advisory ones make up the five messages.
  EXPECT_EQ(e.summary.hard, 1);
  EXPECT_EQ(e.summary.advisory, 4);
  EXPECT_EQ(e.notes.size(), 2u);
  // The masking run covers several windows, and its time is that of the first one.
  EXPECT_EQ(e.issues[4].time, std::optional<double>(0));

  // Inner-role SATB: one voice on each side within the band is not crowding.
  const std::vector<Note> one = {note(60, 0)};
  // The voices stand 3 semitones above and 3 below the melody's 60.
  const std::vector<OutputHarmonyVoice> around = {voice({note(63, 0)}), voice({note(57, 0)})};
  in.melody_notes = one;
  in.voices = around;
  in.placement = "both";
  in.preset = "four-part-satb";
  in.melody_role = 1;
  EXPECT_TRUE(mca::analyze_melody_clarity(in).issues.empty());
  in.placement = "below";
  // Pitches, preset and role are unchanged, so it is the placement "both" that grants the
  // exemption.
  EXPECT_EQ(mca::analyze_melody_clarity(in).issues.size(), 1u);

  // Smooth pop spares a lone near voice two semitones away when another stands 4 to 24 away.
  const std::vector<OutputHarmonyVoice> pop = {voice({note(58, 0)}), voice({note(53, 0)})};
  in.voices = pop;
  in.preset = "smooth-pop-chords";
  EXPECT_TRUE(mca::analyze_melody_clarity(in).issues.empty());

  in.voices = {};
  const auto none = mca::analyze_melody_clarity(in);
  EXPECT_FALSE(none.evaluated);
  // The notes depend on the evaluation too: the first run had two, and without voices there are
  // none.
  EXPECT_TRUE(none.notes.empty());
}
