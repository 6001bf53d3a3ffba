// Each repair of the one-above, two-below final pass writes only when its
// saving reaches the repair's own margin: checked at the margin, just under
// and just over it, and with a NaN saving.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "families/close_harmony/final_pass_close_harmony_3v_both_detail.hpp"
#include "support/threshold_cases.hpp"

namespace {

using threshold_cases::ThresholdCase;

namespace dt = harmony_core::engine::final_pass_close_harmony_3v_both::detail;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row's rule answers for a repair that lowers the cost by `saving` from a
// present cost of 1000.

TEST(CloseHarmony3vBothRepairThresholds, EachRepairWritesExactlyFromItsMargin) {
  constexpr double kPresent = 1000;
  const std::vector<ThresholdCase> cases = {
      {"local stack repair", 12, true, [](double s) { return dt::local_repair_pays(kPresent, kPresent - s); }},
      {"leap path smoothing", 16, true, [](double s) { return dt::adopts_sequence(s); }},
      {"octave-leap repair, two or more large leaps", 30, true,
       [](double s) { return dt::octave_leap_repair_pays(s, false); }},
      {"octave-leap repair, a lone voice-0 leap", 18, true,
       [](double s) { return dt::octave_leap_repair_pays(s, true); }},
      {"lower-pair leap repair, voice 1 alone leapt", 0, true,
       [](double s) { return dt::lower_pair_leap_repair_pays(kPresent, kPresent - s, 12, 11); }},
      {"lower-pair leap repair, voice 2 alone leapt", 0, true,
       [](double s) { return dt::lower_pair_leap_repair_pays(kPresent, kPresent - s, 3, 19); }},
      {"lower-pair leap repair, both leapt 17 or more", 14, true,
       [](double s) { return dt::lower_pair_leap_repair_pays(kPresent, kPresent - s, 17, 19.5); }},
      {"lower-pair leap repair, both leapt, one under 17", 18, true,
       [](double s) { return dt::lower_pair_leap_repair_pays(kPresent, kPresent - s, 16, 24); }},
      {"upper-voice rub repair", 8, true, [](double s) { return dt::upper_voice_change_pays(kPresent, kPresent - s); }},
      {"lower-pair rub repair, the lower voices rub", 16, true,
       [](double s) { return dt::lower_pair_rub_repair_pays(kPresent, kPresent - s, true); }},
      {"lower-pair rub repair, a clash with the melody only", 12, true,
       [](double s) { return dt::lower_pair_rub_repair_pays(kPresent, kPresent - s, false); }},
      {"lower-voice melody-clash repair", 9, true,
       [](double s) { return dt::melody_clash_repair_pays(kPresent, kPresent - s); }},
  };
  threshold_cases::expect_rewrites_from_threshold(cases);

  // Both lower voices leapt by 20 or more: any finite pair is written.
  EXPECT_TRUE(dt::lower_pair_leap_repair_pays(kPresent, kPresent + 500, 20, 23));
  EXPECT_FALSE(dt::lower_pair_leap_repair_pays(kPresent, kNaN, 20, 23));

  // A present cost that is not finite: the local stack and upper-voice repairs
  // take any finite best, the lower-pair rub repair leaves such a position alone.
  EXPECT_TRUE(dt::local_repair_pays(kInf, kPresent));
  EXPECT_FALSE(dt::local_repair_pays(kInf, kInf));
  EXPECT_TRUE(dt::upper_voice_change_pays(kInf, kPresent));
  EXPECT_FALSE(dt::upper_voice_change_pays(kInf, kInf));
  EXPECT_FALSE(dt::lower_pair_rub_repair_pays(kInf, kPresent, true));
  EXPECT_TRUE(dt::melody_clash_repair_pays(kInf, kPresent));
}

}  // namespace
