/*
 * Multiplies a velocity by up to three independent factors (accent, phrase arc, index wobble) and
 * clamps only the final product.
 */
#include "repair/humanization.hpp"

#include <algorithm>
#include <cmath>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::humanization {

double humanize_velocity(bool accented, const HumanizeSettings& settings, double velocity, double index,
                         double phrase_position) {
  double v = (settings.accent && accented) ? velocity * 1.08 : velocity;
  if (settings.phrase_arc) {
    const double d = (phrase_position - 0.65) / 0.35;
    // The factor peaks at 1.08 at position 0.65; it is about 0.89 at position 0 and 0.95 at 1.
    v = v * (0.88 + 0.2 * jsmath::js_exp(-(d * d)));
  }
  if (settings.variation > 0) v = v * (1 + settings.variation * jsmath::js_sin(index * 7.3 + 0.5));
  if (std::isnan(v)) return v;
  return std::max(std::min(v, 1.0), 0.4);
}

}  // namespace harmony_core::engine::humanization
