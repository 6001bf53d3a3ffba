#include "api/generation_driver.hpp"

#include <gtest/gtest.h>

#include "routes/oracle_route_policy.hpp"

#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_spacing_rebuild.hpp"
#include "request/progress.hpp"
#include "api/request_chain.hpp"
#include "request/defaults.hpp"
#include "request/work_count.hpp"
#include "stage/search.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;
namespace gd = harmony_core::api::generation_driver;
namespace progress = harmony_core::progress;
using api_requests::four_notes;
using api_requests::note;
using api_requests::request;
using gd::GenerationPath;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::engine::voice_leading_stage::VlStage;
using harmony_core::types::Note;
using Stage = progress::GenerateStage;

namespace {

OracleInput input(std::string preset, double voices, std::optional<std::string> placement) {
  return request(std::move(preset), voices, four_notes(), std::move(placement)).input;
}

OutputHarmonyVoice voice(std::vector<Note> notes) { return OutputHarmonyVoice{"harmony-1", std::move(notes)}; }

// The stages a generation reports.
std::vector<Stage> stages_of(const api::PlanPipelineRequest& r,
                             tsr::Result<api::PlanGenerateResponse> (*generate)(const api::PlanPipelineRequest&)) {
  std::vector<Stage> stages;
  const auto result = progress::with_progress([&](Stage s) { stages.push_back(s); }, [&] { return generate(r); });
  EXPECT_TRUE(result.ok()) << result.error();
  return stages;
}

tsr::Result<api::PlanGenerateResponse> generate_with_humanize_after_stage(const api::PlanPipelineRequest& r) {
  return api::plan_generate_with(r, true);
}

}  // namespace

TEST(GenerationDriver, PathFollowsTheStageSwitchesPresetAndVoiceCount) {
  const VlStage production = VlStage::production();
  VlStage no_ending = production;
  no_ending.ends_root_1v = false;
  VlStage basic_kept = production;
  basic_kept.one_voice_off = 62;  // one-voice "basic-triads" goes through the stage
  VlStage counterpoint_kept = production;
  counterpoint_kept.cm_below_off = false;
  VlStage not_running = production;
  not_running.run = false;

  struct Case {
    OracleInput request;
    VlStage stage;
    GenerationPath path;
  };
  const Case cases[] = {
      {input("basic-triads", 3, "both"), production, GenerationPath::Stage},
      {input("basic-triads", 1, "above"), production, GenerationPath::OneVoiceEnding},
      {input("basic-triads", 1.4, "above"), production, GenerationPath::OneVoiceEnding},
      {input("basic-triads", 1, "above"), no_ending, GenerationPath::SwitchedOff},
      {input("basic-triads", 1, "above"), basic_kept, GenerationPath::Stage},
      {input("close-harmony", 1, "above"), production, GenerationPath::OneVoiceEnding},
      {input("counterpoint", 1, "below"), production, GenerationPath::SwitchedOff},
      {input("counterpoint", 0.6, "above"), production, GenerationPath::SwitchedOff},
      {input("counterpoint", 1, "both"), production, GenerationPath::Stage},
      {input("counterpoint", 1, {}), production, GenerationPath::Stage},
      {input("counterpoint", 1, "below"), counterpoint_kept, GenerationPath::Stage},
      {input("counterpoint", 2, "below"), production, GenerationPath::Stage},
      {input("pedal-bass", 2, "below"), production, GenerationPath::Plain},
      {input("simple-harmony-3rds", 1, "above"), production, GenerationPath::Plain},
      {input("my-own-preset", 2, "above"), production, GenerationPath::Plain},
      {input("four-part-satb", 3, "below"), not_running, GenerationPath::Plain},
      {input("four-part-satb", 3, "below"), VlStage{}, GenerationPath::Plain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gd::generation_path(c.request, c.stage), c.path) << c.request.preset << " " << c.request.voiceCount;
  }
}

