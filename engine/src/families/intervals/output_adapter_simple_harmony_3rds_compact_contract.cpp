/*
 * Builds every pair of one pitch above and one below a melody pitch from two gap lists, and drops
 * the pairs that fail a register, spacing, scale or leap test. Survivors are not ranked; they keep
 * the order of the gap lists. The opportunity query runs the same enumeration with a limit of 11
 * and asks only whether something was left, so the two functions cannot disagree on the rules.
 */
#include "families/intervals/output_adapter_simple_harmony_3rds_compact_contract.hpp"

#include <cmath>

#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_simple_harmony_3rds_compact_contract {

namespace {

// A missing neighbour rejects nothing. The limit itself is still allowed: with 11, a move of 11
// passes and a move of 12 does not.
bool far(const std::optional<double>& neighbour, double pitch, double limit) {
  return neighbour && std::fabs(pitch - *neighbour) > limit;
}

}  // namespace

std::vector<SplitPair> collect_transition_safe_split_pairs(bool enabled,
                                                           std::optional<std::span<const double>> scale_pitch_classes,
                                                           std::span<const double> upper_gaps, double melody_pitch,
                                                           double limit, std::span<const double> lower_gaps,
                                                           const SplitPairNeighbours& neighbours) {
  std::vector<SplitPair> out;
  if (!enabled) return out;
  const auto scale = interval_pass_support::reduced_scale(scale_pitch_classes);
  const auto in_scale = [&](double p) {
    return !scale || interval_pass_support::contains(*scale, interval_pass_support::pc(p));
  };
  for (const double gu : upper_gaps) {
    const double u = melody_pitch + gu;
    if (u > 108) continue;
    for (const double gl : lower_gaps) {
      if (!(gl == 3 || gl == 4 || gu == 3 || gu == 4)) continue;
      const double l = melody_pitch - gl;
      if (l < 28) continue;
      const double span = u - l;
      const double r = jsmath::js_rem12(span);
      // For whole-number gaps this removes spans up to 4 and the span of 6. Around 64, gaps 3 and
      // 3 give 67 and 61, a tritone, and are dropped; gaps 3 and 4 give 67 and 60, a fifth, and
      // stay.
      if (span <= 4 || (span <= 8 && (r == 1 || r == 6 || r == 11)) ||
          (span <= 6 && (r == 1 || r == 2 || r == 10 || r == 11)))
        continue;
      if (!in_scale(u) || !in_scale(l)) continue;
      if (far(neighbours.previousUpper, u, limit) || far(neighbours.previousLower, l, limit) ||
          far(neighbours.nextUpper, u, limit) || far(neighbours.nextLower, l, limit))
        continue;
      out.emplace_back(u, l);
    }
  }
  return out;
}

bool has_transition_safe_split_pair_opportunity(bool enabled,
                                                std::optional<std::span<const double>> scale_pitch_classes,
                                                std::span<const double> upper_gaps, std::span<const double> lower_gaps,
                                                double melody_pitch, const SplitPairNeighbours& neighbours) {
  return !collect_transition_safe_split_pairs(enabled, scale_pitch_classes, upper_gaps, melody_pitch, 11, lower_gaps,
                                              neighbours)
              .empty();
}

}  // namespace harmony_core::engine::output_adapter_simple_harmony_3rds_compact_contract
