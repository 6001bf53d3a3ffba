// Each quartal pass rewrites only when its saving reaches the pass's own
// threshold: checked at the threshold, just under it, and with a NaN saving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "families/quartal/final_pass_quartal_2v_both.hpp"
#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "families/quartal/final_pass_quartal_3v_both.hpp"
#include "families/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_1v_above_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_below_final_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "support/threshold_cases.hpp"

namespace {

using namespace harmony_core::engine;
using threshold_cases::ThresholdCase;

// Each row's rule answers for a rewrite that lowers the cost by `saving` from a
// present cost of 1000.

TEST(QuartalAdoptionThresholds, EachPassRewritesExactlyFromItsThreshold) {
  // Rules that take two costs get 1000 and 1000 minus the saving: a saving of 18 is tested as 1000
  // against 982, and a NaN saving makes the second cost NaN. Being constexpr, the value can be
  // read in the lambdas below without a capture.
  constexpr double kPresent = 1000;
  // The lambdas bring two kinds of rule to one shape: some passes judge the saving itself, others
  // the present and the changed cost. The thresholds run from 10 for the lower pair repair to 48
  // for two voices below, and a pass whose threshold changes needs its row changed too.
  const std::vector<ThresholdCase> cases = {
      {"two voices around the melody, final pass", 18, true,
       [](double s) { return final_pass_quartal_2v_both::adopts_sequence(s); }},
      {"three voices around the melody, sequence", 18, true,
       [](double s) { return final_pass_quartal_3v_both::adopts_sequence(s); }},
      {"three voices around the melody, lower pair repair", 10, true,
       [](double s) { return final_pass_quartal_3v_both::pair_repair_pays(kPresent, kPresent - s); }},
      {"mixed stacks, sequence", 28, true,
       [](double s) { return final_pass_quartal_3v_both_mixed_stack_cleanup::adopts_sequence(s); }},
      {"mixed stacks, one position under a melody at 52", 20, true,
       [](double s) {
         // The same rule is tested on both sides of a step in the melody pitch. Under a melody at
         // 52 a changed cost of 980 is low enough.
         return final_pass_quartal_3v_both_mixed_stack_cleanup::single_change_pays(kPresent, kPresent - s, 52);
       }},
      {"mixed stacks, one position under a melody at 53", 24, true,
       [](double s) {
         // One semitone higher the cost has to fall to 976, so a saving of 22 pays at 52 but not
         // at 53.
         return final_pass_quartal_3v_both_mixed_stack_cleanup::single_change_pays(kPresent, kPresent - s, 53);
       }},
      {"three voices above, one voice of the stack", 12, false,
       [](double s) { return final_pass_quartal_3v_above_stack_cleanup::single_voice_change_pays(kPresent, kPresent - s); }},
      {"one voice above, the line", 14, true,
       [](double s) { return output_adapter_quartal_1v_above_cleanup::adopts_line(kPresent, kPresent - s); }},
      {"two voices above, the pair sequence", 20, true,
       [](double s) { return output_adapter_quartal_2v_above_cleanup::adopts_sequence(kPresent, kPresent - s); }},
      {"two voices below, the pair sequence", 48, true,
       [](double s) { return output_adapter_quartal_2v_below_final_cleanup::adopts_sequence(kPresent, kPresent - s); }},
      {"three voices above, soft redistribution", 22, true,
       [](double s) { return output_adapter_quartal_3v_above_soft_redistribution_cleanup::adopts_stack(s); }},
      {"three voices above, transitions", 28, true,
       [](double s) { return output_adapter_quartal_3v_above_transition_cleanup::adopts_sequence(s); }},
  };
  // The rules are first called in here; until this point the table only stores them.
  threshold_cases::expect_rewrites_from_threshold(cases);
}

}  // namespace
