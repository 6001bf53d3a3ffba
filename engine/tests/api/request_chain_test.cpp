/*
 * Tests the chain that runs a generate request after planning: the small value helpers, the gates
 * that decide which passes run, and the whole call through plan_generate_today_with. The gate
 * tests build an input, pass it to chain_gates with a voice count, a flag for position following
 * and a set of switches, and then change one condition at a time. The whole-request tests compare
 * complete results, check that the surrounding register and bass scopes come back after success
 * and failure, and watch the reported stages.
 */
#include "api/request_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_crowding_relief.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "request/progress.hpp"
#include "request/register_policy.hpp"
#include "support/api_requests.hpp"

namespace api = harmony_core::api;
namespace rc = harmony_core::api::request_chain;
namespace crowding = harmony_core::engine::output_adapter_crowding_relief;
using api_requests::four_notes;
using api_requests::note;
using api_requests::request;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::output_adapter_types::OracleOutputHashed;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

api::PhraseBoundary boundary(double index, std::string type) { return {index, 0, std::move(type)}; }

// Notes start at 0, 1, 2 and so on, so a note's index equals its start time in the tests that use
// this.
OutputHarmonyVoice voice(std::vector<double> pitches) {
  OutputHarmonyVoice v;
  double t = 0;
  for (const double p : pitches) v.notes.push_back(note(p, t++));
  return v;
}

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const Note& n : v.notes) out.push_back(n.pitch);
  return out;
}

// Only three switches are set by name. The tests expect passes such as contour_revoice and
// keyboard_clamp to run with this value too, so they rely on those switches being on by default.
rc::ChainSwitches all_on() {
  rc::ChainSwitches s;
  s.peak_yield = true;
  s.closeness_fix_ab = true;
  s.applied_dominants = true;
  return s;
}

OracleInput input(std::string preset, double voices, std::optional<std::string> placement,
                  std::vector<Note> melody = four_notes()) {
  return request(std::move(preset), voices, std::move(melody), std::move(placement)).input;
}

}  // namespace

TEST(RequestChainValues, StrongPhraseStartsAreTheFirstNoteAndStrongBoundariesOnce) {
  // The first note starts at 0.5 and not at 0, so a result taken from note 0 can be told apart
  // from a plain time of zero. Boundary 4 is listed twice and its start time 4 must appear once.
  const std::vector<Note> melody = {note(60, 0.5), note(62, 1), note(64, 2), note(65, 3), note(67, 4)};
  EXPECT_EQ(rc::strong_phrase_start_times(
                melody, {boundary(4, "strong"), boundary(2, "weak"), boundary(4, "strong")}),
            (std::vector<double>{0.5, 4}));
  // Truncated, negative and NaN indices count as note 0; indices past the end are skipped; types match exactly.
  EXPECT_EQ(rc::strong_phrase_start_times(melody, {boundary(2.9, "strong"), boundary(-3, "strong"),
                                                    boundary(kNaN, "strong"), boundary(5, "strong"),
                                                    boundary(3, "Strong")}),
            (std::vector<double>{0.5, 2}));
  // Without notes there is no start time to read, and the answer is still one entry, time 0.
  EXPECT_EQ(rc::strong_phrase_start_times({}, {boundary(0, "strong")}), (std::vector<double>{0}));
}

TEST(RequestChainValues, PhraseBoundaryIndicesKeepWholeIndicesInsideTheMelody) {
  // Stricter than the start times above: 1.5, -1 and NaN are dropped here, not mapped to a note.
  // Index 4 falls outside a melody of four notes. Weak boundaries count as well, and the input
  // order stays, so 3 comes before 0.
  EXPECT_EQ(rc::phrase_boundary_indices({boundary(3, "strong"), boundary(1.5, "weak"), boundary(-1, "weak"),
                                         boundary(4, "weak"), boundary(kNaN, "weak"), boundary(0, "weak")},
                                        4),
            (std::vector<std::size_t>{3, 0}));
}

