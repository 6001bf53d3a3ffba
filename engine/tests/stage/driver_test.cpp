// The stage's driver: the ladder's fallback texts, the collapse bar's count,
// the guarantee comparison, the join of held notes, and whole generations
// through the stage.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/generation_driver.hpp"
#include "api/request_chain.hpp"
#include "harmony_core/api.hpp"
#include "repair/generate_output_wrapping.hpp"
#include "repair/keyboard_clamp.hpp"
#include "request/defaults.hpp"
#include "stage/attempts.hpp"
#include "stage/crossing_guard.hpp"
#include "stage/held_spans.hpp"
#include "stage/settle.hpp"
#include "stage/voice_leading_stage.hpp"
#include "stage_test_support.hpp"
#include "support/api_requests.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace api = harmony_core::api;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using stage_test::chord;
using stage_test::part;
using vls::VlStage;
using vls::model::Part;

namespace {

Note note(double pitch, double start, double duration = 1) { return api_requests::note(pitch, start, duration); }

// A 30-note C-major line, repeated.
std::vector<Note> melody(std::size_t repeats = 1) {
  static const double kLine[] = {64, 65, 67, 72, 71, 69, 67, 65, 64, 62, 60, 62, 64, 67, 69,
                                 71, 72, 74, 72, 71, 69, 67, 65, 64, 62, 64, 65, 62, 59, 60};
  std::vector<Note> notes;
  double t = 0;
  for (std::size_t r = 0; r < repeats; ++r) {
    for (const double p : kLine) notes.push_back(note(p, t++));
  }
  return notes;
}

vls::model::Song song_of(std::vector<vls::model::TuneNote> tune, std::vector<vls::model::PlannedChord> chords,
                         std::size_t parts) {
  vls::model::Song s = stage_test::song(std::move(tune), std::move(chords));
  s.voice_count = parts;
  s.classical = true;
  s.served = true;
  return s;
}

// A melody of (pitch, beats) pairs from time 0.
std::vector<Note> line(std::initializer_list<std::pair<double, double>> notes) {
  std::vector<Note> out;
  double t = 0;
  for (const auto& [pitch, beats] : notes) {
    out.push_back(note(pitch, t, beats));
    t += beats;
  }
  return out;
}

}  // namespace

// Strict "four-part-satb" with three parts "above" has wMax 61: W = onsets +
// Standard visits = 61 runs, 62 is too heavy before any Strict run; a Strict
// run stopped at its effort cap falls back; a Standard request never does.
TEST(LevelLadder, FallbackTexts) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const vls::model::Song s = song_of(stage_test::tune({72, 72}), {c, c}, 3);
  const std::vector<Part> parts = {part({67, 67}), part({64, 64}), part({60, 60})};
  auto strict = stage_test::request("four-part-satb", 3, std::string("above"));
  strict.rulesLevel = 2;
  const VlStage production = stage_test::bare_stage();
  const vls::rules::SongRules rules;
  using vls::ladder::FallbackMode;
  vls::ladder::Settled level{parts, 0, false};
  auto text = [&](const vls::OracleInput& r, std::uint64_t visits, const vls::ladder::Settled* l,
                  FallbackMode mode) {
    return vls::ladder::level_fallback(r, s, parts, rules, production, parts, visits, l, mode);
  };
  EXPECT_EQ(text(strict, 59, nullptr, FallbackMode::Before), std::nullopt);
  EXPECT_EQ(text(strict, 60, nullptr, FallbackMode::Before), std::optional<std::string>("too heavy"));
  EXPECT_EQ(text(strict, 59, &level, FallbackMode::After), std::nullopt);  // same parts: no guard breaks
  level.effort_capped = true;
  EXPECT_EQ(text(strict, 59, &level, FallbackMode::After), std::optional<std::string>("effort cap"));
  auto relaxed = strict;
  relaxed.rulesLevel = 1;
  EXPECT_EQ(text(relaxed, 1000, &level, FallbackMode::After), std::nullopt);
  // A level result with a note out of the key breaks the core-rise guard.
  relaxed.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  const vls::ladder::Settled foreign{{part({67, 66}), part({64, 64}), part({60, 60})}, 0, false};
  EXPECT_EQ(text(relaxed, 0, &foreign, FallbackMode::After), std::optional<std::string>("guard"));
}

TEST(LevelLadder, StandardCopyDropsTheLevelsAndKeepsAvoidWhenAsked) {
  auto r = stage_test::request("close-harmony", 3, std::string("above"));
  r.rulesLevel = 2;
  r.leapPolicy = 1;
  r.parallelPolicy = 1;
  VlStage stage = VlStage::production();
  auto copy = vls::ladder::standard_copy(r, stage);
  EXPECT_FALSE(copy.rulesLevel || copy.leapPolicy);
  EXPECT_EQ(copy.parallelPolicy, std::optional<std::uint8_t>(1));
  stage.parallel_keep = false;
  EXPECT_FALSE(vls::ladder::standard_copy(r, stage).parallelPolicy);
}

