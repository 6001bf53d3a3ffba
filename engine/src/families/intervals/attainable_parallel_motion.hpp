#pragma once
// Shared tools of the interval-family styles: the cost of one harmony step
// against one melody step (parallel motion is rewarded, opposite or static
// motion penalised) and the pitches of a range that continue a line in
// parallel with the melody on its side and in its interval classes.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace harmony_core::engine::attainable_parallel_motion {

// Absent options take their defaults.
struct AttainableParallelMotionScoreOptions {
  std::optional<double> max_step;                 // 12
  std::optional<double> parallel_reward;          // 48
  std::optional<double> opposite_motion_penalty;  // 180
  std::optional<double> static_harmony_penalty;   // 104
  std::optional<double> overshoot_penalty;        // 92
  std::optional<double> mismatch_weight;          // 1.1
};

// Borrowed by the candidate generator.
struct AttainableParallelFamilyRequest {
  std::optional<double> max_step;  // 11 when absent
  std::string_view placement;      // "above", "below", or no side
  std::span<const double> allowed_interval_classes;
  double previous_harmony_pitch = 0;
  double previous_melody_pitch = 0;
  double melody_pitch = 0;
  double min_pitch = 0;
  double max_pitch = 0;
  std::optional<std::span<const double>> allowed_pitch_classes;
};

// Lower is better; a parallel step costs less than nothing.
double score_attainable_parallel_motion(const AttainableParallelMotionScoreOptions& options,
                                        double previous_harmony_pitch, double harmony_pitch,
                                        double previous_melody_pitch, double melody_pitch);

// Candidate pitches in preference order: smallest move first, then the
// distance to the melody nearest the previous one, then the lower pitch. A
// range without finite bounds lists nothing.
std::vector<double> build_attainable_parallel_family_candidates(const AttainableParallelFamilyRequest& request);

}  // namespace harmony_core::engine::attainable_parallel_motion