TEST(RequestChainValues, RegisterLookupAndParallelModesFollowTheLanes) {
  OracleInput in;
  // The settings are switched on one after another on the same input, which shows their
  // precedence: song-wide (1) beats every-note (2), which beats the plain lift (3), with 0 for
  // none.
  EXPECT_EQ(rc::register_policy_mode(in), 0);
  in.register_lift = true;
  EXPECT_EQ(rc::register_policy_mode(in), 3);
  in.register_lift_skip_single = true;
  in.voiceCount = 1;
  EXPECT_EQ(rc::register_policy_mode(in), 0);  // a single voice skips the lift
  in.voiceCount = 2;
  EXPECT_EQ(rc::register_policy_mode(in), 3);
  in.register_lift_every_note = true;
  EXPECT_EQ(rc::register_policy_mode(in), 2);
  in.register_lift_song_wide = true;
  EXPECT_EQ(rc::register_policy_mode(in), 1);
  in.register_lift_song_wide = false;  // set but off reads as off
  EXPECT_EQ(rc::register_policy_mode(in), 2);

  OracleInput look;
  EXPECT_EQ(rc::melody_lookup_mode(look), 0);
  look.melody_lookup_by_time = true;
  EXPECT_EQ(rc::melody_lookup_mode(look), 1);
  // The by-time setting is still on here, so the wider one has to win.
  look.melody_lookup_by_time_everywhere = true;
  EXPECT_EQ(rc::melody_lookup_mode(look), 2);

  struct Case {
    std::optional<bool> side, both, for_stage;
    bool stage_run;
    int mode;
  };
  // Without the side lane the mode is 0, whatever else is set. With it, mode 2 also needs both
  // sides on and either the stage setting on or the stage running: both on, setting unset, stage
  // running gives 2, while the same with the stage idle gives 1.
  const Case cases[] = {
      {{}, true, true, true, 0},          {false, true, true, true, 0},     {true, {}, true, true, 1},
      {true, false, true, true, 1},       {true, true, true, false, 2},     {true, true, {}, true, 2},
      {true, true, false, false, 1},      {true, true, {}, false, 1},
  };
  for (const Case& c : cases) {
    OracleInput p;
    p.parallel_side_lane = c.side;
    p.parallel_both_sides = c.both;
    p.parallel_side_for_stage = c.for_stage;
    // The stage is present in every case, so the rows vary only its run flag.
    p.vl_stage = harmony_core::engine::voice_leading_stage::VlStage{};
    p.vl_stage->run = c.stage_run;
    EXPECT_EQ(rc::parallel_repair_mode(p), c.mode);
  }
}

TEST(RequestChainValues, AdapterGetsNormalSpreadWhileTheRebuildAppliesIt) {
  // The last argument says whether the spacing rebuild runs. The two presets that can be rebuilt
  // then hand "normal" to the adapter, which keeps the spread from being applied twice;
  // close-harmony has no rebuild and keeps its own level.
  EXPECT_EQ(rc::adapter_spread_level("smooth-pop-chords", "compact", true), "normal");
  EXPECT_EQ(rc::adapter_spread_level("basic-triads", "open", true), "normal");
  EXPECT_EQ(rc::adapter_spread_level("smooth-pop-chords", "compact", false), "compact");
  EXPECT_EQ(rc::adapter_spread_level("close-harmony", "open", true), "open");
}