TEST(GenerationDriver, PositionFollowingNeedsALiveSpreadPresetAndAWideOrNarrowSpread) {
  const auto spread = [](std::string preset, double voices, std::optional<double> value) {
    auto in = input(std::move(preset), voices, "above");
    if (value) {
      in.advancedShaping.emplace();
      in.advancedShaping->shared.spread = value;
    }
    return in;
  };
  EXPECT_TRUE(gd::position_following_applies(spread("smooth-pop-chords", 3, 0.3), true));
  EXPECT_TRUE(gd::position_following_applies(spread("basic-triads", 2, 0.65), true));
  EXPECT_FALSE(gd::position_following_applies(spread("smooth-pop-chords", 3, 0.5), true));
  EXPECT_FALSE(gd::position_following_applies(spread("smooth-pop-chords", 3, {}), true));
  EXPECT_FALSE(gd::position_following_applies(spread("smooth-pop-chords", 3, 0.3), false));
  EXPECT_FALSE(gd::position_following_applies(spread("smooth-pop-chords", 0.9, 0.3), true));
  EXPECT_FALSE(gd::position_following_applies(spread("close-harmony", 3, 0.3), true));
}

TEST(GenerationDriver, PreparedCopyHoldsBackWhatTheStageTakesOver) {
  auto r = request("basic-triads", 3, four_notes(), "both");
  r.input.humanizeLevel = "loose";
  r.input.durationMode = "staccato";
  r.input.vl_stage = VlStage::production();
  r.input.hp7a_spacing_lane = true;

  const auto both = gd::prepared_request(r, true, true);
  EXPECT_EQ(both.input.vl1_voicing, harmony_core::engine::vl1_voicing::Vl1Voicing{});
  EXPECT_EQ(both.input.hp7a_spacing_lane, false);
  EXPECT_EQ(both.input.parallel_side_for_stage, true);
  EXPECT_EQ(both.input.vl_stage, VlStage{});
  EXPECT_EQ(both.input.humanizeLevel, "off");
  EXPECT_EQ(both.input.durationMode, "normal");

  r.input.keep_parallel_side_before_stage = true;
  const auto neither = gd::prepared_request(r, false, false);
  EXPECT_FALSE(neither.input.parallel_side_for_stage.has_value());
  EXPECT_EQ(neither.input.humanizeLevel, "loose");
  EXPECT_EQ(neither.input.durationMode, "staccato");
  EXPECT_EQ(neither.input.melodyNotes, r.input.melodyNotes);
}

TEST(GenerationDriver, PinnedPositionsKeepListOrder) {
  EXPECT_EQ(gd::pinned_positions({{"V", 4.0}, {"I", 0.0}}), (std::vector<double>{4.0, 0.0}));
  EXPECT_FALSE(gd::pinned_positions({}).has_value());
}

TEST(GenerationDriver, HopExemptRerunIsKeptOnlyWhenItLowersPerfectsAndWorsensNoLine) {
  // The melody falls 72 -> 67; a bass falling 48 -> 43 meets it in octaves.
  const std::vector<Note> melody = {note(72, 0), note(67, 1)};
  const std::vector<OutputHarmonyVoice> first = {voice({note(48, 0), note(43, 1)})};
  const std::vector<OutputHarmonyVoice> better = {voice({note(48, 0), note(45, 1)})};
  const std::vector<OutputHarmonyVoice> silent = {voice({note(48, 0)})};  // no perfects, one silent onset
  const std::vector<OutputHarmonyVoice> leaping = {voice({note(48, 0), note(33, 1)})};  // a wide leap instead
  EXPECT_TRUE(gd::keep_hop_exempt_rerun(melody, first, better));
  EXPECT_FALSE(gd::keep_hop_exempt_rerun(melody, first, first));  // a tie keeps the first
  EXPECT_FALSE(gd::keep_hop_exempt_rerun(melody, first, silent));
  EXPECT_FALSE(gd::keep_hop_exempt_rerun(melody, first, leaping));
}

