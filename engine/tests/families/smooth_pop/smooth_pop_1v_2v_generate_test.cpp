// Whole generations of "smooth-pop-chords" with one and two voices over a
// 30-note C-major line: the transitions are reached, the output repeats
// byte for byte and the voices keep their side of the melody.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/output_adapter.hpp"
#include "request/work_count.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;
namespace oa = harmony_core::engine::output_adapter;
namespace work_count = harmony_core::engine::work_count;
using harmony_core::types::Note;

namespace {

std::vector<Note> thirty_notes() {
  static const double kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> out;
  for (std::size_t i = 0; i < 30; ++i) out.push_back(api_requests::note(kLine[i % 14], static_cast<double>(i)));
  return out;
}

struct Generated {
  std::string json;
  std::vector<std::vector<double>> voices;
  std::vector<std::string> passes;
  work_count::Counts counts{};
  bool reached(std::string_view name) const { return std::find(passes.begin(), passes.end(), name) != passes.end(); }
  // Whether `first` is reached before the first call of `then`.
  bool reached_before(std::string_view first, std::string_view then) const {
    const auto a = std::find(passes.begin(), passes.end(), first);
    return a != passes.end() && a < std::find(passes.begin(), passes.end(), then);
  }
};

Generated generate(double voices, const std::string& placement, bool stage = true) {
  auto r = api_requests::request("smooth-pop-chords", voices, thirty_notes(), placement);
  if (!stage) r = api_requests::without_stage(r);
  Generated g;
  const oa::PassObserver observer = [&](std::string_view name) { g.passes.emplace_back(name); };
  const oa::PassTraceScope scope(observer);
  auto out = api::plan_generate(r);
  EXPECT_TRUE(out.ok()) << out.error();
  if (!out.ok()) return g;
  g.counts = work_count::counts();
  g.json = tsr::json::to_json_text(out.value());
  for (const auto& v : out.value().output.voices) {
    g.voices.emplace_back();
    for (const auto& n : v.notes) g.voices.back().push_back(n.pitch);
  }
  return g;
}

}  // namespace

TEST(SmoothPopFewVoicesGenerate, TransitionsAreReachedAndRepeat) {
  struct Case {
    double voices;
    const char* placement;
    const char* pass;
  };
  for (const auto& c : std::vector<Case>{
           {1, "above", "run_output_adapter_smooth_pop_single_above_transition_finalization_passes"},
           {1, "below", "run_output_adapter_smooth_pop_single_below_transition_finalization_passes"},
           {2, "above", "run_output_adapter_smooth_pop_pair_above_transition_finalization_passes"}}) {
    const Generated g = generate(c.voices, c.placement);
    EXPECT_TRUE(g.reached(c.pass)) << c.placement << " " << c.voices;
    EXPECT_EQ(g.reached("apply_smooth_pop_upper_same_side_m2_cleanup"), c.voices >= 2) << c.placement;
    const Generated again = generate(c.voices, c.placement);
    EXPECT_EQ(again.json, g.json);
    EXPECT_EQ(again.counts, g.counts);
  }
}

TEST(SmoothPopFewVoicesGenerate, PairAboveIsCleanedBeforeTheExportCheck) {
  const Generated g = generate(2, "above");
  for (const char* pass : {"run_output_adapter_smooth_pop_pair_above_cleanup_finalization_passes",
                           "run_output_adapter_smooth_pop_pair_above_transition_finalization_passes"})
    EXPECT_TRUE(g.reached_before(pass, "smooth_pop_pair_export_check")) << pass;
}

TEST(SmoothPopFewVoicesGenerate, VoicesKeepTheirSide) {
  const std::vector<Note> melody = thirty_notes();
  const Generated below = generate(1, "below");
  const Generated above = generate(1, "above");
  // The finishing passes' own result: the voice-leading stage, which runs
  // before them for two voices above, is left out.
  const Generated pair = generate(2, "above", false);
  ASSERT_EQ(below.voices.size(), 1u);
  ASSERT_EQ(above.voices.size(), 1u);
  ASSERT_EQ(pair.voices.size(), 2u);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    EXPECT_LT(below.voices[0][i], m) << i;
    EXPECT_GT(above.voices[0][i], m) << i;
    EXPECT_GT(pair.voices[0][i], m) << i;
    EXPECT_LT(pair.voices[0][i], pair.voices[1][i]) << i;
    // No semitone against the melody: the two close shapes that allow one
    // need a melody at 74 or above with a minor third or whole tone between
    // the voices, which this line never reaches.
    for (const auto& v : pair.voices) EXPECT_NE(std::fmod(std::fabs(v[i] - m), 12.0), 1) << i;
    for (const auto& v : pair.voices) EXPECT_NE(std::fmod(std::fabs(v[i] - m), 12.0), 11) << i;
    if (i > 0) {
      for (const auto& v : pair.voices) EXPECT_LT(std::fabs(v[i] - v[i - 1]), 12) << "octave leap at " << i;
    }
  }
}
