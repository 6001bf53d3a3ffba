#pragma once
// The two skeleton generators.
//
// - `generate_harmonic_skeleton` (segment skeleton): one chord every
//   beatsPerChord beats from the first melody note to the melody's end. The
//   cadence plan's chords are placed first and locked; the free grid
//   positions are filled segment by segment by the chord sequence planner
//   ("phrase-sequence-planner") or position by position by the greedy
//   chooser. A Picardy ending and seventh-chord extensions finish the list.
// - `generate_melody_aligned_skeleton`: one chord per melody note, chosen by
//   the planner or the greedy chooser (which may hold a chord within a
//   beatsPerChord window), then collapsed to the requested harmonic pace;
//   with applied dominants on, applied dominants of a first run replace the
//   chords of a plain run only where the melody sounds their leading tone.
//   The "held" and "moderate" paces record the final-note chord when the
//   configuration asks for it.

#include <span>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"

namespace harmony_core::engine::harmonic_skeleton {

// What the cadence chords are locked with.
struct LockContext {
  double tonic = 0;
  std::span<const double> scale;
  bool picardyThird = false;
  bool allowChromaticChordTargets = false;
};

// One locked chord per required chord of each cadence, step beats apart from
// the cadence's preparation start, made to fit the scale; with picardyThird
// in minor the last cadence's closing "i" becomes "I".
std::vector<SkeletonChord> lock_cadence_chords(const cadence_detector::CadencePlanResult& plan,
                                               const LockContext& context, double step);

HarmonicSkeletonResult generate_harmonic_skeleton(std::span<const types::Note> melody,
                                                  std::span<const cadence_detector::PhraseBoundary> phrases,
                                                  const cadence_detector::CadencePlanResult& cadence_plan,
                                                  std::span<const double> scale,
                                                  const SkeletonGenerationConfig& config);

// The melody-aligned skeleton with the applied-dominant second opinion.
HarmonicSkeletonResult generate_melody_aligned_skeleton(std::span<const types::Note> melody,
                                                        std::span<const double> scale,
                                                        const SkeletonGenerationConfig& config);

// One run of the melody-aligned skeleton: planning, conversion and pace.
HarmonicSkeletonResult generate_melody_aligned_skeleton_planned(std::span<const types::Note> melody,
                                                                std::span<const double> scale,
                                                                const SkeletonGenerationConfig& config);

}  // namespace harmony_core::engine::harmonic_skeleton