TEST(RequestChainGates, BasicTriadsBothThreeVoicesRunsItsFamily) {
  auto in = input("basic-triads", 3, "both");
  in.vl1_voicing = harmony_core::engine::vl1_voicing::Vl1Voicing{};
  // One voicing phase plus the part order: the first opens the voicing pass, the second replaces
  // the line-order restore.
  in.vl1_voicing->six_four = true;
  in.vl1_voicing->part_order = true;
  in.advancedShaping.emplace();
  // A spread of 0.2 is what opens the spacing rebuild for this input.
  in.advancedShaping->shared.spread = 0.2;
  const rc::ChainGates g = rc::chain_gates(in, 3, false, all_on());
  EXPECT_TRUE(g.contour_revoice);
  EXPECT_TRUE(g.crowding_relief);
  EXPECT_TRUE(g.chord_tone_coverage);
  EXPECT_TRUE(g.structural_bass);
  EXPECT_TRUE(g.peak_yield);
  EXPECT_TRUE(g.vl1_voicing);
  EXPECT_TRUE(g.hp7a_spacing);
  EXPECT_EQ(g.hp7a_voice_count, 3);
  EXPECT_TRUE(g.lil_respread);
  EXPECT_TRUE(g.vl1_part_order);
  EXPECT_TRUE(g.spacing_rebuild);
  EXPECT_FALSE(g.restore_line_order);  // the part order takes its place
  EXPECT_TRUE(g.keyboard_clamp);

  // Fewer voices, no melody, other switches.
  const rc::ChainGates one = rc::chain_gates(in, 1, false, all_on());
  EXPECT_FALSE(one.contour_revoice);
  EXPECT_FALSE(one.crowding_relief);
  EXPECT_TRUE(one.chord_tone_coverage);
  EXPECT_TRUE(one.structural_bass);
  auto silent = in;
  silent.melodyNotes.clear();
  const rc::ChainGates none = rc::chain_gates(silent, 3, false, all_on());
  // These passes work against the melody and must all close when it has no notes; joining them
  // with "or" makes one open gate enough to fail.
  EXPECT_FALSE(none.contour_revoice || none.chord_tone_coverage || none.structural_bass || none.peak_yield ||
               none.lil_respread);
  auto off = all_on();
  // The input stays the one that opened all of these gates above, so only the switches can close
  // them now.
  off.contour_revoice = off.crowding_relief = off.chord_tone_coverage = off.structural_bass = false;
  off.peak_yield = off.lil_respread = off.hp7a_spacing = false;
  const rc::ChainGates switched = rc::chain_gates(in, 3, false, off);
  EXPECT_FALSE(switched.contour_revoice || switched.crowding_relief || switched.chord_tone_coverage ||
               switched.structural_bass || switched.peak_yield || switched.lil_respread || switched.hp7a_spacing);
}

TEST(RequestChainGates, FullChordTripleNeedsExactPresetPlacementAndThreeVoices) {
  // Takes its input by value and returns the changed copy, so each near miss below has both phases
  // on and can fail only through its preset, placement or voice count.
  const auto vl1_on = [](OracleInput in) {
    in.vl1_voicing = harmony_core::engine::vl1_voicing::Vl1Voicing{};
    in.vl1_voicing->third_guard = true;
    in.vl1_voicing->part_order = true;
    return in;
  };
  // Four near misses of the triple: a count a hair above 3, a capitalised placement, no placement
  // and another preset. None is rounded or matched loosely.
  for (const OracleInput& in : {vl1_on(input("basic-triads", 3.0000001, "both")),
                                vl1_on(input("basic-triads", 3, "Both")), vl1_on(input("basic-triads", 3, {})),
                                vl1_on(input("four-part-satb", 3, "both"))}) {
    const rc::ChainGates g = rc::chain_gates(in, 3, false, all_on());
    EXPECT_FALSE(g.vl1_voicing || g.hp7a_spacing || g.vl1_part_order) << in.preset;
    // Although the part order is requested, it does not run outside the triple, so the line-order
    // restore has to stay on; otherwise neither would put the lines in order.
    EXPECT_TRUE(g.restore_line_order) << in.preset;
  }
}

TEST(RequestChainGates, Hp7aLaneDecidesOverTheSwitchAndFixesThreeVoices) {
  auto in = input("basic-triads", 3, "both");
  auto off = all_on();
  off.hp7a_spacing = false;
  // The lane has three states. Unset, as here, it leaves the decision to the switch; true opens
  // the gate with the switch off; false closes it with the switch on.
  EXPECT_FALSE(rc::chain_gates(in, 3, false, off).hp7a_spacing);
  in.hp7a_spacing_lane = true;
  const rc::ChainGates g = rc::chain_gates(in, 3, false, off);
  EXPECT_TRUE(g.hp7a_spacing);
  EXPECT_EQ(g.hp7a_voice_count, 3);
  in.hp7a_spacing_lane = false;
  EXPECT_FALSE(rc::chain_gates(in, 3, false, all_on()).hp7a_spacing);
}

TEST(RequestChainGates, SpacingRebuildNeedsALiveSpreadPresetACompactOrOpenSpreadAndNoPositionFollowing) {
  // An empty spread leaves the whole shaping block absent, so the case without any setting is
  // covered as well as the one with a normal value.
  const auto with_spread = [](std::string preset, std::optional<double> spread) {
    auto in = input(std::move(preset), 3, "above");
    if (spread) {
      in.advancedShaping.emplace();
      in.advancedShaping->shared.spread = spread;
    }
    return in;
  };
  // The first two lines open the gate with 0.2 and 0.65, on either side of the normal 0.5. Each
  // later line spoils one condition: a normal spread, no spread, a preset without rebuild,
  // position following, and last the switch.
  EXPECT_TRUE(rc::chain_gates(with_spread("smooth-pop-chords", 0.2), 3, false, all_on()).spacing_rebuild);
  EXPECT_TRUE(rc::chain_gates(with_spread("basic-triads", 0.65), 3, false, all_on()).spacing_rebuild);
  EXPECT_FALSE(rc::chain_gates(with_spread("smooth-pop-chords", 0.5), 3, false, all_on()).spacing_rebuild);
  EXPECT_FALSE(rc::chain_gates(with_spread("smooth-pop-chords", {}), 3, false, all_on()).spacing_rebuild);
  EXPECT_FALSE(rc::chain_gates(with_spread("close-harmony", 0.2), 3, false, all_on()).spacing_rebuild);
  EXPECT_FALSE(rc::chain_gates(with_spread("smooth-pop-chords", 0.2), 3, true, all_on()).spacing_rebuild);
  auto off = all_on();
  off.spacing_rebuild = false;
  EXPECT_FALSE(rc::chain_gates(with_spread("smooth-pop-chords", 0.2), 3, false, off).spacing_rebuild);
}

TEST(RequestChainGates, IntervalPassesFollowPresetPlacementAndTheirSwitches) {
  struct Case {
    const char* preset;
    std::optional<std::string> placement;
    std::optional<bool> ending_home;
    bool expected;
  };
  // Thirds need the voice below and sixths need it above; the swapped placements stay closed. An
  // unset ending setting counts as off, so the pass has to be asked for.
  const Case cases[] = {
      {"simple-harmony-3rds", "below", true, true},  {"simple-harmony-3rds", "above", true, false},
      {"simple-harmony-6ths", "above", true, true},  {"simple-harmony-6ths", "below", true, false},
      {"simple-harmony-3rds", "below", false, false}, {"simple-harmony-3rds", "below", {}, false},
  };
  for (const Case& c : cases) {
    auto in = input(c.preset, 1, c.placement);
    in.intervalEndingHome = c.ending_home;
    EXPECT_EQ(rc::chain_gates(in, 1, false, all_on()).interval_ending_home, c.expected) << c.preset;
  }
  // Same input as the first row of the table, which opened the gate, so the switch alone closes it
  // here.
  auto in = input("simple-harmony-3rds", 1, "below");
  in.intervalEndingHome = true;
  auto off = all_on();
  off.interval_ending_home = false;
  EXPECT_FALSE(rc::chain_gates(in, 1, false, off).interval_ending_home);

  // This gate needs no setting in the input: the octaves-and-fifths preset and the default switch
  // are enough.
  EXPECT_TRUE(rc::chain_gates(input("simple-harmony-octaves-fifths", 1, "above"), 1, false, all_on()).raised_degree);
  EXPECT_FALSE(rc::chain_gates(input("simple-harmony-3rds", 1, "above"), 1, false, all_on()).raised_degree);

  // The low-interval respread only for basic triads with voices below.
  EXPECT_TRUE(rc::chain_gates(input("basic-triads", 2, "below"), 2, false, all_on()).lil_respread);
  // Only the placement differs from the line before. Placement "both" also opens this gate, as the
  // three-voice family test shows.
  EXPECT_FALSE(rc::chain_gates(input("basic-triads", 2, "above"), 2, false, all_on()).lil_respread);
  EXPECT_FALSE(rc::chain_gates(input("smooth-pop-chords", 2, "below"), 2, false, all_on()).lil_respread);
}

TEST(RequestChainGates, KeyboardClampAndLineOrderFollowTheirSwitches) {
  auto off = all_on();
  off.keyboard_clamp = false;
  off.line_order_restore = false;
  // This preset has no part order in play, so the line-order gate depends on its switch alone.
  const auto in = input("close-harmony", 2, "above");
  EXPECT_TRUE(rc::chain_gates(in, 2, false, all_on()).keyboard_clamp);
  EXPECT_TRUE(rc::chain_gates(in, 2, false, all_on()).restore_line_order);
  EXPECT_FALSE(rc::chain_gates(in, 2, false, off).keyboard_clamp);
  EXPECT_FALSE(rc::chain_gates(in, 2, false, off).restore_line_order);
}

TEST(RequestChainValues, SnapshotsRestoreThePitchesStartingAtTheRefusedTimes) {
  std::vector<OutputHarmonyVoice> voices = {voice({60, 62, 64}), voice({48, 50})};
  // The first time lies half a millionth past 1 and still has to match the notes that start at 1,
  // so start times are compared with a small tolerance.
  const std::vector<double> times = {1.0000005, 2};
  const auto snapshot = crowding::pitches_starting_at(voices, times);
  // Each entry names the voice, the note within it and the pitch, so a restore finds its notes by
  // position.
  EXPECT_EQ(snapshot, (std::vector<crowding::NotePitch>{{0, 1, 62}, {0, 2, 64}, {1, 1, 50}}));
  EXPECT_TRUE(crowding::pitches_starting_at(voices, {}).empty());
  // Every pitch moves up by one, so restored and untouched notes can be told apart: 60 becomes 61
  // and stays there because its time was not in the snapshot, while 62 goes to 63 and back.
  for (auto& v : voices) {
    for (auto& n : v.notes) n.pitch += 1;
  }
  voices[0].notes.pop_back();  // a note that no longer exists is skipped
  rc::restore_pitches(voices, snapshot);
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{61, 62}));
  EXPECT_EQ(pitches(voices[1]), (std::vector<double>{49, 50}));
}

TEST(RequestChainValues, FinalNoteChordReplacesTheLastEntriesOfPresentLists) {
  const harmony_core::engine::harmonic_skeleton::FinalNoteChord chord{{7, 11, 2}, "major", 7, 0};
  OracleOutputHashed out;
  out.chordPitchClassesByPosition = std::vector<std::vector<double>>{{0, 4, 7}, {0, 4, 7}};
  out.chordRoots = std::vector<double>{0, 0};
  // Present but empty: there is no last entry to replace, and the chord must not be appended.
  out.chordQualities = std::vector<std::string>{};
  rc::mirror_final_note_chord(out, chord);
  EXPECT_EQ(*out.chordPitchClassesByPosition, (std::vector<std::vector<double>>{{0, 4, 7}, {7, 11, 2}}));
  EXPECT_EQ(*out.chordRoots, (std::vector<double>{0, 7}));
  EXPECT_TRUE(out.chordQualities->empty());

  OracleOutputHashed bare;
  rc::mirror_final_note_chord(bare, chord);
  // Absent lists stay absent; the mirror only updates what the output already carries.
  EXPECT_EQ(bare, OracleOutputHashed{});
}

TEST(RequestChainValues, IntegerPitchClassesRoundHalfAwayFromZero) {
  EXPECT_EQ(rc::integer_pitch_class(14), 2);
  EXPECT_EQ(rc::integer_pitch_class(-1), 11);
  // Rounding comes before the wrap into 0 to 11: 11.5 becomes 12 and then 0, and -0.5 becomes -1
  // and then 11. NaN falls back to 0.
  EXPECT_EQ(rc::integer_pitch_class(11.5), 0);
  EXPECT_EQ(rc::integer_pitch_class(-0.5), 11);
  EXPECT_EQ(rc::integer_pitch_class(kNaN), 0);
}

TEST(RequestChain, ChordStateSinkHoldsExactlyTheTierThreeStatesAfterwards) {
  // The sink starts with a leftover entry, which must be gone afterwards: the call replaces the
  // contents and does not append to them.
  std::vector<api::ChordState> sink = {{0, "IV", {60}, 0}};
  const auto req = request("basic-triads", 2, four_notes(), "above");
  const auto r = api::plan_generate_today_with(req, &sink);
  ASSERT_TRUE(r.ok()) << r.error();
  // Plans the same request a second time, so the comparison below also relies on planning being
  // repeatable.
  const auto pipeline = api::plan_pipeline(req);
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  // Keeps the equality below from being met by two empty lists.
  EXPECT_FALSE(sink.empty());
  EXPECT_EQ(sink, pipeline.value().tier3Output.chordStates);  // the pipeline's states, whatever the sink held
}

TEST(RequestChain, PerRequestContextIsRestoredOnReturnAndOnPlanningFailure) {
  namespace policy = harmony_core::engine::register_policy;
  namespace range = harmony_core::engine::output_adapter_range_policy;
  // The surrounding context is set to values the request does not use. The scopes are kept in
  // named variables so that they stay in force for the whole test.
  const auto mode = policy::scope(2);
  const auto guards = policy::scope_guards(true, false);
  const auto bass = range::scope_four_part_bass(2);

  auto r = request("basic-triads", 2, four_notes(), "above");
  // Song-wide lift means mode 1 for this request, so reading 2 afterwards shows that the outer
  // mode was put back.
  r.input.register_lift_song_wide = true;
  r.input.register_note_context = true;
  ASSERT_TRUE(api::plan_generate_today_with(r, nullptr).ok());
  EXPECT_EQ(policy::mode(), 2);
  EXPECT_EQ(policy::guards(), 1);
  EXPECT_EQ(range::four_part_bass_part(), std::optional<std::size_t>(2));

  // Without a seed planning fails, which takes the early way out; the outer values have to be
  // restored on that path too.
  r.seed.reset();
  ASSERT_FALSE(api::plan_generate_today_with(r, nullptr).ok());
  EXPECT_EQ(policy::mode(), 2);
  EXPECT_EQ(policy::guards(), 1);
}

TEST(RequestChain, ReportsTheAdapterStageAfterPlanning) {
  std::vector<harmony_core::progress::GenerateStage> stages;
  // An empty melody takes the short route, so adapting the output is the only stage expected. The
  // request runs inside the second lambda, because the callback is in force only while
  // with_progress runs it.
  const auto r = harmony_core::progress::with_progress(
      [&](harmony_core::progress::GenerateStage s) { stages.push_back(s); },
      [] { return api::plan_generate_today_with(request("pedal-bass", 1, {}), nullptr); });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->route, "empty-melody");
  EXPECT_EQ(stages, (std::vector{harmony_core::progress::GenerateStage::AdaptingOutput}));
}

// The full-chord triple on an ordinary C-major tune: the VL1 voicing and the
// over-wide-spacing pass each leave a mark on the plain path's result.
TEST(RequestChain, FullChordTripleTuneAnswersTheVoicingAndSpacingPasses) {
  // 30 notes, steps with leaps of a third and a fourth, four held notes.
  const std::vector<double> pitches{60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 71, 69, 67,
                                    65, 64, 65, 67, 69, 71, 72, 74, 72, 71, 69, 67, 64, 62, 60};
  std::vector<Note> melody;
  double t = 0;
  for (std::size_t k = 0; k < pitches.size(); ++k) {
    // Notes 4, 11, 21 and 29, counted from 0, last two beats and the rest one. The start time
    // grows by each length, so the notes follow one another without gaps.
    const double d = k == 4 || k == 11 || k == 21 || k == 29 ? 2 : 1;
    melody.push_back(note(pitches[k], t, d));
    t += d;
  }
  // A failed run is recorded and then answered with an empty output, since a lambda that returns a
  // value cannot use ASSERT.
  const auto run = [](const api::PlanPipelineRequest& r) {
    auto out = api::plan_generate_today_with(r, nullptr);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? out.value().output : OracleOutputHashed{};
  };
  // The two variants are copies that each differ from this request in one setting, so a changed
  // result can be put down to that pass.
  auto spaced = request("basic-triads", 3, melody, "both");
  spaced.input.hp7a_spacing_lane = true;
  auto unspaced = spaced;
  unspaced.input.hp7a_spacing_lane = false;
  auto unvoiced = spaced;
  unvoiced.input.vl1_voicing = harmony_core::engine::vl1_voicing::Vl1Voicing{};  // every phase off
  const auto with_both = run(spaced);
  EXPECT_NE(with_both, run(unspaced));
  EXPECT_NE(with_both, run(unvoiced));
  // Running the same request again must give an equal result; otherwise the two differences above
  // could come from variation between runs.
  EXPECT_EQ(with_both, run(spaced));
}
