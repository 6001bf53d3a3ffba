#pragma once
// Scores of the tier-2 Viterbi search: how well one candidate voicing fits a
// melody position by itself (the emission score) and how well the move from
// one voicing to the next sounds (the transition score, which also hands the
// next transition the state it needs), with the small helpers they share;
// and the search itself, which picks one candidate voicing per position.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/draw.hpp"
#include "harmony_core/types.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/continuity_scoring.hpp"
#include "voicing/dissonance_tracking.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::viterbi_dp {

using dissonance_tracking::DissonanceType;
using style_profiles::MelodicLineConfig;
using style_profiles::VoiceLeadingProfile;
using stochastic_sampling::Draw;
using tier2_types::MelodicLineContext;
using tier2_types::NeuralVoicingPrediction;
using tier2_types::VoiceLeadingGraph;
using tier2_types::VoicingNode;

// What the search knows about the melody beyond the current position.
struct LookaheadContext {
  std::optional<double> nextMelodyPitch;
  double tonic = 0;  // pitch class
  bool isMinor = false;
  friend bool operator==(const LookaheadContext&, const LookaheadContext&) = default;
};

// The score of one transition and the per-voice state the next one reads.
struct TransitionScoreResult {
  double score = 0;
  // Current pitch minus previous pitch, for the voices both voicings have.
  std::vector<double> currentIntervals;
  // Per voice: the dissonance still waiting for resolution, or none.
  std::vector<std::optional<DissonanceType>> newDissonances;
  // Per voice: consecutive moves of more than 5 semitones ending here; empty
  // when the large-leap penalty is 0.
  std::vector<double> consecutiveLeapCounts;
  friend bool operator==(const TransitionScoreResult&, const TransitionScoreResult&) = default;
};

// The melodic-line settings with every absent field at its default.
struct ResolvedMelodicLineConfig {
  std::vector<double> checkpointBeats;
  double beatsPerMeasure = 0;
  std::vector<double> consonantIntervals;
  std::string placement;
  double minMelodySpacing = 0;
  double melodicWindow = 0;
  double dissonantStepPenalty = 0;
  double dissonantLeapPenalty = 0;
  double dissonantResolutionBonus = 0;
  double staticNotePenalty = 0;
  double checkpointDissonancePenalty = 0;
  friend bool operator==(const ResolvedMelodicLineConfig&, const ResolvedMelodicLineConfig&) = default;
};

// Copies every present field; every absent one (all of them without a
// configuration) takes its default.
ResolvedMelodicLineConfig resolve_melodic_line_config(const std::optional<MelodicLineConfig>& config);

// The chord's pitch classes: the root value itself, then the other chord
// tones modulo 12 without repeats; none without a root.
std::optional<std::vector<double>> get_chord_tone_pcs(std::optional<double> root,
                                                      const std::optional<std::string>& quality);

// How the interval class of `interval` suits the tension at `position` of a
// sequence of `period` positions (late = its last fifth).
double score_tension_alignment(const std::optional<std::vector<double>>& allowed_interval_classes, double interval,
                               double tension, double position, double period);

// `reward` when the voicing's first pitch is the chord's third and neither the
// melody nor another voice already sounds it (nor does the melody lie a
// semitone from it); 0 otherwise.
double close_harmony_stack_third_reward(const VoicingNode& node, std::span<const double> other_voice_pitches,
                                        double melody_pitch, double reward);

// Fit of one candidate voicing at one melody position (higher is better).
double calculate_emission_score(const VoicingNode& node, const VoiceLeadingProfile& profile,
                                const std::optional<MelodicLineConfig>& melodic_line_config, bool is_checkpoint,
                                bool is_phrase_end, bool is_strong_beat, double melody_pitch, double tension,
                                std::optional<double> phrase_position, std::optional<double> position_index,
                                std::optional<double> position_count, double neural_weight,
                                const std::optional<LookaheadContext>& lookahead,
                                const std::optional<NeuralVoicingPrediction>& neural_prediction);

// The continuity curve that prices large leaps in the transition score; built
// once per process on first use.
const continuity_scoring::ContinuityPenaltyConfig& viterbi_leap_continuity_config();

