#pragma once
// The beam-search counterpoint writer (greedy at width 1): candidate pitches
// per melody note, the chord-identity filters, the two local scorers and the
// shared penalties, and the look-ahead over second-voice completions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vertical_sonority_microscope.hpp"
#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "analysis/counterpoint_policy_evaluator.hpp"
#include "routes/counterpoint_types.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::single_voice_generator {

using counterpoint_policy_evaluator::Counterpoint2vAboveGuideRailEvaluation;
using counterpoint_types::CandidateGeneratorKind;
using counterpoint_types::CounterpointConfig;
using counterpoint_types::CounterpointScoringContext;
using counterpoint_types::ScoringFunctionKind;
using counterpoint_types::VoiceRange;
using types::Note;
using vertical_sonority_microscope::VerticalSonorityAnalysis;

// ---- consonance and candidates ----

// The above set (0, 3, 4, 7, 8, 9) for exactly "above", else the general set (adds 5).
std::vector<double> consonant_intervals_for_placement(std::optional<std::string_view> placement);
// Interval class in the set of the placement; an absent placement counts as "above".
bool is_consonant(std::optional<std::string_view> placement, double interval);

std::vector<double> generate_consonant_candidates(double melody_pitch, const VoiceRange& range,
                                                  const std::vector<double>& scale_pitch_classes,
                                                  std::optional<std::string_view> placement);
std::vector<double> generate_chord_tone_candidates(const std::vector<double>& chord_pitch_classes,
                                                   const VoiceRange& range,
                                                   const std::vector<double>& scale_pitch_classes, double upper_bound,
                                                   const std::optional<std::vector<double>>& excluded);
std::vector<double> generate_melody_interval_candidates(const VoiceRange& range,
                                                        const std::vector<double>& scale_pitch_classes,
                                                        double melody_pitch,
                                                        const std::optional<std::vector<double>>& excluded,
                                                        const std::optional<std::vector<double>>& intervals);

// ---- shared penalties ----

VerticalSonorityAnalysis analyze_for_context(const std::vector<double>& harmony_pitches,
                                             const CounterpointScoringContext& context);
// Perfect intervals reached in similar motion with any voice if the line took
// the candidate at note `index`.
double count_parallel_perfects(const std::vector<std::vector<Note>>& voices, const std::vector<Note>& line,
                               double candidate, double index);
// Penalty (>= 0) for answering a repeated melody pitch with a repeated figure.
double compute_motif_reuse_penalty(const std::vector<Note>& melody, const std::vector<double>& line, double index,
                                   double candidate, double other_voice_count);
// Adjustment (<= 0) for chord tones rubbing a semitone against a chromatic
// melody note on a weak beat.
double score_counterpoint_2v_above_weak_beat_chromatic_rub(const VerticalSonorityAnalysis& analysis,
                                                           const CounterpointScoringContext& context);

// ---- scorers ----

double score_counterpoint_candidate(double candidate, const CounterpointScoringContext& context,
                                    const CounterpointConfig& config);
double score_chordal_candidate(const CounterpointScoringContext& context, const CounterpointConfig& config,
                               double candidate);

// ---- chord-identity filters ----

std::vector<double> filter_second_above_candidates_by_chord_identity(const std::vector<double>& candidates,
                                                                     const CounterpointScoringContext& context);
std::vector<double> filter_primary_above_candidates_by_reachable_identity(const std::vector<double>& candidates,
                                                                          const CounterpointScoringContext& context);
std::vector<double> filter_primary_below_candidates_by_vertical_sonority(const std::vector<double>& candidates,
                                                                         const CounterpointScoringContext& context);

// The best second voice above each first-voice candidate.
struct SecondAboveCompletion {
  std::optional<Counterpoint2vAboveGuideRailEvaluation> evaluation;  // none when no second voice fits
  double primary_pitch = 0;
  double best_score = 0;  // -infinity when no second voice fits
};
std::vector<SecondAboveCompletion> scan_second_above_completions(const std::vector<double>& candidates,
                                                                 const VoiceRange& range,
                                                                 const CounterpointScoringContext& context);

// ---- the writer ----

// Beats per measure of a time-signature text; 4 when unreadable.
double beats_per_measure(std::string_view meter);
// Strong beats of a measure: 0 and 2 in four, the downbeat in two or three,
// the even whole beats otherwise. Exact comparisons; a zero measure has none.
bool is_strong_beat(double beat, double measure_beats);

// Largest beam the counterpoint writer keeps; wider requests are held to it.
inline constexpr std::size_t kMaxCounterpointBeamWidth = 128;

tsr::Result<std::vector<Note>> generate_counterpoint_voice(
    const std::vector<Note>& melody, const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
    const VoiceRange& voice_range, const std::vector<double>& scale_pitch_classes, double beam_width,
    const CounterpointConfig& config, std::string_view meter, const std::vector<std::vector<Note>>& existing_voices,
    std::optional<CandidateGeneratorKind> candidate_generator, std::optional<ScoringFunctionKind> scoring_function);

}  // namespace harmony_core::engine::single_voice_generator
