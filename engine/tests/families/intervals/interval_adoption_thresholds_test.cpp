// Each thirds, sixths and power-chord pass rewrites only when its saving reaches the pass's
// own threshold: checked at the threshold, just under and just over it, and
// with a NaN saving.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "support/threshold_cases.hpp"

namespace {

using namespace harmony_core::engine;
using threshold_cases::ThresholdCase;

// Each row's rule answers for a rewrite that lowers the cost by `saving` from a
// present cost of 1000.

TEST(IntervalAdoptionThresholds, EachPassRewritesExactlyFromItsThreshold) {
  // Some rules take the saving itself, others the present and the rewritten cost, so a saving s
  // reaches the second kind as the pair 1000 and 1000 - s. The lambdas capture nothing and can
  // still read kPresent because it is constexpr; a plain double here would not compile in them.
  constexpr double kPresent = 1000;
  // A row belongs to one rule, not to one pass. Sixths below and power chords one below appear
  // twice because their rules have separate thresholds: sixths below repairs a pair from a saving
  // of 16 but adopts a sequence from 10.
  const std::vector<ThresholdCase> cases = {
      {"thirds above, first sequence run", 24, true,
       [](double s) { return final_pass_simple_harmony_3rds_2v_above::adopts_sequence(s); }},
      {"thirds on both sides, pair path", 14, true,
       [](double s) { return final_pass_simple_harmony_3rds_2v_both::adopts_sequence(s); }},
      {"thirds below, pair path", 12, true,
       [](double s) { return final_pass_simple_harmony_3rds_2v_below::adopts_sequence(s); }},
      {"sixths above, pair search", 36, true,
       [](double s) { return final_pass_simple_harmony_6ths_2v_above::adopts_search(kPresent, kPresent - s); }},
      {"sixths below, local pair repair", 16, true,
       [](double s) { return final_pass_simple_harmony_6ths_2v_below::local_repair_pays(kPresent, kPresent - s); }},
      {"sixths below, sequence choice", 10, true,
       [](double s) { return final_pass_simple_harmony_6ths_2v_below::adopts_sequence(s); }},
      {"sixths on both sides, pair path", 18, true,
       [](double s) { return final_pass_simple_harmony_6ths_2v_both::adopts_path(kPresent, kPresent - s); }},
      {"power chords two above, pair path", 42, true,
       [](double s) { return output_adapter_power_chords_2v_above_cleanup::adopts_path(kPresent, kPresent - s); }},
      {"power chords one below, note repair", 12, true,
       [](double s) { return output_adapter_power_chords_below_family::class_repair_pays(kPresent, kPresent - s); }},
      {"power chords one below, candidate path", 18, true,
       [](double s) { return output_adapter_power_chords_below_family::adopts_candidate_path(kPresent, kPresent - s); }},
  };
  // The 0.01 is the step to either side of a threshold. For sixths above, 36 becomes the costs
  // 1000 and 964, whose difference is exactly 36 in a double, so rounding does not blur the case
  // on the threshold; 35.99 becomes 964.01. A NaN saving makes the rewritten cost NaN too, so both
  // kinds of rule get to see it.
  threshold_cases::expect_rewrites_from_threshold(cases, 0.01);
}

}  // namespace
