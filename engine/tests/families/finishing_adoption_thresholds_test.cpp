// The gospel, pedal-bass and counterpoint finishing passes rewrite only when
// the saving reaches each pass's own threshold: checked at the threshold, just
// under and just over it, and with a NaN saving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"
#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"
#include "families/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "families/gospel/output_adapter_gospel_3v_both_cleanup.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"
#include "support/threshold_cases.hpp"

namespace {

using namespace harmony_core::engine;
using threshold_cases::ThresholdCase;

// Each row's rule answers for a rewrite that lowers the cost by `saving` from a
// present cost of 1000 (for the consonance score, that raises the score by it).

TEST(FinishingAdoptionThresholds, EachPassRewritesExactlyFromItsThreshold) {
  constexpr double kPresent = 1000;
  namespace g3 = output_adapter_gospel_3v_both_cleanup;
  namespace g1a = output_adapter_gospel_1v_above_transition_cleanup;
  namespace g1b = output_adapter_gospel_1v_below_transition_cleanup;
  namespace pedal = output_adapter_pedal_bass_below_finalization;
  namespace identity = output_adapter_counterpoint_1v_below_chord_identity_cleanup;
  namespace consonance = output_adapter_counterpoint_1v_below_consonance_finalization;
  namespace reuse = output_adapter_counterpoint_1v_below_answer_reuse_cleanup;
  namespace variation = output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup;
  const std::vector<ThresholdCase> cases = {
      {"gospel three voices, local stack repair", 22, true,
       [](double s) { return g3::local_stack_change_pays(kPresent, kPresent - s); }},
      {"gospel three voices, transition sequence", 16, true, [](double s) { return g3::adopts_sequence(s); }},
      {"gospel three voices, hard-issue replay", 120, true,
       [](double s) { return g3::replay_stack_change_pays(kPresent, kPresent - s, false); }},
      {"gospel three voices, hard-issue replay of a harsh voice under the melody", 36, true,
       [](double s) { return g3::replay_stack_change_pays(kPresent, kPresent - s, true); }},
      {"gospel one voice above, severe clash", 10, true,
       [](double s) { return g1a::adopts_line(s, true, true); }},
      {"gospel one voice above, mild clash or non-chord note", 12, true,
       [](double s) { return g1a::adopts_line(s, false, true); }},
      {"gospel one voice above, wide leaps only", 14, true,
       [](double s) { return g1a::adopts_line(s, false, false); }},
      {"gospel one voice below, the line", 10, true, [](double s) { return g1b::adopts_line(s); }},
      {"pedal bass, octave drop", 24, true, [](double s) { return pedal::octave_drop_pays(kPresent, kPresent - s); }},
      {"counterpoint below, chord identity", 24, true,
       [](double s) { return identity::change_pays(kPresent, kPresent - s); }},
      {"counterpoint below, consonance", 3, false, [](double s) { return consonance::beats(kPresent + s, kPresent); }},
      {"counterpoint below, answer reuse", 20, true,
       [](double s) { return reuse::change_pays(kPresent, kPresent - s); }},
      {"counterpoint above, upper answer variation", 24, true,
       [](double s) { return variation::change_pays(kPresent, kPresent - s); }},
  };
  threshold_cases::expect_rewrites_from_threshold(cases);
}

// The infinite ends: a present note that cannot stay is replaced by any finite
// candidate, while a candidate that is itself infinite never is.
TEST(FinishingAdoptionThresholds, InfiniteCostsAtTheEnds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  namespace pedal = output_adapter_pedal_bass_below_finalization;
  namespace identity = output_adapter_counterpoint_1v_below_chord_identity_cleanup;
  namespace consonance = output_adapter_counterpoint_1v_below_consonance_finalization;
  namespace reuse = output_adapter_counterpoint_1v_below_answer_reuse_cleanup;
  namespace variation = output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup;
  const std::vector<std::pair<std::string, std::function<bool(double, double)>>> passes = {
      {"pedal bass, octave drop", pedal::octave_drop_pays},
      {"counterpoint below, chord identity", identity::change_pays},
      {"counterpoint below, answer reuse", reuse::change_pays},
      {"counterpoint above, upper answer variation", variation::change_pays},
  };
  for (const auto& [name, pays] : passes) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(pays(kInf, 500));
    EXPECT_FALSE(pays(kInf, kInf));
  }
  // A note above the melody or off the scale starts from minus infinity: the
  // first candidate always beats it.
  EXPECT_TRUE(consonance::beats(-60, -kInf));
}

}  // namespace
