// Whole generations of "close-harmony" with three voices on both sides of a
// 30-note C-major line: the adapter reaches the one-above, two-below final
// pass, and an independent look at the result sees close, clean stacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/output_adapter.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;
namespace oa = harmony_core::engine::output_adapter;
using harmony_core::types::Note;

namespace {

std::vector<Note> thirty_notes() {
  // The fifteen-note figure is played twice, one note per time unit; 67 ends the first round and
  // begins the second.
  static const double kLine[] = {67, 69, 71, 72, 74, 72, 71, 69, 67, 65, 64, 62, 64, 65, 67};
  std::vector<Note> out;
  for (std::size_t i = 0; i < 30; ++i) out.push_back(api_requests::note(kLine[i % 15], static_cast<double>(i)));
  return out;
}

struct Generated {
  api::PlanGenerateResponse response;
  std::vector<std::string> passes;
  std::size_t count(std::string_view name) const {
    return static_cast<std::size_t>(std::count(passes.begin(), passes.end(), name));
  }
};

// No aboveVoiceCount: one voice above, two below.
Generated generate() {
  auto r = api_requests::request("close-harmony", 3, thirty_notes(), "both");
  Generated g;
  // The observer writes into g by reference. The scope is declared after both, so it ends before
  // either is destroyed.
  const oa::PassObserver observer = [&](std::string_view name) { g.passes.emplace_back(name); };
  const oa::PassTraceScope scope(observer);
  auto out = api::plan_generate(r);
  EXPECT_TRUE(out.ok()) << out.error();
  // A failed request is recorded and g.response keeps its default value; the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  if (out.ok()) g.response = std::move(out).value();
  return g;
}

// fmod keeps the sign of its argument, so 12 is added before the second reduction: -1 gives -1,
// then 11.
double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12, 12.0); }

// A semitone, tritone or major seventh in any octave.
bool clash(double x, double y) {
  // The absolute difference makes the order of the two pitches irrelevant: 72 and 59 are 13 apart,
  // which reduces to 1, a clash.
  const double k = std::fmod(std::fabs(x - y), 12.0);
  return k == 1 || k == 6 || k == 11;
}

}  // namespace

TEST(CloseHarmony3vBothGenerate, ReachesTheFinalPassAndKeepsStacksCloseAndClean) {
  const Generated g = generate();
  EXPECT_GE(g.count("apply_close_harmony_3v_both_final_pass_cleanup"), 1u);
  const auto& out = g.response.output;
  ASSERT_EQ(out.voices.size(), 3u);
  ASSERT_TRUE(out.chordRoots && out.chordQualities);
  const std::vector<Note> melody = thirty_notes();
  for (std::size_t i = 0; i < melody.size(); ++i) {
    ASSERT_LT(i, out.voices[2].notes.size());
    const double m = melody[i].pitch;
    const double top = out.voices[0].notes[i].pitch;
    const double middle = out.voices[1].notes[i].pitch;
    const double bottom = out.voices[2].notes[i].pitch;
    const std::string at = "note " + std::to_string(i) + ": " + std::to_string(top) + " / " + std::to_string(m) +
                           " / " + std::to_string(middle) + " / " + std::to_string(bottom);
    // Strict comparisons also rule out unisons between neighbours.
    EXPECT_TRUE(top > m && m > middle && middle > bottom) << at;
    EXPECT_LE(top - m, 12) << at;
    EXPECT_LE(m - middle, 16) << at;
    EXPECT_LE(middle - bottom, 12) << at;
    // Only neighbouring pitches are tested for clashes; top against middle or bottom is left open.
    EXPECT_FALSE(clash(top, m) || clash(m, middle) || clash(middle, bottom)) << at;
    const double root = (*out.chordRoots)[i];
    // Any quality other than "major" takes the minor third: root 9 gives 12, which pc reduces to
    // 0. The melody itself may supply the third.
    const double third = pc(root + ((*out.chordQualities)[i] == "major" ? 4 : 3));
    EXPECT_TRUE(pc(top) == third || pc(m) == third || pc(middle) == third || pc(bottom) == third) << at;
  }
}

TEST(CloseHarmony3vBothGenerate, TheSameRequestTwiceGivesTheSameBytes) {
  // Comparing the serialised text covers every field that is written out, and would reveal state
  // carried from one generation into the next.
  EXPECT_EQ(tsr::json::to_json_text(generate().response), tsr::json::to_json_text(generate().response));
}