TEST(GenerationDriver, ServedPresetsGoThroughTheStageAndFallBackWhenItDeclines) {
  // The stage is reached (stage 4) and declines: the plain generation follows,
  // whose earlier stages are not reported again.
  // The default route refines its voices (stage 2) before the output adapter runs.
  EXPECT_EQ(stages_of(request("basic-triads", 3, four_notes(), "both"), &api::plan_generate),
            (std::vector{Stage::PlanningConfigured, Stage::RunningRoute, Stage::Refining, Stage::AdaptingOutput,
                         Stage::VoiceLeading}));
  auto spread = request("smooth-pop-chords", 3, four_notes(), "above");
  spread.input.advancedShaping.emplace();
  spread.input.advancedShaping->shared.spread = 0.3;
  EXPECT_EQ(stages_of(spread, &api::plan_generate).back(), Stage::VoiceLeading);
  // Presets the stage does not serve, and one-voice requests it switches off, never reach it.
  for (const auto& r : {request("pedal-bass", 2, four_notes(), "below"), request("basic-triads", 1, four_notes())}) {
    std::vector<Stage> expected = {Stage::PlanningConfigured, Stage::RunningRoute, Stage::AdaptingOutput};
    // Every route but the counterpoint one reports refining (the per-voice route only for several voices).
    const auto route = harmony_core::engine::oracle_route_policy::resolve_oracle_pipeline_route(r.input);
    if (route != "counterpoint" && !(route == "per-voice-viterbi" && r.input.voiceCount <= 1))
      expected.insert(expected.begin() + 2, Stage::Refining);
    EXPECT_EQ(stages_of(r, &api::plan_generate), expected) << r.input.preset;
  }
  // Without the defaults step the request has no stage record and the process default is off.
  EXPECT_EQ(stages_of(request("basic-triads", 3, four_notes(), "both"), &generate_with_humanize_after_stage).back(),
            Stage::AdaptingOutput);
}

TEST(GenerationDriver, StageSwitchedOffGivesThePlainGenerationAndOnRevoicesOnlyPitches) {
  const auto r = request("four-part-satb", 4, four_notes(), "below");
  const auto before = r;
  auto off = r;
  off.input.vl_stage = VlStage::production();
  off.input.vl_stage->run = false;
  const auto switched_off = api::plan_generate(off);
  ASSERT_TRUE(switched_off.ok()) << switched_off.error();
  auto completed = r;
  harmony_core::engine::defaults::fill_1_1(completed.input);
  completed.input.vl_stage->run = false;
  const auto plain = api::plan_generate_today_with(completed, nullptr);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(tsr::json::to_json_text(switched_off.value()), tsr::json::to_json_text(plain.value()));

  // With the stage on the same request keeps every note's time and only
  // pitches change; a second run is byte-identical.
  const auto staged = api::plan_generate(r);
  ASSERT_TRUE(staged.ok()) << staged.error();
  const auto& a = staged->output.voices;
  const auto& b = switched_off->output.voices;
  ASSERT_EQ(a.size(), b.size());
  bool pitch_changed = false;
  for (std::size_t v = 0; v < a.size(); ++v) {
    ASSERT_EQ(a[v].notes.size(), b[v].notes.size());
    for (std::size_t i = 0; i < a[v].notes.size(); ++i) {
      EXPECT_EQ(a[v].notes[i].start, b[v].notes[i].start);
      EXPECT_EQ(a[v].notes[i].duration, b[v].notes[i].duration);
      pitch_changed = pitch_changed || a[v].notes[i].pitch != b[v].notes[i].pitch;
    }
  }
  EXPECT_TRUE(pitch_changed);
  EXPECT_EQ(tsr::json::to_json_text(staged.value()), tsr::json::to_json_text(api::plan_generate(r).value()));
  EXPECT_EQ(r, before);
}

TEST(GenerationDriver, PerThreadValuesAreBackAfterEveryGeneration) {
  namespace range = harmony_core::engine::output_adapter_range_policy;
  const auto bass = range::scope_four_part_bass(5);
  for (const auto& r : {request("four-part-satb", 4, four_notes(), "below"), request("counterpoint", 1, {}, "below"),
                        request("basic-triads", 1, four_notes())}) {
    auto spread = r;
    spread.input.advancedShaping.emplace();
    spread.input.advancedShaping->shared.spread = 0.1;
    ASSERT_TRUE(api::plan_generate(spread).ok());
    EXPECT_EQ(range::four_part_bass_part(), std::optional<std::size_t>(5));
    EXPECT_FALSE(harmony_core::engine::output_adapter_spacing_rebuild::position_follows());
    EXPECT_FALSE(harmony_core::engine::voice_leading_stage::search::fp_hop_exempt());
  }
}

