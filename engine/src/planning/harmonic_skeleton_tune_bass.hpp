#pragma once
// The tune-bass pass: the finished skeleton heard with the tune as its bass
// line. Wherever the tune sounds the fifth of the chord above it the two
// form a six-four; runs of these that the voice-leading stage's six-four
// rules do not explain are faults of the plan. The pass visits the chords
// under such runs one at a time, tries replacement chords ranked with the
// planner's own contexts and scores, and keeps a replacement only when it
// removes the fault without costing the melody its support, the closing
// cadence its function, the bars their chord rhythm or the piece its
// harmonic pace. Every other attempt is rolled back.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "song/model.hpp"

namespace harmony_core::engine::harmonic_skeleton {

// One six-four run of the census: tune notes first through last (indices
// into the tune sorted by start) and whether the stage's rules explain it.
struct SixFourRun {
  std::size_t first = 0;
  std::size_t last = 0;
  bool classified = false;
  friend bool operator==(const SixFourRun&, const SixFourRun&) = default;
};

// The chord as the voice-leading stage sees it: its pitch classes and root
// in the key, and its quality ("major" when the symbol has none).
voice_leading_stage::model::PlannedChord tune_bass_planned(std::string_view chord, double tonic);

// The six-four census of the tune (sorted by start) under the skeleton, with
// chord_of_note[i] the skeleton chord of tune note i.
std::vector<SixFourRun> tune_bass_six_fours(std::span<const types::Note> tune, std::span<const SkeletonChord> skeleton,
                                            std::span<const std::size_t> chord_of_note, double tonic,
                                            std::optional<std::string_view> meter);

// The pass. `reference` is an earlier state of the skeleton (used only when
// its length matches); the switches allow the leading-tone swap of a "V"
// that differs from the reference, the opening dominant, and keep an opening
// tonic chord.
void apply_tune_bass_six_four_with(std::vector<SkeletonChord>& skeleton, std::span<const types::Note> tune,
                                   std::span<const double> scale, const SkeletonGenerationConfig& config,
                                   std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                                   bool opening_dominant, bool opening_tonic);

// The pass with the opening-tonic rule off.
void apply_tune_bass_six_four(std::vector<SkeletonChord>& skeleton, std::span<const types::Note> tune,
                              std::span<const double> scale, const SkeletonGenerationConfig& config,
                              std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                              bool opening_dominant);

namespace detail {

// Whether the six-four run first..last of the song is explained; the pass
// asks the stage's classifier, tests may stand in their own.
using SixFourClassifier = std::function<bool(const voice_leading_stage::model::SongView& song,
                                             std::span<const double> bass, std::size_t first, std::size_t last)>;

std::vector<SixFourRun> tune_bass_six_fours_classified(std::span<const types::Note> tune,
                                                       std::span<const SkeletonChord> skeleton,
                                                       std::span<const std::size_t> chord_of_note, double tonic,
                                                       std::optional<std::string_view> meter,
                                                       const SixFourClassifier& classify);

void apply_tune_bass_six_four_classified(std::vector<SkeletonChord>& skeleton, std::span<const types::Note> tune,
                                         std::span<const double> scale, const SkeletonGenerationConfig& config,
                                         std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                                         bool opening_dominant, bool opening_tonic,
                                         const SixFourClassifier& classify);

}  // namespace detail

}  // namespace harmony_core::engine::harmonic_skeleton
