// Each one- and two-voice close-harmony pass rewrites only when its saving
// reaches the pass's own threshold: checked at the threshold, just under and
// just over it, and with a NaN saving.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "families/close_harmony/output_adapter_close_harmony_1v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "support/threshold_cases.hpp"

namespace {

using namespace harmony_core::engine;
using threshold_cases::ThresholdCase;

// Each row's rule answers for a rewrite that lowers the cost by `saving` from a
// present cost of 1000.

TEST(CloseHarmonyAdoptionThresholds, EachPassRewritesExactlyFromItsThreshold) {
  // Whole numbers keep the cost subtraction exact: a saving of 18 hands the rule 1000 and 982, so
  // the boundary case is not blurred by rounding. It is constexpr because the lambdas below name
  // it with empty capture lists; a plain double would not compile there.
  constexpr double kPresent = 1000;
  const std::vector<ThresholdCase> cases = {
      {"one voice below, the line", 18, true,
       [](double s) { return output_adapter_close_harmony_1v_below_cleanup::adopts_line(kPresent, kPresent - s); }},
      {"two voices below, the pair sequence", 36, true,
       [](double s) {
         return output_adapter_close_harmony_2v_below_cleanup::adopts_sequence(kPresent, kPresent - s);
       }},
      {"one voice above, a note above the melody", 12, true,
       [](double s) {
         // The last argument picks the threshold within one rule: true asks for a saving of 12,
         // false in the next row for 8, so a saving of 10 pays only there.
         return output_adapter_close_harmony_1v_above_cleanup::note_change_pays(kPresent, kPresent - s, true);
       }},
      {"one voice above, a note on or under the melody", 8, true,
       [](double s) {
         return output_adapter_close_harmony_1v_above_cleanup::note_change_pays(kPresent, kPresent - s, false);
       }},
      {"one voice above, the smoothed line", 16, true,
       [](double s) {
         return output_adapter_close_harmony_1v_above_transition_cleanup::adopts_line(kPresent, kPresent - s);
       }},
      {"two voices above, the optimizer's path", 18, true,
       [](double s) { return output_adapter_close_harmony_2v_above_cleanup::adopts_sequence(s); }},
      {"two voices above, a pair still rubbing", 8, true,
       [](double s) {
         // The second rule of this pass takes both costs, while the path rule in the row above
         // takes the saving itself.
         return output_adapter_close_harmony_2v_above_cleanup::local_change_pays(kPresent, kPresent - s);
       }},
      {"two voices around the melody, an ordinary position", 18, true,
       [](double s) {
         return output_adapter_close_harmony_2v_both_cleanup::pair_change_pays(kPresent, kPresent - s, false);
       }},
      {"two voices around the melody, an octave leap at the position", 10, true,
       [](double s) {
         // The octave-leap flag lowers the bar from 18 to 10: a saving of 12 is refused in the row
         // above and accepted here.
         return output_adapter_close_harmony_2v_both_cleanup::pair_change_pays(kPresent, kPresent - s, true);
       }},
  };
  threshold_cases::expect_rewrites_from_threshold(cases);
  // A tenth under is far wider than the rounding of 1000 - 17.9, so a refusal here comes from the
  // rule and not from floating-point noise.
  for (const auto& c : cases) EXPECT_FALSE(c.pays(c.threshold - 0.1)) << c.pass;
}

}  // namespace