TEST(StageEntry, CollapsedOnsetsCountVerticalsThatShareAPitchClass) {
  const std::vector<Note> tune = {note(72, 0), note(74, 1), note(76, 2)};
  const std::vector<OutputHarmonyVoice> voices = {
      {"harmony-1", {note(67, 0), note(67, 1), note(64, 2, 1)}},
      {"harmony-2", {note(55, 0), note(59, 1), note(60, 2)}},
  };
  // Onset 0: 67 and 55 are both G; onset 1: G and B; onset 2: E and C.
  EXPECT_EQ(vls::collapsed_onsets(tune, voices), 1u);
  EXPECT_EQ(vls::collapsed_onsets(tune, std::vector<OutputHarmonyVoice>{voices[0]}), 0u);  // one voice never counts
}

TEST(StageAttempts, GuaranteesHoldOnIdenticalPartsAndBreakOnADoubledLeadingTone) {
  const auto g = chord({7, 11, 2}, 7, "major");
  const vls::model::Song s = song_of(stage_test::tune({79, 79}), {g, g}, 3);
  auto r = stage_test::request("basic-triads", 3, std::string("below"));
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  const std::vector<Part> reference = {part({74, 74}), part({71, 71}), part({55, 55})};
  const vls::rules::SongRules rules;
  const VlStage production = stage_test::bare_stage();
  EXPECT_TRUE(vls::partial_keeps_guarantees(r, s, reference, rules, production, reference));
  const std::vector<Part> doubled = {part({74, 74}), part({71, 71}), part({55, 59})};
  EXPECT_FALSE(vls::partial_keeps_guarantees(r, s, reference, rules, production, doubled));
}

// Followers that start where the joined note ends join it; one after a gap
// starts a new joined note; one whose pitch changed stays a note of its own.
TEST(HeldNotes, MergeJoinsTiedFollowersOnly) {
  std::vector<OutputHarmonyVoice> voices = {
      {"harmony-1", {note(60, 0), note(60, 1), note(62, 2), note(60, 3), note(60, 4.5), note(60, 5.5)}}};
  vls::held::Ties ties;
  ties.leaders = {std::vector<std::optional<std::size_t>>(6)};
  ties.followers = {std::vector<std::vector<std::size_t>>(6)};
  ties.followers[0][0] = {1, 2, 3, 4, 5};
  vls::held::merge(voices, ties);
  ASSERT_EQ(voices[0].notes.size(), 4u);
  EXPECT_EQ(voices[0].notes[0].duration, 2);  // 0 and 1
  EXPECT_EQ(voices[0].notes[1].pitch, 62);
  EXPECT_EQ(voices[0].notes[2].start, 3);  // 3 alone: 4.5 starts after a gap
  EXPECT_EQ(voices[0].notes[3].start, 4.5);
  EXPECT_EQ(voices[0].notes[3].duration, 2);  // 4.5 and 5.5

  // The steps after the stage pair notes by time, not by index: a joined
  // voice keeps its notes through them.
  const std::vector<Note> tune = {note(72, 0), note(72, 1), note(74, 2), note(72, 3), note(72, 4), note(72, 5),
                                  note(72, 6)};
  auto finished = voices;
  static_cast<void>(harmony_core::engine::keyboard_clamp::clamp_to_keyboard_counted(finished, tune));
  harmony_core::engine::generate_output_wrapping::apply_articulation_to_output(finished, "staccato");
  harmony_core::engine::generate_output_wrapping::trim_same_pitch_overlaps_unswitched(finished);
  harmony_core::engine::generate_output_wrapping::apply_humanize_to_output_floored(finished, "loose", true, 100);
  ASSERT_EQ(finished[0].notes.size(), voices[0].notes.size());
  for (std::size_t i = 0; i < finished[0].notes.size(); ++i) {
    EXPECT_EQ(finished[0].notes[i].pitch, voices[0].notes[i].pitch);
    EXPECT_LT(finished[0].notes[i].duration, voices[0].notes[i].duration);
  }
}

TEST(StageGeneration, HeldPaceJoinsTiedNotesWithoutOverlaps) {
  // Each pitch held for a bar, so chords last over several onsets.
  std::vector<Note> tune;
  for (const double p : {64, 67, 65, 62, 60}) {
    for (int k = 0; k < 4; ++k) tune.push_back(note(p, static_cast<double>(tune.size())));
  }
  auto r = api_requests::request("basic-triads", 3, tune, "below");
  r.input.harmonicPace = "held";
  harmony_core::engine::defaults::Off off;
  off.vl7_stage = true;
  r.input.vl_stage = harmony_core::engine::defaults::stage_for(off);
  ASSERT_TRUE(r.input.vl_stage->held_hold);
  const auto result = api::plan_generate(r);
  ASSERT_TRUE(result.ok()) << result.error();
  bool joined = false;
  for (const auto& v : result->output.voices) {
    joined = joined || v.notes.size() < r.input.melodyNotes.size();
    for (std::size_t i = 1; i < v.notes.size(); ++i)
      EXPECT_LE(v.notes[i - 1].start + v.notes[i - 1].duration, v.notes[i].start + 1e-9) << v.id << " " << i;
  }
  EXPECT_TRUE(joined);
}