TEST(GenerationDriver, ErrorsOfThePipelinePassThroughUnchanged) {
  auto unseeded = request("basic-triads", 3, four_notes(), "both");
  unseeded.seed.reset();
  const auto r = api::plan_generate(unseeded);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \u2014 pass a seed");
  const auto too_many = api::plan_generate(request("basic-triads", 7, four_notes()));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), "voiceCount must be at most 6");
}

// Two requests found by fuzzing, byte for byte (their misspelt keys
// included): a sparse melody whose last note starts at beat 99,990 under four
// voices (a grid of about 50,000 chord positions), and one note 2,246 beats
// long under five voices.
TEST(GenerationDriver, SparseAndLongRequestsAnswerWithinTheWorkBudget) {
  namespace wc = harmony_core::engine::work_count;
  const std::string sparse =
      R"({"input":{"melodyNotes":[{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":0,"duration":1},{"pitch":64,"start":1,"duration":1},{"pitch":65,"start":2,"duration":1},{"pitch":67,"start":4,"duration":2},{"pitch":64,"start":6,"duration":1},{"pitch":60,"start":99990,"duration":1}],"melodyPitches":[60,62,64,65,67,64,60],"voiceCount":4,"scalePitchClasses":[1,2,4,5,7,9,11],"tonic":0,"isMinor":false,"style":"pop","styleProfile":{"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":20,"preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null},"preset":"basic-triads","scaleLock":false,"durationMode":"normal","humanizeLeurationMode":"normal","humanizeLevel":"off","tempo":709,"skeletonMode":"mdlody-aligned"},"phrases":[],"phraseDetection":{"method":"rules","confidence":1,"modelLoaded":false},"seed":7})";
  const std::string long_note =
      R"({"input":{"melodyNotes":[{"pitch":30,"start":0,"duration":2246}],"melodyPitches":[60,62,64,65,67,64,60],"voiceCount":5,"scalePitchClasses":[5,244,5,7,9,11],"tonic":0,"isMinor":false,"style":"pop","styleProfile":{"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-40,"preferStepwise":true,"stepwiseBonus":7,"requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null},"preset":"basic-triads","scaleLock":false,"durationMode":"normal","humanizeLevel":"off","tempo":100,"skeletonMode":"melody-alignet"},"phrases":[],"phraseDetection":{"method":"rules","confidence":1,"modelLoaded":false},"seed":7})";

  const auto sparse_request = tsr::json::from_json_text<api::PlanPipelineRequest>(sparse);
  ASSERT_TRUE(sparse_request.ok()) << sparse_request.error();
  const auto refused = api::plan_generate(sparse_request.value());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the request is too large to harmonize: 49996 chord positions with 4 voices");
  // Refused before its search scored a single pair.
  EXPECT_EQ(wc::counts()[0], 0u);

  const auto long_request = tsr::json::from_json_text<api::PlanPipelineRequest>(long_note);
  ASSERT_TRUE(long_request.ok()) << long_request.error();
  const auto planned = api::plan_pipeline(long_request.value());
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned->tier3Output.chordStates.size(), 1123u);
  EXPECT_GT(wc::request_work(), 0u);
  EXPECT_LE(wc::request_work(), wc::kRequestBudget);
}

