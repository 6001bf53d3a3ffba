// Whole generations of "smooth-pop-chords" with three voices over a
// 30-note C-major line: which of the family's passes the adapter reaches
// and what an independent look at the result sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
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

// The stepwise line that turns at the octave, one beat per note, from C4
// (or an octave lower).
std::vector<Note> thirty_notes(double shift = 0) {
  // The 14 values form one closed cycle: the last note, 62, leads by step back into the first, 60.
  // With i % 14, thirty notes make two full rounds and then 60 and 62 again (i = 28 and 29), so
  // the seam adds no leap or repeated note.
  static const double kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> out;
  for (std::size_t i = 0; i < 30; ++i)
    out.push_back(api_requests::note(kLine[i % 14] + shift, static_cast<double>(i)));
  return out;
}

// What one run leaves behind for the assertions. The pass names stay in the order they were
// reported, repeats included, so count() gives how often a pass was reported and 0 for one that
// never was.
struct Generated {
  api::PlanGenerateResponse response;
  std::vector<std::string> passes;
  work_count::Counts counts{};
  std::size_t count(std::string_view name) const { return static_cast<std::size_t>(std::count(passes.begin(), passes.end(), name)); }
};

// Runs one request with a pass trace switched on and gathers response, trace and work counts. With
// above empty, aboveVoiceCount is left unset, which the tests treat as a different case from an
// explicit 2.
Generated generate(const std::string& placement, std::optional<double> above = std::nullopt, double shift = 0) {
  auto r = api_requests::request("smooth-pop-chords", 3, thirty_notes(shift), placement);
  r.input.aboveVoiceCount = above;
  Generated g;
  // The name arrives as a view, so emplace_back copies it into a string that outlives the
  // callback.
  const oa::PassObserver observer = [&](std::string_view name) { g.passes.emplace_back(name); };
  // The scope has to be a named object that exists before plan_generate runs; a temporary would
  // end at the semicolon and the trace would stay empty. The observer is declared first so that it
  // outlives the scope.
  const oa::PassTraceScope scope(observer);
  auto out = api::plan_generate(r);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
  // After a failure the response therefore keeps its default value and the caller goes on.
  EXPECT_TRUE(out.ok()) << out.error();
  g.counts = work_count::counts();
  if (out.ok()) g.response = std::move(out).value();
  return g;
}

}  // namespace

TEST(SmoothPop3vGenerate, BelowReachesItsPassesAndKeepsStacksUnderTheMelody) {
  const Generated g = generate("below");
  EXPECT_GE(g.count("run_output_adapter_smooth_pop_3v_below_finalization_passes"), 1u);
  EXPECT_GE(g.count("run_output_adapter_smooth_pop_3v_below_transition_finalization_passes"), 1u);
  EXPECT_GE(g.count("run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes"), 1u);
  EXPECT_GE(g.count("apply_smooth_pop_below_stack_normalization"), 1u);
  EXPECT_GE(g.count("run_smooth_pop_common_tone_retention_pass"), 1u);
  const auto& voices = g.response.output.voices;
  ASSERT_EQ(voices.size(), 3u);
  // Must use the same shift as the generate call above, here the default 0, since the notes are
  // compared index by index.
  const std::vector<Note> melody = thirty_notes();
  for (std::size_t i = 0; i < melody.size(); ++i) {
    ASSERT_LT(i, voices[2].notes.size());
    const double top = voices[0].notes[i].pitch;
    const double middle = voices[1].notes[i].pitch;
    const double bottom = voices[2].notes[i].pitch;
    // Every comparison is strict, so a unison fails as well as a crossing. Under a melody note of
    // 60, 57/53/48 passes, while 60/55/48 fails because the top voice meets the melody.
    EXPECT_TRUE(top < melody[i].pitch && middle < top && bottom < middle)
        << "note " << i << ": " << top << "/" << middle << "/" << bottom << " under " << melody[i].pitch;
  }
}

TEST(SmoothPop3vGenerate, BothAndAboveReachTheirPasses) {
  EXPECT_GE(generate("both").count("run_output_adapter_smooth_pop_3v_both_cleanup_passes"), 1u);
  // From C3: three voices stacked over a line up to C5 would leave the
  // keyboard's useful range, and the request would put one of them below.
  const Generated above = generate("above", std::nullopt, -12);
  EXPECT_GE(above.count("smooth_pop_above_machine_clear_harshness_issues"), 1u);
  EXPECT_GE(above.count("needs_final_smooth_pop_above_semitone_safety"), 1u);
}

TEST(SmoothPop3vGenerate, TwoAboveReachTheSplitPassesAndKeepTheSplitShape) {
  const std::vector<Note> melody = thirty_notes();
  struct Case {
    const char* placement;
    std::optional<double> above;
  };
  // An explicit count of two under both placements, then "above" with the count unset. All three
  // must reach the split geometry pass and the same-side cleanup.
  for (const auto& c : std::vector<Case>{{"above", 2}, {"both", 2}, {"above", std::nullopt}}) {
    const Generated g = generate(c.placement, c.above);
    const std::string what = std::string(c.placement) + (c.above ? " 2" : " -");
    EXPECT_GE(g.count("run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes"), 1u) << what;
    EXPECT_GE(g.count("apply_smooth_pop_upper_same_side_m2_cleanup"), 1u) << what;
    for (const char* pass : {"apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup",
                             "run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes",
                             "run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes"})
      if (c.above) {
        // Asked only of the cases with an explicit count. For the unset one nothing is claimed
        // either way.
        EXPECT_GE(g.count(pass), 1u) << what << " " << pass;
      }
    // For "above" the chain's close-stack revoice after the adapter stacks
    // all three voices over the melody; "both" keeps the split shape.
    if (std::string_view(c.placement) != "both") continue;
    const auto& voices = g.response.output.voices;
    ASSERT_EQ(voices.size(), 3u) << what;
    for (std::size_t i = 0; i < melody.size(); ++i) {
      const double m = melody[i].pitch;
      // In the split shape voice 0 is the nearer of the two upper voices and voice 1 the outer
      // one, so the indices rise with pitch here, whereas in the "below" test they fall. Around a
      // melody note of 60, voices 64, 67 and 55 pass.
      const double lower = voices[0].notes[i].pitch, upper = voices[1].notes[i].pitch;
      const double below = voices[2].notes[i].pitch;
      EXPECT_TRUE(below < m && m < lower && lower < upper)
          << what << " note " << i << ": " << upper << "/" << lower << " over " << m << ", " << below;
    }
  }
}

TEST(SmoothPop3vGenerate, TheSameRequestTwiceGivesTheSameBytes) {
  for (const char* placement : {"below", "both", "above"}) {
    const std::string first = tsr::json::to_json_text(generate(placement).response);
    EXPECT_EQ(first, tsr::json::to_json_text(generate(placement).response)) << placement;
  }
  // Two above, through the soft-redistributed passes and the sequence cleanup.
  for (const char* placement : {"both", "above"}) {
    const Generated first = generate(placement, 2);
    const Generated again = generate(placement, 2);
    EXPECT_EQ(tsr::json::to_json_text(first.response), tsr::json::to_json_text(again.response)) << placement;
    // Equal output could still hide unequal work, such as a result reused from the first run, so
    // the tallies are compared too. A tally that carried on from one run into the next would also
    // fail here.
    EXPECT_EQ(first.counts, again.counts) << placement;
  }
}