// Quality of the move from `previous` to `current` (higher is better), with
// the motions, open dissonances and leap counts the next transition reads;
// the previous transition's lists come in empty at the first transition;
// with `record_alone`, for a move whose score is known, only the lists are
// made and the score is left 0. Advances work counter 0 once per call.
TransitionScoreResult calculate_transition_score(
    const VoicingNode& previous, const VoicingNode& current, const VoiceLeadingProfile& profile,
    std::span<const double> previous_intervals, double melody_motion, std::optional<double> previous_melody_pitch,
    std::optional<double> current_melody_pitch, std::optional<double> phrase_position,
    std::optional<double> position_index, const std::optional<MelodicLineConfig>& melodic_line_config,
    bool is_checkpoint, bool is_phrase_end,
    std::span<const std::optional<DissonanceType>> previous_dissonances,
    std::span<const double> previous_leap_counts, std::span<const double> existing_previous_pitches,
    std::span<const double> existing_current_pitches, bool record_alone = false);

// Sorts a candidate's pitches ascending with NaN last, stably (equal pitches,
// -0 and +0 among them, and all NaNs keep their order); the short lists of
// the search are sorted in place, without scratch room.
void sort_pitches_nan_last(std::span<double> pitches);

// For each candidate of one position, the index of the first candidate that
// is the same in every field, bit for bit (a NaN matches only the same NaN,
// -0 never matches 0); its own index when no earlier one is.
void first_same_candidates(std::span<const VoicingNode> layer, std::vector<std::size_t>& first);

// The best path through a candidate graph.
struct ViterbiResult {
  std::vector<VoicingNode> voicings;  // one per position, in position order
  bool pathFound = false;
  double relaxationLevel = 0;
  double score = 0;  // cumulative score of the chosen end cell
  friend bool operator==(const ViterbiResult&, const ViterbiResult&) = default;
};

// The layers of a search read in place: layer t is *layers[t], so positions
// with equal candidates share one list. With beats, the candidate chosen at
// layer t takes beats[t] as its position; without, it keeps its own.
struct CandidateLayers {
  std::vector<const std::vector<VoicingNode>*> layers;
  std::vector<double> beats;
};

// The graph's own layers, in place.
CandidateLayers layers_of(const VoiceLeadingGraph& graph);

// Chooses one candidate voicing per position of `graph` so that the sum of
// emission, transition, motivic and final-cadence terms is largest. With a
// positive `creativityLevel` the end state is drawn (one draw) among the five
// best; otherwise no draw is taken. Never fails: without a position, or with
// an empty position, the result has no path. `relaxationLevel` is always 0.
ViterbiResult run_viterbi(const VoiceLeadingGraph& graph, std::span<const types::Note> melody,
                          std::span<const double> tension_curve, const VoiceLeadingProfile& profile,
                          const std::optional<MelodicLineContext>& context, Draw& draw);
// The same on layers read in place.
ViterbiResult run_viterbi(const CandidateLayers& layers, std::span<const types::Note> melody,
                          std::span<const double> tension_curve, const VoiceLeadingProfile& profile,
                          const std::optional<MelodicLineContext>& context, Draw& draw);

}  // namespace harmony_core::engine::viterbi_dp

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::viterbi_dp::ViterbiResult> {
  using T = harmony_core::engine::viterbi_dp::ViterbiResult;
  static constexpr std::string_view name = "struct ViterbiResult";
  static constexpr auto fields =
      std::make_tuple(field("voicings", &T::voicings), field("pathFound", &T::pathFound),
                      field("relaxationLevel", &T::relaxationLevel), field("score", &T::score));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::viterbi_dp::LookaheadContext> {
  using T = harmony_core::engine::viterbi_dp::LookaheadContext;
  static constexpr std::string_view name = "struct LookaheadContext";
  static constexpr auto fields = std::make_tuple(field("nextMelodyPitch", &T::nextMelodyPitch),
                                                 field("tonic", &T::tonic), field("isMinor", &T::isMinor));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::viterbi_dp::TransitionScoreResult> {
  using T = harmony_core::engine::viterbi_dp::TransitionScoreResult;
  static constexpr std::string_view name = "struct TransitionScoreResult";
  static constexpr auto fields =
      std::make_tuple(field("score", &T::score), field("currentIntervals", &T::currentIntervals),
                      field("newDissonances", &T::newDissonances),
                      field("consecutiveLeapCounts", &T::consecutiveLeapCounts));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