// Found by fuzzing the engine with its shipped budgets, byte for byte (its
// misspelt values included): seven notes under three voices of
// "basic-triads", the fourth 22,222,222,222,222,220 beats long. The
// voice-leading stage's song-wide marks walk only the bars that hold onsets,
// so both operations answer at once.
TEST(GenerationDriver, ANoteLongerThanAnyMelodyIsAnsweredAtOnce) {
  const std::string found =
      R"({"input":{"melodyNotes":[{"pitch":60,"start":0,"duration":1},{"pitch":72,"start":1,"duration":2},{"pitch":64,"start":2,"duration":1},{"pitch":65,"start":3,"duration":22222222222222220},{"pitch":67,"start":4,"duration":2},{"pitch":64,"start":6,"duration":2},{"pitch":60,"start":7,"duration":0}],"melodyPitches":[59,62,64,65,67,64,60],"voiceCount":3,"scalePitchClasses":[0,2,4,5,7,9,11],"tonic":0,"isMinor":false,"style":"pop","styleProfile":{"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-54,"preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null},"preset":"basic-triads","scaleLock":false,"durationMode":"no?mal","humanizeLevel":"off","tempo":100,"skeletonMode":"melody-!ligned"},"phrases":[],"phraseDetection":{"method":"rule#","confidence":1,"modelLoaded":false},"seed":7})";
  const auto request = tsr::json::from_json_text<api::PlanPipelineRequest>(found);
  ASSERT_TRUE(request.ok()) << request.error();

  const auto generated = api::plan_generate(request.value());
  ASSERT_TRUE(generated.ok()) << generated.error();
  std::vector<std::vector<double>> pitches;
  for (const OutputHarmonyVoice& v : generated->output.voices) {
    pitches.emplace_back();
    for (const Note& n : v.notes) {
      pitches.back().push_back(n.pitch);
      EXPECT_EQ(n.duration, 2) << v.id << " at " << n.start;
    }
  }
  EXPECT_EQ(pitches, (std::vector<std::vector<double>>{{55, 60, 59, 55}, {48, 55, 53, 48}, {64, 69, 62, 60}}));

  const auto report = api::plan_sonority_report(request.value());
  ASSERT_TRUE(report.ok()) << report.error();
  std::vector<std::vector<double>> heard;
  for (const auto& a : report->assessments) heard.push_back(a.harmonyPitches);
  EXPECT_EQ(heard, (std::vector<std::vector<double>>{
                       {48, 55, 64}, {48, 55, 64}, {55, 60, 69}, {55, 60, 69}, {53, 59, 62}, {48, 55, 60}, {48, 55, 60}}));
}

// The counter-melody of one voice below the melody cuts the melody's length
// into phrases of four bars when the request gives no phrase boundaries: a
// million phrases are made, the 1.4e15 of a note 2.2e16 beats long would be
// more work than a request may do and are refused before one is made.
TEST(GenerationDriver, CounterMelodyPhrasesCountAgainstTheWorkBudget) {
  namespace wc = harmony_core::engine::work_count;
  // The refused request's spent budget is what the work counters answer
  // after it: the tests after this one start from nothing.
  struct ResetAfter {
    ~ResetAfter() { wc::reset(); }
  } reset_after;
  const auto melody = [](double long_note) {
    return std::vector<Note>{note(60, 0), note(72, 1, 2), note(64, 2), note(65, 3, long_note),
                             note(67, 4, 2), note(64, 6, 2), note(60, 7, 1)};
  };
  const auto answered = api::plan_generate(request("counterpoint", 1, melody(1.6e7), "below"));
  ASSERT_TRUE(answered.ok()) << answered.error();
  ASSERT_EQ(answered->output.voices.size(), 1u);
  EXPECT_FALSE(answered->output.voices[0].notes.empty());
  EXPECT_LE(wc::request_work(), wc::kRequestBudget);

  const auto refused = api::plan_generate(request("counterpoint", 1, melody(2.2e16), "below"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), wc::too_large_text(7, 1));
}

