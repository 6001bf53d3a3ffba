/*
 * Runs the output adapter on small synthetic requests and checks mainly which passes it calls, in
 * which order and how often. A fixture builder makes the arguments, a test changes a field or two,
 * and an observer installed for one call collects the pass names as the adapter reports them. The
 * expected lists split that trace into the early passes, the gated stack cleanups, the family
 * chain, the late phase and the closing phase, using fixed pass names as borders. A renamed or
 * moved border pass therefore disturbs several tests at once. The remaining tests look at the
 * returned voices and chord facts, the work budget, the restoring of the melody-lookup mode after
 * a throw, and the reading of positional JSON arguments.
 */
#include "pipeline/output_adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "request/tune_lookup.hpp"
#include "request/work_count.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace harmony_core::engine::output_adapter {
namespace {

// Builds flat voices five semitones apart: voice 0 stays on 55, voice 1 on 50, voice 2 on 45, with
// one note per beat from beat 0. The two chord states start at positions 0 and 2, so with four
// notes each chord covers two of them. The chord-fact and chord-coverage expectations further down
// rest on this layout.
tier3_types::Tier3Output tier3(std::size_t voices, std::size_t notes) {
  tier3_types::Tier3Output out;
  for (std::size_t v = 0; v < voices; ++v) {
    tier2_types::HarmonyVoice voice;
    for (std::size_t i = 0; i < notes; ++i)
      voice.notes.push_back({55.0 - 5.0 * static_cast<double>(v), static_cast<double>(i), 1.0, true});
    out.voices.push_back(voice);
  }
  out.chordStates.push_back({0, "I", {48, 52, 55}, 0});
  out.chordStates.push_back({2, "V", {43, 47, 50}, 0});
  // An arbitrary score that is easy to recognise when it comes back unchanged in the result.
  out.qualityScore.overallScore = 71.5;
  return out;
}

types::Note note(double pitch, double start) {
  types::Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = 1;
  return n;
}

// The melody has four notes on beats 0 to 3, matching the four notes given to each tier-3 voice.
// At 64 to 67 it lies above all the generated voices, whatever the placement says, so an "above"
// fixture starts with its voices on the wrong side. The number of voices above stays unset here;
// tests that depend on the split set it themselves.
AdaptOracleOutputArgs args_for(std::string preset, std::string placement, std::size_t voices) {
  AdaptOracleOutputArgs a;
  a.tier3Output = tier3(voices, 4);
  a.tonic = 0;
  a.melodyNotes = std::vector<types::Note>{note(64, 0), note(65, 1), note(67, 2), note(64, 3)};
  a.placement = std::move(placement);
  a.preset = std::move(preset);
  a.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  return a;
}

// Returns the names reported during one adapter run, in call order. Some of them belong to checks
// and analyses rather than to passes that edit notes, so the expected lists mix both kinds. The
// returned result and the refused values are dropped; tests that need the output call the adapter
// a second time.
std::vector<std::string> traced(const AdaptOracleOutputArgs& a) {
  std::vector<std::string> names;
  // The name arrives as a view, so it is copied into a string that outlives the callback. The
  // observer is a named local declared before the scope, which means it is destroyed after the
  // scope and stays valid for as long as it is installed.
  const PassObserver observer = [&](std::string_view name) { names.emplace_back(name); };
  const PassTraceScope scope(observer);
  std::vector<double> refused;
  adapt_oracle_output_inner(a, refused);
  return names;
}

TEST(OutputAdapterTest, ResultCarriesVoicesChordFactsAndScore) {
  const auto out = adapt_oracle_output(args_for("basic-triads", "below", 2));
  ASSERT_EQ(out.voices.size(), 2u);
  EXPECT_EQ(out.voices[0].id, "harmony-1");
  EXPECT_EQ(out.voices[1].id, "harmony-2");
  EXPECT_EQ(out.voices[0].notes.size(), 4u);
  ASSERT_TRUE(out.chordRoots && out.chordQualities && out.chordPitchClassesByPosition);
  // One root for each melody note, not one for each chord state: the state at 0 covers the notes
  // at 0 and 1, the state at 2 covers those at 2 and 3. The pitches 43, 47, 50 of the second chord
  // have root 43, which is pitch class 7.
  EXPECT_EQ(*out.chordRoots, (std::vector<double>{0, 0, 7, 7}));
  // Index 2 is the first melody note under the second chord, so this reads the quality of the
  // major triad on 7.
  EXPECT_EQ(out.chordQualities->at(2), "major");
  EXPECT_EQ(out.chordPitchClassesByPosition->size(), 4u);
  EXPECT_EQ(out.qualityScore, 71.5);
}

// The chord lists are laid out along the melody and filled from the chord states, so either input
// missing leaves them absent rather than empty. The voices are still returned in the second case.
TEST(OutputAdapterTest, NoMelodyOrNoChordStatesLeaveChordListsAbsent) {
  auto a = args_for("basic-triads", "below", 2);
  a.melodyNotes.reset();
  EXPECT_FALSE(adapt_oracle_output(a).chordRoots);
  auto b = args_for("basic-triads", "below", 2);
  // The list is empty here, not absent, and the adapter still gives no chord facts at all.
  b.tier3Output.chordStates.clear();
  const auto out = adapt_oracle_output(b);
  EXPECT_FALSE(out.chordRoots || out.chordQualities || out.chordPitchClassesByPosition);
  EXPECT_EQ(out.voices.size(), 2u);
}

// The fixed order of the chain: a reordering shows up here.
TEST(OutputAdapterTest, PassOrderIsFixedPerPresetPlacementAndVoiceCount) {
  // Three fixtures that part ways after the early passes: a three-voice stack below, a four-part
  // stack below, and a pair placed on both sides.
  const auto smooth_below = traced(args_for("smooth-pop-chords", "below", 3));
  const auto satb_below = traced(args_for("four-part-satb", "below", 3));
  const auto quartal_both = traced(args_for("quartal-voicings", "both", 2));
  // These fifteen names are expected whatever the preset, placement or voice count of the
  // fixtures. The number 15 used as an offset below and in the budget test is the length of this
  // list, so adding an early pass means changing those offsets too.
  const std::vector<std::string> early = {
      "run_output_adapter_early_normalization_passes",
      "run_output_adapter_early_semitone_smoothing_passes",
      "run_output_adapter_same_side_density_cleanup_pass",
      "run_output_adapter_gospel_nct_density_cleanup_pass",
      "run_output_adapter_voice_ordering_passes",
      "run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes",
      "run_output_adapter_shared_below_stack_polish_passes",
      "run_output_adapter_placement_guard_passes",
      "run_output_adapter_melody_semitone_safety_pass",
      "run_output_adapter_hotspot_harshness_smoother",
      "run_output_adapter_quartal_2v_above_desticking_pass",
      "run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass",
      "run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass",
      "run_output_adapter_single_below_severe_cleanup_pass",
      "run_output_adapter_gospel_1v_below_transition_cleanup_pass"};
  for (const auto* names : {&smooth_below, &satb_below, &quartal_both}) {
    // Stops the test before the iterator arithmetic below could run past the end of a short trace.
    ASSERT_GE(names->size(), early.size());
    EXPECT_EQ(std::vector<std::string>(names->begin(), names->begin() + 15), early);
  }
  // The gated stack cleanups of each fixture, in order, right after the early passes.
  EXPECT_EQ(
      std::vector<std::string>(smooth_below.begin() + 15, smooth_below.begin() + 19),
      (std::vector<std::string>{
          "apply_smooth_pop_upper_same_side_m2_cleanup", "apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup",
          "apply_smooth_pop_below_stack_normalization", "run_output_adapter_below_hotspot_guard_passes"}));
  // Two names here against four for the smooth-pop fixture: the four-part preset skips the
  // smooth-pop cleanups and takes the basic-triads one, and both fixtures then meet at the below
  // hotspot guard.
  EXPECT_EQ(std::vector<std::string>(satb_below.begin() + 15, satb_below.begin() + 17),
            (std::vector<std::string>{"run_output_adapter_basic_triads_3v_below_final_stack_cleanup",
                                      "run_output_adapter_below_hotspot_guard_passes"}));
  // The pair on both sides has a single gated cleanup and no below hotspot guard, so the family
  // chain starts at index 16 for it, not at 19 as for the smooth-pop fixture.
  EXPECT_EQ(quartal_both.at(15), "apply_quartal_2v_both_mild_tension_smoothing");
  EXPECT_EQ(quartal_both.at(16), "run_output_adapter_final_range_floor_guard_pass");
  // The chain ends with the register-order normalization for homophonic presets only.
  EXPECT_EQ(smooth_below.back(), "normalize_chord_voice_register_order");
  EXPECT_EQ(satb_below.back(), "normalize_chord_voice_register_order");
  // Without the normalization, the trace ends on the second of the two parallel-perfect repairs of
  // the closing phase.
  EXPECT_EQ(quartal_both.back(), "run_parallel_perfect_repair_pass");
  // The whole list is stable from run to run.
  EXPECT_EQ(traced(args_for("smooth-pop-chords", "below", 3)), smooth_below);
}

// An open request whose work is spent is refused once the adapter returns:
// past the early passes the adapter leaves out every phase, and within the
// budget it runs whole.
TEST(OutputAdapterTest, SpentRequestLeavesOutThePhasesAfterTheEarlyPasses) {
  // The full trace is taken before the request scope opens and serves as the reference for both
  // runs below. The check that it is longer than 15 matters: otherwise the cut trace could equal
  // the full one and the test would prove nothing.
  const auto a = args_for("smooth-pop-chords", "below", 3);
  const auto whole = traced(a);
  ASSERT_GT(whole.size(), 15u);
  const work_count::RequestScope scope;
  // An open scope alone changes nothing while there is budget left.
  EXPECT_EQ(traced(a), whole);
  // One more than the whole budget is added on top of what the run above has already counted, so
  // the budget is exceeded however little that run used.
  work_count::advance_passes(work_count::kRequestBudget + 1);
  const auto spent = traced(a);
  // The early passes still run on a spent request, and the trace stops exactly at their end
  // instead of being empty.
  EXPECT_EQ(spent, std::vector<std::string>(whole.begin(), whole.begin() + 15));
  std::vector<double> refused;
  // The cut run returns a result without chord roots although the fixture has both a melody and
  // chord states. The call happens in the same scope, so the budget is still spent.
  EXPECT_FALSE(adapt_oracle_output_inner(a, refused).chordRoots);
}

// The names traced strictly between the first `from` and the next `to`.
std::vector<std::string> between(const std::vector<std::string>& names, std::string_view from, std::string_view to) {
  // The search takes the first occurrence of the opening name, which matters because several
  // passes run more than once in a trace. Both border names are left out of the result.
  auto begin = std::find(names.begin(), names.end(), from);
  // A missing opening name gives a marker element instead of an empty list. Otherwise a row that
  // expects nothing between two names would pass even when the first of them never ran.
  if (begin == names.end()) return {"<no " + std::string(from) + ">"};
  // The search starts after the opening name, so an earlier occurrence of the closing name is
  // ignored. If the closing name does not follow, the result runs to the end of the trace, which
  // shows up as extra names in the comparison.
  auto end = std::find(begin + 1, names.end(), to);
  return std::vector<std::string>(begin + 1, end);
}

// Rows of other presets and placements appear in this trace as well: the name is reported for each
// row of the chain, even when the row belongs to close harmony or quartal voicings and the fixture
// is smooth pop. The list therefore checks the order of the rows, not which of them changed any
// notes.
TEST(OutputAdapterTest, FamilyChainRunsEveryRowInOrder) {
  const auto names = traced(args_for("smooth-pop-chords", "below", 3));
  const std::vector<std::string> chain = {
      "run_output_adapter_final_range_floor_guard_pass",
      "run_output_adapter_strict_interval_identity_lock_pass",
      "run_output_adapter_quartal_2v_above_cleanup_pass",
      "run_output_adapter_power_chords_single_above_cleanup_pass",
      "run_output_adapter_power_chords_2v_above_cleanup_pass",
      "run_output_adapter_power_chords_2v_both_cleanup_pass",
      "run_output_adapter_power_chords_single_below_finalization_passes",
      "run_output_adapter_power_chords_pair_below_finalization_passes",
      "run_output_adapter_smooth_pop_3v_below_finalization_passes",
      "run_output_adapter_close_harmony_3v_below_cleanup_pass",
      "run_output_adapter_close_harmony_2v_both_cleanup_pass",
      "run_output_adapter_close_harmony_3v_both_cleanup_pass",
      "run_output_adapter_close_harmony_3v_above_decrunch_pass",
      "run_output_adapter_close_harmony_3v_above_cleanup_pass",
      "run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass",
      "run_output_adapter_close_harmony_1v_below_cleanup_pass",
      "run_output_adapter_close_harmony_1v_above_cleanup_pass",
      "run_output_adapter_close_harmony_1v_above_transition_cleanup_pass",
      "run_output_adapter_basic_triads_1v_below_cleanup_pass",
      "run_output_adapter_basic_triads_1v_above_cleanup_pass",
      "run_output_adapter_basic_triads_1v_above_transition_cleanup_pass",
      "run_output_adapter_close_harmony_2v_above_cleanup_pass",
      "run_output_adapter_close_harmony_3v_above_ordering_guard_pass",
      "run_output_adapter_close_harmony_2v_below_cleanup_pass",
      "run_output_adapter_quartal_1v_above_cleanup_pass",
      "apply_output_adapter_quartal_2v_below_final_cleanup",
      "run_output_adapter_smooth_pop_3v_both_cleanup_passes",
      "run_output_adapter_gospel_3v_both_cleanup_pass",
      "run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes",
      "run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes",
      "run_output_adapter_basic_triads_3v_above_cleanup_pass",
      "run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass",
      "run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes",
      "run_output_adapter_basic_triads_2v_both_cleanup_pass",
      "run_output_adapter_basic_triads_2v_above_cleanup_pass",
      "run_output_adapter_basic_triads_2v_below_cleanup_pass",
      "run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass",
      "run_output_adapter_quartal_3v_above_transition_cleanup_pass",
      "run_output_adapter_interval_single_above_finalization_passes",
      "run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes",
      "run_output_adapter_interval_single_below_finalization_passes",
      "run_output_adapter_smooth_pop_single_below_transition_finalization_passes",
      "run_output_adapter_smooth_pop_single_above_transition_finalization_passes",
      "run_output_adapter_smooth_pop_3v_below_transition_finalization_passes",
      "run_output_adapter_smooth_pop_pair_above_transition_finalization_passes",
      "run_output_adapter_pedal_bass_below_finalization_passes",
      "run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass",
      "run_output_adapter_basic_triads_3v_below_transition_cleanup_pass"};
  // The chain follows the below hotspot guard, the last gated stack cleanup.
  ASSERT_GE(names.size(), 19 + chain.size());
  // Index 18 is the last of the four gated cleanups after the fifteen early passes, 15 + 4 - 1. It
  // pins the offset of 19 used next, so a new gated cleanup fails here with a clear message before
  // the long list is compared.
  EXPECT_EQ(names.at(18), "run_output_adapter_below_hotspot_guard_passes");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 19, names.begin() + 19 + static_cast<std::ptrdiff_t>(chain.size())),
            chain);
}

