#pragma once
// The two close shapes that the smooth-pop passes for a pair of voices above
// the melody accept although the voices stand a minor third or a whole tone
// apart.

#include <optional>
#include <span>
#include <vector>

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_shared {

// ((x mod 12) + 12) mod 12 with the truncated remainder; never rounded.
double pitch_class(double x);

// True when `pcs` holds `pc` (exact equality).
bool has_pitch_class(std::span<const double> pcs, double pc);

// At least two pitches of m + 1, m + 2, ... up to `top` whose classes are in
// `scale` (without a scale: top >= m + 2).
bool two_scale_pitches_above(const std::optional<std::vector<double>>& scale, double m, double top);

// The smooth-pop adaptive ceiling of the upper voice of a pair above the
// melody `m`, from the default ceiling and the adaptive reference.
double pair_above_adaptive_ceiling(double m, double default_ceiling, double reference);

// A minor third between the voices above a high melody, the three notes
// spelling the chord (the two voices alone for a two-note chord).
bool is_smooth_pop_compact_minor_third_upper_shell(std::span<const double> chord_pcs, double melody, double lower,
                                                   double upper);

// A whole tone between the voices above a melody at the very top, the melody
// and at least one voice being chord tones.
bool is_smooth_pop_extreme_top_tight_upper_rescue_pair(std::span<const double> chord_pcs, double melody,
                                                       double lower, double upper);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_shared