// Seven notes whose last lies far out, under the skeletons that fill the span
// with a chord every two beats: the positions without a melody note count
// before the search (each weighs all the positions planned, as the finishing
// passes read them), so a span of 99,998 beats is refused at once where it
// ran for minutes, and a span of 2,000 beats is answered; the melody-aligned
// skeleton plans only the notes' positions and answers either.
TEST(GenerationDriver, SkeletonsThatFillALongSpanCountItsEmptyPositionsBeforeTheSearch) {
  namespace wc = harmony_core::engine::work_count;
  struct ResetAfter {
    ~ResetAfter() { wc::reset(); }
  } reset_after;
  struct Case {
    const char* preset;
    double voices;
    const char* placement;
    const char* skeleton;
    double last;
    std::optional<std::size_t> refused_positions;
  };
  const Case cases[] = {
      {"basic-triads", 2, "below", "segment", 99998, 50000},
      {"simple-harmony-6ths", 2, "below", "rhythmic", 99998, 50000},
      {"gospel-voicings", 3, "above", "rhythmic", 99998, 50000},
      {"basic-triads", 2, "below", "segment", 2000, std::nullopt},
      {"basic-triads", 2, "below", "melody-aligned", 99998, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Note> melody;
    for (int i = 0; i < 6; ++i) melody.push_back(note(60 + 2 * i, i));
    melody.push_back(note(60, c.last));
    auto r = request(c.preset, c.voices, std::move(melody), c.placement);
    r.input.skeletonMode = c.skeleton;
    const auto reply = api::plan_generate(r);
    const std::string what = std::string(c.preset) + " " + c.skeleton + " to beat " + std::to_string(c.last);
    if (c.refused_positions) {
      ASSERT_FALSE(reply.ok()) << what;
      EXPECT_EQ(reply.error(), wc::too_large_text(*c.refused_positions, c.voices)) << what;
      EXPECT_EQ(wc::counts()[0], 0u) << what << ": refused before its search scored a pair";
    } else {
      ASSERT_TRUE(reply.ok()) << what << ": " << reply.error();
      EXPECT_LE(wc::request_work(), wc::kRequestBudget) << what;
    }
  }
}

// Motivic memory weighs every pair of four-note windows of the melody: a long
// repeating line under a creative profile counts those pairs before the search
// and is refused at once where it filled memory with its repeats; a short one
// is answered and its repeats are found.
TEST(GenerationDriver, MotivicRepeatsCountTheirWindowPairsBeforeTheSearch) {
  namespace wc = harmony_core::engine::work_count;
  struct ResetAfter {
    ~ResetAfter() { wc::reset(); }
  } reset_after;
  static constexpr double kLine[] = {60, 62, 64, 65, 67, 65, 64, 62};
  const auto line_request = [](std::size_t notes, double creativity) {
    std::vector<Note> melody;
    for (std::size_t i = 0; i < notes; ++i) melody.push_back(note(kLine[i % std::size(kLine)], static_cast<double>(i)));
    auto r = request("basic-triads", 1, std::move(melody), "below");
    r.input.styleProfile.voiceLeading.creativityLevel = creativity;
    return r;
  };
  const auto refused = api::plan_generate(line_request(24000, 0.5));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), wc::too_large_text(24000, 1));
  EXPECT_EQ(wc::counts()[0], 0u) << "refused before its search scored a pair";
  // Without motivic memory the same line is answered.
  const auto plain = api::plan_generate(line_request(24000, 0.2));
  EXPECT_TRUE(plain.ok()) << plain.error();

  const auto answered = api::plan_generate(line_request(64, 0.5));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_GE(wc::request_work(), 5u * 61 * 60 / 2);
}

// A prepared run asked again is given again: the same answer, chord states,
// planning slots and counters as making it again, and no more work.
// Another prepared request, position following or no chord-state sink makes
// the run.
TEST(GenerationDriver, PreparedRunsGiveTheSameRunAgainWithoutItsWork) {
  namespace wc = harmony_core::engine::work_count;
  namespace hs = harmony_core::engine::harmonic_skeleton;
  const auto prepared = gd::prepared_request(request("four-part-satb", 3, four_notes(), "below"), false, false);
  int made = 0;
  std::vector<gd::ChordState> states;
  // The run, leaving a plan in its slot as the applied-dominant planning does.
  const auto make_of = [&](const api::PlanPipelineRequest& r) {
    return [&made, &states, r] {
      ++made;
      auto result = api::plan_generate_today_with(r, &states);
      hs::publish_applied_plan(hs::AppliedPlan{{0, "V/V"}});
      return result;
    };
  };
  const auto make = make_of(prepared);
  struct After {
    api::PlanGenerateResponse response;
    std::vector<gd::ChordState> states;
    std::optional<hs::AppliedPlan> plan;
    std::uint64_t work;
    wc::Counts counts;
  };
  const auto after = [&](const tsr::Result<api::PlanGenerateResponse>& r) {
    return After{r.value(), states, hs::applied_plan(), wc::request_work(), wc::counts()};
  };
  std::optional<After> twice;
  {
    const wc::RequestScope scope;
    ASSERT_TRUE(make().ok());
    const auto second = make();
    ASSERT_TRUE(second.ok());
    twice = after(second);
  }
  {
    const wc::RequestScope scope;
    gd::PreparedRuns runs;
    made = 0;
    ASSERT_TRUE(runs.run(prepared, false, &states, make).ok());
    const std::uint64_t once = wc::request_work();
    EXPECT_GT(once, 0u);
    states.clear();
    hs::clear_applied_plan();
    const auto again = runs.run(prepared, false, &states, make);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(made, 1);
    const After given = after(again);
    EXPECT_EQ(given.response, twice->response);
    EXPECT_EQ(given.states, twice->states);
    EXPECT_EQ(given.plan, twice->plan);
    EXPECT_TRUE(given.plan.has_value());
    EXPECT_EQ(given.work, once);
    EXPECT_EQ(given.counts, twice->counts);

    auto other = prepared;
    other.seed = 8;
    ASSERT_TRUE(runs.run(other, false, &states, make_of(other)).ok());
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(runs.run(prepared, true, &states, make).ok());
    EXPECT_EQ(made, 3);
    ASSERT_TRUE(runs.run(prepared, false, nullptr, make).ok());
    EXPECT_EQ(made, 4);
  }
}