// The dispatcher's own conditions around the sixths and thirds blocks and the
// counterpoint and quartal rows.
TEST(OutputAdapterTest, FamilyChainBlocksRunOnlyTheirCase) {
  // Each row names a fixture and the calls expected in two windows of the family chain. The
  // windows are cut by chain rows that run for all these presets, so an empty list means the block
  // between them did not run.
  struct Case {
    const char* preset;
    const char* placement;
    std::size_t voices;
    // Unset and set are different cases: the thirds pair on both sides runs its cleanup with one
    // voice above, but not with two.
    std::optional<double> above;
    // The octave step offers a reason for a second sixths call; the expected single call shows
    // that the first one removed it. With the melody absent, the same step triggers no call at
    // all.
    bool leap;       // voice 0 holds an octave step
    bool noChords;   // the tier-3 output has no chord state
    bool noMelody;
    std::vector<std::string> sixths;  // between the interval-above row and the split-geometry row
    std::vector<std::string> thirds;  // between the split-geometry row and the interval-below row
  };
  const std::string six_above = "apply_simple_harmony_6ths_2v_above_final_pass_cleanup";
  const std::string six_below = "apply_simple_harmony_6ths_1v_below_final_pass_cleanup";
  const std::string six_pair_below = "apply_simple_harmony_6ths_2v_below_final_pass_cleanup";
  const std::vector<Case> cases = {
      {"simple-harmony-6ths", "above", 2, {}, false, false, false, {six_above}, {}},
      {"simple-harmony-6ths", "below", 1, {}, false, false, false, {six_below}, {}},
      // The first call mends the octave step, so no second call follows.
      {"simple-harmony-6ths", "below", 1, {}, true, false, false, {six_below}, {}},
      {"simple-harmony-6ths", "below", 1, {}, true, false, true, {}, {}},
      {"simple-harmony-6ths", "below", 2, {}, false, false, false, {six_pair_below}, {}},
      {"simple-harmony-6ths", "below", 2, {}, false, true, false, {}, {}},
      {"simple-harmony-6ths", "both", 2, {}, false, false, false, {}, {"apply_simple_harmony_6ths_2v_both_final_pass_cleanup"}},
      {"simple-harmony-3rds", "above", 2, {}, false, false, false, {}, {"apply_simple_harmony_3rds_2v_above_final_pass_cleanup"}},
      {"simple-harmony-3rds", "both", 2, 1.0, false, false, false, {}, {"apply_simple_harmony_3rds_2v_both_final_pass_cleanup"}},
      {"simple-harmony-3rds", "both", 2, 2.0, false, false, false, {}, {}},
      {"simple-harmony-3rds", "below", 2, {}, false, false, false, {}, {"apply_simple_harmony_3rds_2v_below_final_pass_cleanup"}},
      {"simple-harmony-3rds", "below", 2, {}, false, true, false, {}, {}},
      {"simple-harmony-3rds", "above", 2, {}, false, false, true, {}, {}},
      {"open-harmony-3rds", "both", 2, {}, false, true, false, {}, {"apply_open_harmony_3rds_2v_both_final_pass_cleanup"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + c.placement + " " + std::to_string(c.voices));
    auto a = args_for(c.preset, c.placement, c.voices);
    // Assigned without a test for a value, since an empty optional leaves the field unset as the
    // builder made it.
    a.aboveVoiceCount = c.above;
    if (c.leap) {
      a.tier3Output.voices.at(0).notes.at(2).pitch = 67;  // 55 -> 67: exactly an octave
      // The third melody note goes from 67 to 79, an octave above the raised voice note; at 67 the
      // two would sound in unison. The melody is still present at this point because the row that
      // drops it does so further down.
      if (a.melodyNotes) a.melodyNotes->at(2).pitch = 79;  // kept below the melody, so the guards leave it
    }
    if (c.noChords) a.tier3Output.chordStates.clear();
    if (c.noMelody) a.melodyNotes.reset();
    const auto names = traced(a);
    // The sixths block sits between these two rows and the thirds block follows it, so the
    // split-geometry row closes the first window and opens the second.
    EXPECT_EQ(between(names, "run_output_adapter_interval_single_above_finalization_passes",
                      "run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes"),
              c.sixths);
    EXPECT_EQ(between(names, "run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes",
                      "run_output_adapter_interval_single_below_finalization_passes"),
              c.thirds);
  }
  // Counts over whatever list it is given; here that is the whole run, including the late re-runs.
  const auto count = [](const std::vector<std::string>& names, std::string_view name) {
    return std::count(names.begin(), names.end(), name);
  };
  const std::string consonance = "run_output_adapter_counterpoint_1v_below_consonance_finalization_pass";
  // The family row and its two late re-runs.
  EXPECT_EQ(count(traced(args_for("counterpoint", "below", 1)), consonance), 3);
  // The same preset with its voice above the melody skips the consonance pass entirely, yet still
  // reports the chord-identity row. The two have similar names, but only the first depends on the
  // placement.
  const auto counter_above = traced(args_for("counterpoint", "above", 1));
  EXPECT_EQ(count(counter_above, consonance), 0);
  EXPECT_GE(count(counter_above, "run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass"), 1);
  const std::string quartal = "apply_quartal_3v_both_final_pass_cleanup";
  EXPECT_EQ(count(traced(args_for("quartal-voicings", "both", 3)), quartal), 1);
  // With the split left unset the three-voice cleanup runs once; two voices above switch it off.
  // The pair of checks separates the effect of the split from that of the preset and the voice
  // count.
  auto two_above = args_for("quartal-voicings", "both", 3);
  two_above.aboveVoiceCount = 2;
  EXPECT_EQ(count(traced(two_above), quartal), 0);
}

// The late phase of a fixture: every name after the family chain's last row
// up to the closing phase's first pass.
std::vector<std::string> late_phase(const AdaptOracleOutputArgs& a) {
  // Both border names are excluded, so the late lists below neither start with the last chain row
  // nor end with the augmented soften. The helper relies on the last chain row being traced for
  // all fixtures, including those without a preset.
  return between(traced(a), "run_output_adapter_basic_triads_3v_below_transition_cleanup_pass",
                 "run_output_adapter_augmented_vertical_soften_pass");
}

TEST(OutputAdapterTest, LatePhaseRunsItsGatedStepsInOrder) {
  // Short names for the passes that turn up several times in the expected lists; passes used once
  // are written out in place. Three entries are not cleanups but questions the dispatcher asks or
  // rescues it offers, and they are reported like passes.
  const std::string seq = "run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes";
  const std::string guard = "run_output_adapter_placement_guard_passes";
  const std::string semitone = "run_output_adapter_melody_semitone_safety_pass";
  const std::string scale = "run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass";
  const std::string truth = "apply_classic_harmony_3rds_late_truth_pass";
  const std::string floor = "run_output_adapter_final_range_floor_guard_pass";
  const std::string order = "normalize_final_same_side_voice_order";
  const std::string overflow = "run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass";
  const std::string gate = "needs_final_smooth_pop_above_semitone_safety";
  const std::string both_rescue = "run_output_adapter_close_harmony_3v_both_machine_clear_rescue";
  const std::string tenor = "run_final_satb_tenor_split_anchored_lower_rescue";
  const std::string integrity = "run_output_adapter_full_chords_chord_tone_integrity_pass";
  const std::string satb = "run_output_adapter_four_part_satb_integrity_pass";
  const std::string smoother = "run_output_adapter_hotspot_harshness_smoother";
  const std::string pair = "run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes";

  // No preset: only the steps that always run.
  auto none = args_for("", "below", 2);
  // The builder takes a string, so it can only give an empty preset. Resetting the field makes the
  // preset really absent, which is the case meant here.
  none.preset.reset();
  // These steps form the skeleton of the other lists. The placement guard comes twice, before and
  // after the floor guard, and the same-side ordering three times in a row; a gated step then
  // shows up as an addition between them.
  EXPECT_EQ(late_phase(none), (std::vector<std::string>{seq, guard, semitone, scale, truth, floor, guard, order, order,
                                                       order, scale, overflow, gate, both_rescue, tenor}));

  // Four parts take the basic-triads re-runs through the stack preset and the
  // integrity pass twice, but not the rescue and integrity of the plain preset.
  EXPECT_EQ(late_phase(args_for("four-part-satb", "below", 3)),
            (std::vector<std::string>{seq,
                                      guard,
                                      "run_output_adapter_basic_triads_3v_below_final_stack_cleanup",
                                      floor,
                                      guard,
                                      semitone,
                                      "run_output_adapter_basic_triads_3v_coverage_cleanup_pass",
                                      integrity,
                                      "run_output_adapter_basic_triads_final_machine_clear_rescue_pass",
                                      satb,
                                      guard,
                                      integrity,
                                      satb,
                                      scale,
                                      truth,
                                      floor,
                                      guard,
                                      order,
                                      order,
                                      order,
                                      scale,
                                      overflow,
                                      integrity,
                                      "run_output_adapter_full_chords_blocked_third_soften_pass",
                                      "analyze_satb_machine_clear",
                                      gate,
                                      both_rescue,
                                      tenor,
                                      "analyze_melody_clarity",
                                      "analyze_satb_machine_clear",
                                      "analyze_voice_leading_machine_clear",
                                      "run_output_adapter_four_part_satb_held_run_flattener_pass"}));

  // A smooth-pop pair above: no placement guard after the floor guard, and the
  // pair export check with no note above 84 re-runs the pair-above cleanup.
  const auto smooth = late_phase(args_for("smooth-pop-chords", "above", 2));
  // In place of the second placement guard, the hotspot smoother runs after the floor guard and
  // alternates with the ordering. The pair-above cleanup stands on both sides of the export check,
  // the second time as the re-run that the check calls for.
  const std::vector<std::string> head = {seq,      guard,    semitone, scale,    truth,
                                         smoother, floor,    smoother, order,    smoother,
                                         order,    pair,     "run_output_adapter_smooth_pop_pair_above_transition_finalization_passes",
                                         "smooth_pop_pair_export_check", pair};
  ASSERT_GE(smooth.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(smooth.begin(), smooth.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  // Only the head and the last eight names are fixed; what runs between them is left open. The
  // size check above also covers this subtraction, as the head is longer than eight.
  EXPECT_EQ(std::vector<std::string>(smooth.end() - 8, smooth.end()),
            (std::vector<std::string>{order, order, order, scale, overflow, gate, both_rescue, tenor}));
}

// The dispatcher's own gates in the late phase, counted over the whole run.
TEST(OutputAdapterTest, LatePhaseGateEdgeCases) {
  // Each row gives one fixture and how often one pass is expected in the whole trace. Passes that
  // also belong to the early list or the family chain start from a base of one, so a count of 1
  // for them means that the late phase did not repeat them.
  struct Case {
    const char* preset;
    const char* placement;
    std::size_t voices;
    std::optional<double> above;
    std::vector<double> melody;  // empty: the default melody
    const char* pass;
    long count;
  };
  const char* quartal_pair = "apply_quartal_2v_both_final_pass_cleanup";
  const char* quartal_below = "apply_output_adapter_quartal_2v_below_final_cleanup";
  const char* overflow = "run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass";
  const char* both3 = "run_output_adapter_smooth_pop_3v_both_cleanup_passes";
  const char* soft3 = "run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes";
  const char* polish = "run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes";
  // The family chain always reports this lock once. The count of 4 for sixths on both sides
  // therefore means three late calls, and the count of 1 for thirds means none.
  const char* lock = "run_output_adapter_strict_interval_identity_lock_pass";
  const char* validate = "validate_interval_family_final_export";
  const char* satb = "run_output_adapter_four_part_satb_integrity_pass";
  const char* rescue = "run_output_adapter_basic_triads_final_machine_clear_rescue_pass";
  // One of the counted guards belongs to the early passes. A total of 3 is thus two guards later
  // on, and the total of 2 for smooth pop above is one.
  const char* guard = "run_output_adapter_placement_guard_passes";
  const std::vector<Case> cases = {
      // The pair re-run needs one voice above and one below.
      {"quartal-voicings", "both", 2, {}, {}, quartal_pair, 1},
      {"quartal-voicings", "both", 2, 1.0, {}, quartal_pair, 1},
      {"quartal-voicings", "both", 2, 2.0, {}, quartal_pair, 0},
      {"quartal-voicings", "both", 2, 0.0, {}, quartal_pair, 0},
      // The below re-run needs the lowest melody pitch at 88 or more (plus the family row).
      {"quartal-voicings", "below", 2, {}, {88, 90, 92, 89}, quartal_below, 2},
      {"quartal-voicings", "below", 2, {}, {87.5, 90, 92, 89}, quartal_below, 1},
      // The overflow cleanup re-run is skipped for a melody above 92 (plus the family row).
      {"close-harmony", "above", 3, {}, {80, 92, 85, 84}, overflow, 2},
      {"close-harmony", "above", 3, {}, {80, 92.5, 85, 84}, overflow, 1},
      // Three smooth-pop voices placed both: two above take the above block, one the both block.
      {"smooth-pop-chords", "both", 3, 2.0, {}, soft3, 2},
      {"smooth-pop-chords", "both", 3, 2.0, {}, both3, 1},
      {"smooth-pop-chords", "both", 3, 2.0, {}, polish, 1},
      {"smooth-pop-chords", "both", 3, 1.0, {}, soft3, 1},
      {"smooth-pop-chords", "both", 3, 1.0, {}, both3, 2},
      {"smooth-pop-chords", "both", 3, {}, {}, polish, 2},
      // Sixths both: the lock runs and its follow-ups, thirds both validate without the lock.
      {"simple-harmony-6ths", "both", 2, {}, {}, lock, 4},
      {"simple-harmony-6ths", "both", 2, {}, {}, validate, 3},
      {"simple-harmony-3rds", "both", 2, {}, {}, lock, 1},
      {"simple-harmony-3rds", "both", 2, {}, {}, validate, 2},
      // Four parts: integrity twice, the plain preset's rescue not.
      {"four-part-satb", "below", 3, {}, {}, satb, 2},
      {"four-part-satb", "below", 3, {}, {}, rescue, 1},
      {"basic-triads", "below", 3, {}, {}, rescue, 2},
      {"basic-triads", "below", 3, {}, {}, satb, 0},
      // Smooth pop above skips the late placement guard.
      {"smooth-pop-chords", "above", 2, {}, {}, guard, 2},
      {"smooth-pop-chords", "below", 3, {}, {}, guard, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + c.placement + " " + std::to_string(c.voices) + " " + c.pass);
    auto a = args_for(c.preset, c.placement, c.voices);
    a.aboveVoiceCount = c.above;
    // Overwrites pitches only and keeps the start times. A row without a melody list leaves the
    // default pitches, and a list longer than the four fixture notes would throw at the
    // bounds-checked access.
    for (std::size_t i = 0; i < c.melody.size(); ++i) a.melodyNotes->at(i).pitch = c.melody[i];
    const auto names = traced(a);
    EXPECT_EQ(std::count(names.begin(), names.end(), c.pass), c.count);
  }
}

// The dispatcher's own gates in the second half of the late phase, counted
// between the family chain and the closing phase.
TEST(OutputAdapterTest, LateSecondHalfGateEdgeCases) {
  // These rows vary one condition at a time against a row where the pass runs, for instance the
  // joint voicing with all its inputs and then without the tonic, the scale or the chord states.
  // When a gate changes, the failing row names the input concerned.
  struct Case {
    const char* preset;
    const char* placement;
    std::size_t voices;
    std::optional<double> above;
    // A null pointer leaves the role unset, which differs from giving a role that is not
    // recognised. The spelling counts: "bass" with three voices above runs the export flags,
    // "Bass" does not.
    const char* role;
    const char* change;  // "", "no tonic", "no scale", "no chord states", "empty melody", "empty scale"
    const char* pass;
    long count;
  };
  const char* joint = "run_joint_voicing_stage";
  const char* harsh = "smooth_pop_above_machine_clear_harshness_issues";
  const char* cliff = "run_basic_triads_3v_above_cliff_replay";
  const char* sixths = "rescue_sixths_2v_below_low_melody";
  const char* out_of_range = "run_basic_triads_1v_below_out_of_range_rescue";
  const char* quartal_mc = "run_output_adapter_quartal_2v_below_machine_clear";
  const char* guard = "run_output_adapter_close_harmony_3v_above_ordering_guard_pass";
  const char* flags = "satb_export_global_machine_clear_flags";
  const char* clarity = "resolve_melody_clarity_export_authority";
  const char* validate = "validate_interval_family_final_export";
  // This pass is also a row of the family chain. The expected 5 does not include that call,
  // because the counts of this test begin after the chain's last row.
  const char* below_final = "run_output_adapter_smooth_pop_3v_below_finalization_passes";
  const std::vector<Case> cases = {
      // Joint voicing needs chord states, chord classes, a scale and a tonic.
      {"counterpoint", "above", 2, {}, nullptr, "", joint, 1},
      {"counterpoint", "above", 2, {}, nullptr, "no tonic", joint, 0},
      {"counterpoint", "above", 2, {}, nullptr, "no scale", joint, 0},
      {"counterpoint", "above", 2, {}, nullptr, "no chord states", joint, 0},
      {"counterpoint", "below", 2, {}, nullptr, "", joint, 0},
      // The harshness analysis before each inline repair.
      {"quartal-voicings", "both", 2, {}, nullptr, "", harsh, 1},
      {"quartal-voicings", "below", 2, {}, nullptr, "", harsh, 0},
      {"quartal-voicings", "below", 2, {}, nullptr, "", quartal_mc, 1},
      {"quartal-voicings", "below", 2, {}, nullptr, "empty melody", quartal_mc, 0},
      {"smooth-pop-chords", "above", 3, {}, nullptr, "", harsh, 1},
      {"smooth-pop-chords", "above", 3, {}, nullptr, "empty melody", harsh, 0},
      // The cliff replay takes the stack preset and two or more voices above.
      {"basic-triads", "both", 3, 2.0, nullptr, "", cliff, 1},
      {"four-part-satb", "both", 3, 2.0, nullptr, "", cliff, 1},
      {"basic-triads", "both", 3, 1.0, nullptr, "", cliff, 0},
      {"basic-triads", "above", 3, {}, nullptr, "", cliff, 0},
      // The three-voice both export test: flags and the clarity envelope once.
      {"basic-triads", "both", 3, {}, nullptr, "", flags, 1},
      {"basic-triads", "both", 3, {}, nullptr, "", clarity, 1},
      {"four-part-satb", "both", 3, 1.0, nullptr, "", clarity, 1},
      {"basic-triads", "both", 3, 2.0, nullptr, "", clarity, 0},
      // The sixths rescue needs a non-empty scale and chord classes; an empty melody still counts.
      {"simple-harmony-6ths", "below", 2, {}, nullptr, "", sixths, 1},
      {"simple-harmony-6ths", "below", 2, {}, nullptr, "empty scale", sixths, 0},
      {"simple-harmony-6ths", "below", 2, {}, nullptr, "no chord states", sixths, 0},
      {"simple-harmony-6ths", "both", 2, {}, nullptr, "", sixths, 0},
      // The one-voice below rescue takes the plain preset only.
      {"basic-triads", "below", 1, {}, nullptr, "", out_of_range, 1},
      {"four-part-satb", "below", 1, {}, nullptr, "", out_of_range, 0},
      {"close-harmony", "above", 3, {}, nullptr, "", guard, 1},
      {"close-harmony", "above", 2, {}, nullptr, "", guard, 0},
      // Four parts: the export flags for a soprano melody over voices below and
      // for a bass melody under three voices above, nowhere else.
      {"four-part-satb", "below", 3, {}, "soprano", "", flags, 1},
      {"four-part-satb", "below", 3, {}, "bass", "", flags, 0},
      {"four-part-satb", "above", 3, {}, "bass", "", flags, 1},
      {"four-part-satb", "above", 3, {}, "Bass", "", flags, 0},
      // Power chords below: the validation before the reopen, the reopen's own,
      // and the one after the first-half lock.
      {"simple-harmony-octaves-fifths", "below", 2, {}, nullptr, "", validate, 3},
      // Smooth pop below: three finalizations in the first half, two in the second.
      {"smooth-pop-chords", "below", 3, {}, nullptr, "", below_final, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + c.placement + " " + std::to_string(c.voices) + " " + c.change + " " +
                 c.pass);
    auto a = args_for(c.preset, c.placement, c.voices);
    a.aboveVoiceCount = c.above;
    // Tested for null first, since building a string from a null pointer is undefined.
    if (c.role != nullptr) a.resolvedFourPartRole = c.role;
    // Copied into a string so that the comparisons below look at the text; comparing the two
    // character pointers would look at addresses.
    const std::string change = c.change;
    // The "no" changes make a field absent, while the "empty" ones keep it present with nothing in
    // it. The adapter may treat the two differently: the sixths rescue is refused for an empty
    // scale even though the scale is present.
    if (change == "no tonic") a.tonic.reset();
    if (change == "no scale") a.scalePitchClasses.reset();
    if (change == "empty scale") a.scalePitchClasses->clear();
    // Clearing the chord states also removes the chord classes that are derived from them, so a
    // single change tests both conditions of the gates that need them.
    if (change == "no chord states") a.tier3Output.chordStates.clear();
    if (change == "empty melody") a.melodyNotes->clear();
    // The window after the family chain keeps early and chain calls out of the counts, unlike the
    // previous test, which counts over the whole trace.
    const auto names = late_phase(a);
    EXPECT_EQ(std::count(names.begin(), names.end(), c.pass), c.count);
  }
}

// The closing phase of each fixture: the family rescues before the augmented
// soften, then the generic closing passes with their preset-gated steps.
TEST(OutputAdapterTest, ClosingPhaseRunsItsGatedStepsInOrder) {
  const std::string soften = "run_output_adapter_augmented_vertical_soften_pass";
  const std::string continuity = "run_output_adapter_below_register_continuity_pass";
  const std::string deshadow = "run_basic_triads_bass_deshadow_pass";
  const std::string closeness = "run_output_adapter_closeness_register_shift_pass";
  const std::string parallel = "run_parallel_perfect_repair_pass";
  const std::string common = "run_smooth_pop_common_tone_retention_pass";
  const std::string compaction = "run_voicing_compaction_pass";
  const std::string revoice = "run_close_harmony_chord_revoice_pass";
  const std::string close_compaction = "run_close_harmony_compaction_pass";
  const std::string normalize = "normalize_chord_voice_register_order";
  const std::string harshness = "run_basic_triads_2v_below_harshness_rescue";
  const std::string scale_lock = "run_output_adapter_power_chords_diatonic_scale_lock_rescue";
  const std::vector<std::string> gospel = {"run_gospel_extension_color_pass", "run_gospel_sub_bass_floor_pass",
                                           "run_gospel_above_honor_pass", "run_gospel_low_cluster_spread_pass"};
  // The first list is what must stand directly before the augmented soften, the second is
  // everything from the soften to the end of the trace.
  struct Case {
    const char* preset;
    const char* placement;
    std::size_t voices;
    bool melody;
    std::vector<std::string> before;  // what runs right before the augmented soften
    std::vector<std::string> closing;
  };
  // The steps shared by all fixtures. The parallel-perfect repair appears twice, before the
  // compaction and again at the end, after the passes that may have moved notes in between.
  const std::vector<std::string> plain = {soften, continuity, closeness, parallel, compaction,
                                          revoice, close_compaction, parallel};
  // The other lists are built from the plain one by insertion, so the offsets depend on the order
  // in which the lists are built. Changing a step in the plain list shifts them all.
  auto with_normalize = plain;
  with_normalize.push_back(normalize);
  auto with_common = with_normalize;
  // Offset 4 is right after the first parallel-perfect repair (index 3) and before the compaction.
  with_common.insert(with_common.begin() + 4, common);
  auto with_deshadow = with_normalize;
  // Offset 2 puts the de-shadow between the register continuity pass and the closeness shift.
  with_deshadow.insert(with_deshadow.begin() + 2, deshadow);
  auto with_gospel = with_deshadow;
  // The offset is 5 here and not 4, because this list already holds the de-shadow at index 2,
  // which moves the first parallel-perfect repair from index 3 to 4. The four gospel passes go in
  // after that repair as one block and keep their order.
  with_gospel.insert(with_gospel.begin() + 5, gospel.begin(), gospel.end());
  const std::vector<Case> cases = {
      {"smooth-pop-chords", "below", 3, true, {}, with_common},
      {"smooth-pop-chords", "above", 2, true, {}, with_common},
      {"gospel-voicings", "both", 3, true, {}, with_gospel},
      {"basic-triads", "both", 3, true, {}, with_deshadow},
      // Four parts take the harshness rescue through the stack preset, never the de-shadow.
      {"four-part-satb", "both", 3, true, {}, with_normalize},
      {"four-part-satb", "below", 2, true, {harshness}, with_normalize},
      {"basic-triads", "below", 2, true, {harshness}, with_normalize},
      {"basic-triads", "below", 2, false, {}, with_normalize},
      {"simple-harmony-octaves-fifths", "below", 2, true, {scale_lock}, plain},
      {"quartal-voicings", "both", 2, true, {}, plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + c.placement + " " + std::to_string(c.voices) +
                 (c.melody ? "" : " no melody"));
    auto a = args_for(c.preset, c.placement, c.voices);
    // Leaves the melody present but empty. For two basic-triads voices below, this alone switches
    // the harshness rescue off.
    if (!c.melody) a.melodyNotes->clear();
    const auto names = traced(a);
    const auto at = std::find(names.begin(), names.end(), soften);
    // Has to stop the test here: the code below reads from this iterator and steps one back from
    // it.
    ASSERT_NE(at, names.end());
    // Compares up to the very end of the trace, so a pass added after the last expected one fails
    // as well.
    EXPECT_EQ(std::vector<std::string>(at, names.end()), c.closing);
    // The comparison on the right gives a bool that counts as 1 or 0. The rescue must therefore
    // run exactly once in the rows that list it and not at all in the others.
    EXPECT_EQ(std::count(names.begin(), names.end(), harshness), c.before == std::vector<std::string>{harshness});
    EXPECT_EQ(std::count(names.begin(), names.end(), scale_lock), c.before == std::vector<std::string>{scale_lock});
    if (!c.before.empty()) {
      // Being called once is not enough: the rescue must also be the direct predecessor of the
      // soften.
      EXPECT_EQ(*(at - 1), c.before.back());
    }
  }
}

// The counter-melody composer gives nothing yet: voice 0 keeps its notes.
TEST(OutputAdapterTest, EmptyCounterMelodyLeavesVoiceZero) {
  const auto a = args_for("counterpoint", "below", 1);
  const auto names = traced(a);
  // Shows that the composer is really asked, so the unchanged note count below comes from its
  // empty answer and not from a skipped step.
  EXPECT_EQ(std::count(names.begin(), names.end(), "compose_counter_melody"), 1);
  const auto out = adapt_oracle_output(a);
  ASSERT_EQ(out.voices.size(), 1u);
  EXPECT_EQ(out.voices[0].id, "harmony-1");
  EXPECT_EQ(out.voices[0].notes.size(), 4u);
}

TEST(OutputAdapterTest, MelodyLookupModeIsRestoredAlsoWhenAPassThrows) {
  // Sets a mode other than the one requested, so that restoring the caller's mode can be told
  // apart from leaving the request's mode in place.
  const tune_lookup::Scope outer(1);
  auto a = args_for("basic-triads", "below", 2);
  a.melodyLookupMode = 2;
  std::uint8_t seen = 0;
  const PassObserver observer = [&](std::string_view name) {
    // Read before the throw, so the value also covers the pass that throws. Later passes do not
    // run, which leaves the mode of the throwing pass as the last one seen.
    seen = tune_lookup::mode();
    if (name == "run_output_adapter_voice_ordering_passes") throw std::runtime_error("boom");
  };
  {
    // The inner block removes the observer before the final checks, and it keeps the throwing
    // callback from outliving its test.
    const PassTraceScope scope(observer);
    std::vector<double> refused;
    EXPECT_THROW(adapt_oracle_output_inner(a, refused), std::runtime_error);
  }
  // First the request's mode was in force during the passes, then the outer one is back after the
  // exception has left the adapter. Without the first check, an adapter that ignored the requested
  // mode would pass too.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(tune_lookup::mode(), 1);
}

// A pass of the late phase that throws leaves the melody-lookup mode restored too.
TEST(OutputAdapterTest, ThrowInLatePhaseRestoresMelodyLookupMode) {
  const tune_lookup::Scope outer(1);
  auto a = args_for("counterpoint", "below", 1);
  a.melodyLookupMode = 2;
  // This observer throws from a later point than the one above and goes through the outer entry
  // function, so the mode must come back through the full depth of calls.
  const PassObserver observer = [&](std::string_view name) {
    if (name == "compose_counter_melody") throw std::runtime_error("late");
  };
  {
    const PassTraceScope scope(observer);
    EXPECT_THROW(adapt_oracle_output(a), std::runtime_error);
  }
  EXPECT_EQ(tune_lookup::mode(), 1);
}

TEST(OutputAdapterTest, SatbRoleIndex) {
  EXPECT_EQ(resolve_satb_role("soprano"), 0u);
  EXPECT_EQ(resolve_satb_role("alto"), 1u);
  EXPECT_EQ(resolve_satb_role("tenor"), 2u);
  EXPECT_EQ(resolve_satb_role("bass"), 3u);
  // The match is case-sensitive. A name that is not recognised and an absent role both fall back
  // to index 1, the same value as "alto", so the result alone does not tell whether a role was
  // given.
  EXPECT_EQ(resolve_satb_role("Bass"), 1u);
  EXPECT_EQ(resolve_satb_role(std::nullopt), 1u);
}

TEST(OutputAdapterTest, PositionalReaderErrorsAndAbsentFields) {
  // Dereferences the parse result without a check, so it is meant for well-formed JSON text only.
  const auto parse = [](const char* text) { return *tsr::json::parse_normalized(text); };
  const auto object = adapt_oracle_output_args_from_positional(parse("{\"a\":1}"));
  ASSERT_FALSE(object);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the message, which describes the value received, is left open.
  EXPECT_EQ(object.error().rfind("adaptOracleOutput: expected positional args array, got ", 0), 0u);
  EXPECT_EQ(adapt_oracle_output_args_from_positional(parse("[]")).error(),
            "adaptOracleOutput: missing tier3Output (arg 0)");
  // A null in the first place is reported just like a missing argument.
  EXPECT_EQ(adapt_oracle_output_args_from_positional(parse("[null]")).error(),
            "adaptOracleOutput: missing tier3Output (arg 0)");
  const std::string t3 = tsr::json::to_json_text(tier3(1, 1));
  // Arguments after the third are left out and the read still succeeds. The null in second place
  // is a legal way to skip the melody and gives an absent field.
  const auto ok = adapt_oracle_output_args_from_positional(parse(("[" + t3 + ",null,\"above\"]").c_str()));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->melodyNotes);
  EXPECT_EQ(ok->placement, "above");
  // A number where the placement text belongs is an error, not an absent field, and the message
  // names the argument so that the caller can find it in the positional list.
  const auto bad = adapt_oracle_output_args_from_positional(parse(("[" + t3 + ",null,3]").c_str()));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("adaptOracleOutput arg `placement`: ", 0), 0u);
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter
