/*
 * Supplies the pitch-class arithmetic and the pair-shape tests that the cleanup and transition
 * code share. Class lookups use exact equality, so chord and scale lists must already hold values
 * in the form pitch_class returns. The functions are stateless, and the two shape tests take the
 * lower voice before the upper.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/output_adapter_range_semantics.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_shared {

// Adding 12 lifts a negative remainder and the second remainder folds 12 back to 0: -1 becomes 11,
// and 24 becomes 0.
double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool has_pitch_class(std::span<const double> pcs, double pc) {
  return std::find(pcs.begin(), pcs.end(), pc) != pcs.end();
}

bool two_scale_pitches_above(const std::optional<std::vector<double>>& scale, double m, double top) {
  // The grid repeats by octave: four octaves answer the question, and a
  // melody of -inf still ends the scan.
  constexpr int kGridSteps = 48;
  // The negated test also returns false when either bound is NaN.
  if (!(top >= m + 1)) return false;
  if (!scale) return top >= m + 2;
  int found = 0;
  for (int k = 1; k <= kGridSteps && m + k <= top; ++k)
    if (has_pitch_class(*scale, pitch_class(m + k)) && ++found == 2) return true;
  return false;
}

// Fills the range resolver's arguments for the upper of two voices above the melody, so the result
// is one ceiling for the pair.
double pair_above_adaptive_ceiling(double m, double default_ceiling, double reference) {
  output_adapter_range_semantics::SmoothPopAboveMaxArgs a;
  a.placement = "above";
  a.voiceCount = 2;
  a.voiceIdx = 1;
  a.aboveVoiceCount = 2;
  a.canonicalSide = output_adapter_range_semantics::VoiceDir::Above;
  a.melodyPitch = m;
  a.defaultMaxPitch = default_ceiling;
  a.harmonyMaxAboveStrictParallel = reference;
  return output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(a);
}

// Over classes {0, 4, 7, 10}, melody 76 with 79 and 82 covers three classes and passes; melody 74
// with the same voices covers two and fails.
bool is_smooth_pop_compact_minor_third_upper_shell(std::span<const double> chord_pcs, double melody, double lower,
                                                   double upper) {
  if (!(melody >= 74 && melody < lower && melody < upper)) return false;
  if (upper - lower != 3) return false;
  const double low_gap = lower - melody;
  const double high_gap = upper - melody;
  if (!(low_gap >= 3 && low_gap <= 5 && high_gap >= 6 && high_gap <= 9)) return false;
  const double lo_pc = pitch_class(lower);
  const double hi_pc = pitch_class(upper);
  if (!has_pitch_class(chord_pcs, lo_pc) || !has_pitch_class(chord_pcs, hi_pc)) return false;
  std::size_t count = 1;
  if (hi_pc != lo_pc) ++count;
  const double mel_pc = pitch_class(melody);
  if (has_pitch_class(chord_pcs, mel_pc) && mel_pc != lo_pc && mel_pc != hi_pc) ++count;
  // Chords of more than three notes need just three covered classes, as three pitches cannot cover
  // more.
  return count >= std::min<std::size_t>(chord_pcs.size(), 3);
}

// With the gap fixed at 2, a lower voice 3 to 5 above the melody puts the upper one 5 to 7 above
// it.
bool is_smooth_pop_extreme_top_tight_upper_rescue_pair(std::span<const double> chord_pcs, double melody,
                                                       double lower, double upper) {
  if (!(melody >= 105 && melody < lower && melody < upper)) return false;
  if (upper - lower != 2) return false;
  const double low_gap = lower - melody;
  const double high_gap = upper - melody;
  if (!(low_gap >= 3 && low_gap <= 5 && high_gap >= 5 && high_gap <= 8)) return false;
  if (!has_pitch_class(chord_pcs, pitch_class(melody))) return false;
  return has_pitch_class(chord_pcs, pitch_class(lower)) || has_pitch_class(chord_pcs, pitch_class(upper));
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_shared
