// End to end: "quartal-voicings" generations over a 30-note C major tune in
// every voice layout the quartal passes serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pipeline/output_adapter.hpp"
#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace {

using api_requests::note;
using harmony_core::types::Note;
namespace oa = harmony_core::engine::output_adapter;

// The first thirty notes of a well-known tune in C major, a beat each.
std::vector<Note> tune() {
  static const double kPitches[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 64, 62, 62,
                                    64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 62, 60, 60};
  std::vector<Note> melody;
  for (std::size_t i = 0; i < 30; ++i) melody.push_back(note(kPitches[i], static_cast<double>(i)));
  return melody;
}

harmony_core::api::PlanPipelineRequest quartal(double voices, std::string placement, std::optional<double> above,
                                               std::vector<Note> melody = tune()) {
  auto r = api_requests::request("quartal-voicings", voices, std::move(melody), std::move(placement));
  r.input.aboveVoiceCount = above;
  return r;
}

struct Generated {
  harmony_core::api::PlanGenerateResponse response;
  std::set<std::string> passes;
};

Generated generate(const harmony_core::api::PlanPipelineRequest& request) {
  Generated g;
  const oa::PassObserver observer = [&](std::string_view name) { g.passes.emplace(name); };
  const oa::PassTraceScope scope(observer);
  auto r = harmony_core::api::plan_generate(request);
  EXPECT_TRUE(r.ok()) << r.error();
  if (r.ok()) g.response = std::move(r).value();
  return g;
}

TEST(QuartalGeneration, EveryLayoutReachesItsPassesAndKeepsItsVoicesOnTheirSides) {
  const struct {
    double voices;
    std::string placement;
    std::optional<double> above;
    std::vector<std::string> passes;
    std::size_t up;  // voices above the melody (the first ones)
  } cases[] = {
      {3, "above", std::nullopt,
       {"apply_quartal_3v_above_open_stack", "try_apply_quartal_extreme_top_3v_requested_placement_fallback"}, 3},
      {2, "above", std::nullopt,
       {"run_output_adapter_quartal_2v_above_desticking_pass", "run_output_adapter_quartal_2v_above_cleanup_pass",
        "try_apply_quartal_extreme_top_2v_above_split_fallback"},
       2},
      {2, "below", std::nullopt,
       {"apply_output_adapter_quartal_2v_below_final_cleanup", "run_output_adapter_quartal_2v_below_machine_clear"}, 0},
      {2, "both", std::nullopt,
       {"apply_quartal_2v_both_mild_tension_smoothing", "apply_quartal_2v_both_final_pass_cleanup",
        "run_output_adapter_quartal_2v_both_cleanup_pass"},
       1},
      {1, "above", std::nullopt, {"run_output_adapter_quartal_1v_above_cleanup_pass"}, 1},
      {3, "both", 1.0,
       {"apply_quartal_3v_both_final_mixed_stack_cleanup", "apply_quartal_3v_both_final_pass_cleanup"}, 1},
      {3, "above", 2.0,
       {"run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass",
        "run_output_adapter_quartal_3v_above_transition_cleanup_pass",
        "apply_quartal_3v_above_soft_redistributed_stack_cleanup"},
       2},
  };
  const auto melody = tune();
  for (const auto& c : cases) {
    const std::string what = std::to_string(static_cast<int>(c.voices)) + " " + c.placement;
    const auto g = generate(quartal(c.voices, c.placement, c.above));
    for (const auto& name : c.passes) EXPECT_TRUE(g.passes.count(name)) << what << ": " << name;
    const auto& voices = g.response.output.voices;
    ASSERT_EQ(voices.size(), static_cast<std::size_t>(c.voices)) << what;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      ASSERT_EQ(voices[v].notes.size(), melody.size()) << what;
      for (std::size_t i = 0; i < melody.size(); ++i) {
        const double p = voices[v].notes[i].pitch, m = melody[i].pitch;
        if (v < c.up) {
          EXPECT_GT(p, m) << what << " voice " << v << " note " << i;
        } else {
          EXPECT_LT(p, m) << what << " voice " << v << " note " << i;
        }
        EXPECT_GE(p, 21) << what;
        EXPECT_LE(p, 108) << what;
      }
    }
  }
}

// The finishing passes leave open stacks: neighbours 3 to 9 semitones apart
// with a fourth or fifth among them. The voice-leading stage may re-voice a
// stack closer (G-B-D over E at onset 6), but never takes a gap out of the
// 3-to-9 band at an onset where the passes kept it there.
TEST(QuartalGeneration, ThreeVoicesAboveStandInOpenStacksOverTheMelody) {
  const auto melody = tune();
  const auto gaps_of = [&](const auto& v, std::size_t i) {
    return std::array<double, 3>{v[0].notes[i].pitch - melody[i].pitch, v[1].notes[i].pitch - v[0].notes[i].pitch,
                                 v[2].notes[i].pitch - v[1].notes[i].pitch};
  };
  const auto passes = generate(api_requests::without_stage(quartal(3, "above", std::nullopt)));
  const auto staged = generate(quartal(3, "above", std::nullopt));
  for (const auto* g : {&passes, &staged}) ASSERT_EQ(g->response.output.voices.size(), 3u);
  std::size_t with_fourth = 0;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    bool open = false, fourth = false;
    for (const double gap : gaps_of(passes.response.output.voices, i)) {
      EXPECT_GE(gap, 3) << i;
      EXPECT_LE(gap, 9) << i;
      open = open || (gap >= 5 && gap <= 7);
      fourth = fourth || gap == 5 || gap == 6;
    }
    EXPECT_TRUE(open) << i;
    with_fourth += fourth;
    for (const double gap : gaps_of(staged.response.output.voices, i)) {
      EXPECT_GE(gap, 3) << "with the stage, " << i;
      EXPECT_LE(gap, 9) << "with the stage, " << i;
    }
  }
  EXPECT_GT(2 * with_fourth, melody.size()) << with_fourth;
  EXPECT_NE(staged.response.output.voices, passes.response.output.voices);
}

TEST(QuartalGeneration, SameRequestTwiceIsIdentical) {
  for (const auto& [voices, placement] : {std::pair{3.0, "above"}, std::pair{2.0, "both"}, std::pair{2.0, "below"}}) {
    const auto request = quartal(voices, placement, std::nullopt);
    const auto a = harmony_core::api::plan_generate(request);
    const auto b = harmony_core::api::plan_generate(request);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value(), b.value()) << placement;
  }
}

// Over a melody at the top the fallback moves one voice under it, both within
// an octave of the melody. The voice-leading stage keeps the split but may
// move the lower voice further down (E to C under the E at onset 2).
TEST(QuartalGeneration, TwoVoicesAboveAMelodyAtTheTopSplitAroundIt) {
  std::vector<Note> high;
  const double pitches[] = {96, 98, 100, 101, 100, 98, 96, 98};
  for (std::size_t i = 0; i < 8; ++i) high.push_back(note(pitches[i], static_cast<double>(i)));
  for (const bool stage : {false, true}) {
    const auto request = quartal(2, "above", std::nullopt, high);
    const auto g = generate(stage ? request : api_requests::without_stage(request));
    const auto& v = g.response.output.voices;
    ASSERT_EQ(v.size(), 2u);
    for (std::size_t i = 0; i < high.size(); ++i) {
      const double m = high[i].pitch;
      EXPECT_GT(v[0].notes[i].pitch, m) << stage << " " << i;
      EXPECT_LT(v[1].notes[i].pitch, m) << stage << " " << i;
      if (!stage) {
        for (const auto& voice : v) EXPECT_LE(std::abs(voice.notes[i].pitch - m), 12) << i;
      }
    }
  }
}

TEST(QuartalGeneration, OpenStacksOverAVeryHighMelodyEndOnTheKeyboard) {
  // Over a melody at 81 and up no open stack fits under the ceiling of 84, so the
  // plain fourths above the melody stand in, up to 15 semitones over it.
  std::vector<Note> high;
  const double pitches[] = {82, 84, 83, 81, 82, 84, 83, 81};
  for (std::size_t i = 0; i < 8; ++i) high.push_back(note(pitches[i], static_cast<double>(i)));
  const auto g = generate(quartal(3, "above", std::nullopt, high));
  EXPECT_TRUE(g.passes.count("apply_quartal_3v_above_open_stack"));
  for (const auto& voice : g.response.output.voices)
    for (const auto& n : voice.notes) {
      EXPECT_GE(n.pitch, 21);
      EXPECT_LE(n.pitch, 108);
    }
}

}  // namespace