TEST(StageGeneration, SixHundredNotesHaveNoBudget) {
  const auto r = api_requests::request("close-harmony", 3, melody(20), "below");
  const auto result = api::plan_generate(r);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output.stageFallback, std::optional<std::string>("no budget"));
}

// The one-voice ending pass changes at most the notes sounding at onset 0.
TEST(StageGeneration, OneVoiceEndingChangesOnlyTheOpening) {
  auto r = api_requests::request("basic-triads", 1, melody(), "below");
  const auto ended = api::plan_generate(r);
  ASSERT_TRUE(ended.ok()) << ended.error();
  harmony_core::engine::defaults::fill_1_1(r.input);
  r.input.vl_stage->ends_root_1v = false;
  const auto plain = api::plan_generate(r);
  ASSERT_TRUE(plain.ok()) << plain.error();
  const auto& a = ended->output.voices;
  const auto& b = plain->output.voices;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t v = 0; v < a.size(); ++v) {
    ASSERT_EQ(a[v].notes.size(), b[v].notes.size());
    for (std::size_t i = 0; i < a[v].notes.size(); ++i) {
      const Note& n = a[v].notes[i];
      if (n.start <= 1e-9 && 1e-9 < n.start + n.duration) continue;
      EXPECT_EQ(n.pitch, b[v].notes[i].pitch) << i;
    }
  }
}

// The leap run, the Strict level and the "avoid" arm all run through the kept
// rules of a real request.
TEST(StageGeneration, LevelsLeapsAndAvoidRunWithTheKeptRules) {
  for (const char* preset : {"close-harmony", "four-part-satb", "quartal-voicings"}) {
    auto r = api_requests::request(preset, 3, melody(), "above");
    r.input.rulesLevel = 2;
    r.input.leapPolicy = 1;
    r.input.parallelPolicy = 1;
    const auto result = api::plan_generate(r);
    ASSERT_TRUE(result.ok()) << preset << ": " << result.error();
    EXPECT_EQ(result->output.voices.size(), 3u) << preset;
  }
}

// "basic-triads" with three voices below goes through the crossing guard: on
// the first melody the first round crosses parts, the second forbids those
// onsets and comes out clean; on the second only the fourth round, with every
// onset forbidden, is clean; on the third the clean second round breaks a
// guarantee line the input kept, so the stage hands back its input with
// "crossing guard" (and the fallback pass then works on that input).
TEST(StageGeneration, GuardedAttemptsForbidNewCrossingsAndRefuseABrokenGuarantee) {
  struct Case {
    std::vector<Note> melody;
    std::size_t attempts;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {line({{69, 1}, {74, 1}, {72, 1}, {88, 1}, {84, 1}, {88, 2}, {74, 1}, {74, 2}, {86, 1}, {79, 1}, {95, 1},
             {89, 1}, {86, 1}}),
       2, std::nullopt},
      {line({{74, 1}, {77, 1}, {88, 2}, {81, 1}, {83, 2}, {83, 1}, {95, 2}, {95, 2}, {93, 1}, {89, 1}, {93, 1}}), 4,
       std::nullopt},
      {line({{57, 1}, {57, 2}, {71, 2}, {59, 1}, {55, 2}, {64, 1}, {60, 1}, {60, 1}, {64, 1}, {62, 1}, {67, 1},
             {64, 1}}),
       2, "guarantee line"},
  };
  for (const Case& c : cases) {
    auto r = api_requests::request("basic-triads", 3, c.melody, "below");
    harmony_core::engine::defaults::fill_1_1(r.input);
    const auto staged = api::plan_generate(r);
    ASSERT_TRUE(staged.ok()) << staged.error();
    const auto report = vls::crossing_guard::last_report();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->attempts.size(), c.attempts);
    for (std::size_t a = 0; a + 1 < c.attempts; ++a) EXPECT_NE(report->attempts[a].second, 0u) << a;
    EXPECT_EQ(report->attempts.back().second, 0u);
    EXPECT_EQ(report->outcome, "clean");
    EXPECT_EQ(report->stage_reason, c.reason);
    EXPECT_EQ(staged->output.stageFallback,
              c.reason ? std::optional<std::string>("crossing guard") : std::nullopt);

    // Without the fallback pass a refused stage leaves exactly its input.
    auto unpassed = r;
    unpassed.input.vl_stage->fallback_pass = false;
    const auto refused = api::plan_generate(unpassed);
    ASSERT_TRUE(refused.ok()) << refused.error();
    const auto input = harmony_core::api::plan_generate_today_with(
        harmony_core::api::generation_driver::prepared_request(unpassed, false, false), nullptr);
    ASSERT_TRUE(input.ok()) << input.error();
    EXPECT_EQ(refused->output.voices == input->output.voices, c.reason.has_value());
  }
}