// A plan asked again under its key is given again with its planning slots
// and counters, and no more work; then the rest of the chain answers as after
// a plan made again. Another key makes the plan.
TEST(GenerationDriver, KeptPlansGiveTheSamePlanAgainWithoutItsWork) {
  namespace wc = harmony_core::engine::work_count;
  namespace hs = harmony_core::engine::harmonic_skeleton;
  const auto key = request("four-part-satb", 1, four_notes(), "above");
  int made = 0;
  const auto make_of = [&made](const api::PlanPipelineRequest& r) {
    return [&made, r] {
      ++made;
      auto planned = api::plan_generate_today_plan(r);
      hs::publish_applied_plan(hs::AppliedPlan{{0, "V/V"}});
      return planned;
    };
  };
  const auto make = make_of(key);
  struct After {
    api::PlanPipelineResponse planned;
    std::optional<hs::AppliedPlan> plan;
    std::uint64_t work;
    wc::Counts counts;
    std::string reply;
  };
  const auto after = [&](const tsr::Result<api::PlanPipelineResponse>& r) {
    After a{r.value(), hs::applied_plan(), wc::request_work(), wc::counts(), {}};
    a.reply = tsr::json::to_json_text(api::plan_generate_today_from(key, r.value(), nullptr).value());
    return a;
  };
  std::optional<After> twice;
  {
    const wc::RequestScope scope;
    ASSERT_TRUE(make().ok());
    twice = after(make());
  }
  const wc::RequestScope scope;
  gd::PreparedRuns runs;
  made = 0;
  ASSERT_TRUE(runs.plan(key, make).ok());
  const std::uint64_t once = wc::request_work();
  hs::clear_applied_plan();
  const After given = after(runs.plan(key, make));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(given.planned, twice->planned);
  EXPECT_EQ(given.plan, twice->plan);
  EXPECT_TRUE(given.plan.has_value());
  EXPECT_EQ(given.work, once);
  EXPECT_EQ(given.counts, twice->counts);
  EXPECT_EQ(given.reply, twice->reply);

  auto other = key;
  other.seed = 8;
  ASSERT_TRUE(runs.plan(other, make_of(other)).ok());
  EXPECT_EQ(made, 2);
}

// The key of a plain run leaves out the outer-leap rule alone: a re-run that
// only drops the rule makes the same run, any other change another run.
TEST(GenerationDriver, PlainRunKeysLeaveOutTheOuterLeapRuleAlone) {
  auto first = request("four-part-satb", 1, four_notes(), "above");
  first.input.vl_stage = VlStage::production();
  ASSERT_TRUE(first.input.vl_stage->fp_outer_leap);
  auto no_outer_leap = first;
  no_outer_leap.input.vl_stage->fp_outer_leap = false;
  EXPECT_EQ(gd::plain_run_key(first), gd::plain_run_key(no_outer_leap));
  EXPECT_NE(gd::plain_run_key(first), first);

  auto sixfour = first;
  sixfour.input.vl_stage->fp_sixfour_phase = !sixfour.input.vl_stage->fp_sixfour_phase;
  auto seed = first;
  seed.seed = 8;
  auto no_stage = first;
  no_stage.input.vl_stage.reset();
  for (const auto& other : {sixfour, seed, no_stage}) EXPECT_NE(gd::plain_run_key(first), gd::plain_run_key(other));
  EXPECT_EQ(gd::plain_run_key(no_stage), no_stage);
}
