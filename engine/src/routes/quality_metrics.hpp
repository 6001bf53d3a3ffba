#pragma once
// Quality measures of harmony voices against the melody and each other:
// contrary and stepwise motion, common tones, spacing, parallel perfects,
// crossings, leap recovery, the phrase arc, and one overall score from 0 to
// 100. Only the note pitches are read; note i of every voice is aligned with
// melody position i.

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::quality_metrics {

using tier2_types::HarmonyVoice;

struct PhraseArcMetricsSummary {
  double phraseArcScore = 0;
  double avgBuildQuality = 0;
  double avgResolutionQuality = 0;
  friend bool operator==(const PhraseArcMetricsSummary&, const PhraseArcMetricsSummary&) = default;
};

tier3_types::QualityMetrics compute_quality_metrics(
    const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>& chords);

// Share of voice moves against the melody that go the other way (1) or where
// one side holds (0.5).
double calculate_contrary_motion_ratio(const std::vector<HarmonyVoice>& voices,
                                       const std::vector<double>& melody_pitches);
// Share of adjacent note pairs at most 2 semitones apart.
double calculate_stepwise_motion_ratio(const std::vector<HarmonyVoice>& voices);
// Average number of voices holding their pitch per transition (may exceed 1).
double calculate_common_tone_retention(const std::vector<HarmonyVoice>& voices);
// Share of neighbouring-voice gaps from 3 to 12 semitones (19 for the lowest pair).
double calculate_spacing_quality(const std::vector<HarmonyVoice>& voices);
// Parallel fifths and octaves between the parts, the melody first when given and not empty.
double count_parallel_perfect_violations(const std::vector<HarmonyVoice>& voices,
                                         const std::optional<std::vector<double>>& melody_pitches);
// Crossings with the voices ordered by `voiceIndex`.
double count_voice_crossing_violations(const std::vector<HarmonyVoice>& voices);
// Share of leaps (more than 7 semitones) answered by a step back of at most 2.
double calculate_leap_recovery_rate(const std::vector<HarmonyVoice>& voices);
PhraseArcMetricsSummary calculate_phrase_arc_metrics(
    const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>& chords);
// Tension of a chord symbol, 0.5 for symbols outside the table.
double get_tension_for_chord(std::string_view symbol);
// The weighted overall score of the seven measures, rounded and clamped to
// [0, 100]; a NaN measure gives NaN.
double calculate_overall_score(const tier3_types::QualityMetrics& metrics);

}  // namespace harmony_core::engine::quality_metrics

template <>
struct tsr::json::RecordDef<harmony_core::engine::quality_metrics::PhraseArcMetricsSummary> {
  using T = harmony_core::engine::quality_metrics::PhraseArcMetricsSummary;
  static constexpr std::string_view name = "struct PhraseArcMetricsSummary";
  static constexpr auto fields =
      std::make_tuple(field("phraseArcScore", &T::phraseArcScore), field("avgBuildQuality", &T::avgBuildQuality),
                      field("avgResolutionQuality", &T::avgResolutionQuality));
  static constexpr auto array_form = ArrayForm::Exact;
};
