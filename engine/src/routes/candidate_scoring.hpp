#pragma once
// Candidates and their scores for one note of one harmony voice during
// tier-3 refinement: the pitches a Gibbs step may put there (by the
// profile's candidate strategy, limited to the voice range and the scale and
// cleaned of parallel fifths and octaves), the score of each pitch against
// the voice's neighbouring notes, the melody, the planned chord and the other
// voices, and the choice of the best one.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "routes/candidate_heuristic_contributions.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::candidate_scoring {

using style_profiles::VoiceLeadingProfile;
using tier2_types::HarmonyVoice;
using tier2_types::VoiceRange;

// Another voice at the note being re-chosen.
struct OtherVoicePitches {
  double currentPitch = 0;
  std::optional<double> previousPitch;
  friend bool operator==(const OtherVoicePitches&, const OtherVoicePitches&) = default;
};

struct CandidateGenerationOptions {
  std::optional<double> melodyPitch;
  std::optional<VoiceLeadingProfile> profile;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<double> previousMelodyPitch;
  std::optional<double> previousVoicePitch;
  std::optional<double> nextMelodyPitch;
  std::optional<double> nextVoicePitch;
  std::optional<bool> filterParallelPerfects;  // absent or true: the parallel filter may apply
  std::optional<std::vector<OtherVoicePitches>> otherVoices;
  std::optional<double> currentPitch;
  std::optional<double> maxPitchChange;  // largest distance from currentPitch
  bool isCadence = false;                // a checkpoint of the melodic line
  friend bool operator==(const CandidateGenerationOptions&, const CandidateGenerationOptions&) = default;
};

struct InterVoiceParallelInput {
  double candidatePitch = 0;
  std::optional<double> previousCandidatePitch;
  std::optional<std::vector<OtherVoicePitches>> otherVoices;
  friend bool operator==(const InterVoiceParallelInput&, const InterVoiceParallelInput&) = default;
};

struct InterVoiceParallelResult {
  bool hasParallelPerfect = false;
  std::optional<std::string> violationType;  // "parallel-fifth" or "parallel-octave"
  friend bool operator==(const InterVoiceParallelResult&, const InterVoiceParallelResult&) = default;
};

// --- Candidates ---

// Candidate pitches for one note, possibly none. `position` decides the
// melodic-line checkpoints.
std::vector<double> get_candidates_for_position(std::string_view chord_symbol, const VoiceRange& range,
                                                bool is_minor, const std::optional<CandidateGenerationOptions>& options,
                                                double position, double tonic);
// low, low + 1, ... up to high whose pitch class is a chord tone (and a scale
// pitch class when a scale is given), ascending.
std::vector<double> generate_chord_tone_candidates(std::string_view chord_symbol, bool is_minor,
                                                   const std::optional<std::vector<double>>& scale_pitch_classes,
                                                   double low, double high, double tonic);
// melody + interval for each interval, inside [max(low, 40), min(high, 84)],
// not the melody pitch itself and in the scale when one is given.
std::vector<double> generate_melody_interval_candidates(const std::vector<double>& intervals,
                                                        const std::optional<std::vector<double>>& scale_pitch_classes,
                                                        double melody_pitch, double low, double high);
// "below", "above" or "either" from the signs of the non-zero intervals.
std::string resolve_preferred_interval_placement(const std::vector<double>& intervals);
// The candidates without those that would make parallel perfects with the
// melody or another voice (or move too far), or all of them when none would
// survive.
std::vector<double> filter_parallel_perfect_candidates(const std::vector<double>& candidates,
                                                       const CandidateGenerationOptions& options);
// Whether an offer of the melodic-line strategy is taken into `accepted`:
// placement against the melody, inside the range and 40..84, in the scale,
// not yet offered.
bool accept_melodic_line_candidate(double candidate, double melody_pitch, const std::string& placement,
                                   double min_melody_spacing, const VoiceRange& range,
                                   const std::optional<std::vector<double>>& scale_pitch_classes,
                                   const std::vector<double>& accepted);

// --- Scores ---

// Score of candidate pitch `candidate` for note `position` of voice
// `voice_index`. The planned chord is the skeleton chord whose position is
// that note's start.
double score_candidate(double candidate, double voice_index, double position, const std::vector<HarmonyVoice>& voices,
                       const std::vector<double>& melody_pitches,
                       const harmonic_skeleton::HarmonicSkeletonResult& skeleton, const VoiceLeadingProfile& profile,
                       const std::optional<std::vector<OtherVoicePitches>>& other_voices,
                       const std::optional<candidate_heuristic_contributions::DissonanceResolutionContext>& dissonance);
// The move from the voice's previous note into the candidate.
double score_forward_context(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                             const VoiceLeadingProfile& profile, double candidate, double voice_index, double position);
// The move from the candidate to the voice's next note.
double score_backward_context(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                              const VoiceLeadingProfile& profile, double candidate, double voice_index,
                              double position);
InterVoiceParallelResult detect_inter_voice_parallel_perfects(const InterVoiceParallelInput& input);
// The first candidate with the highest score.
tsr::Result<double> select_best_candidate(const std::vector<double>& candidates, const std::vector<double>& scores);

}  // namespace harmony_core::engine::candidate_scoring

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::candidate_scoring::OtherVoicePitches> {
  using T = harmony_core::engine::candidate_scoring::OtherVoicePitches;
  static constexpr std::string_view name = "struct OtherVoicePitches";
  static constexpr auto fields =
      std::make_tuple(field("currentPitch", &T::currentPitch), field("previousPitch", &T::previousPitch));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::candidate_scoring::CandidateGenerationOptions> {
  using T = harmony_core::engine::candidate_scoring::CandidateGenerationOptions;
  static constexpr std::string_view name = "struct CandidateGenerationOptions";
  static constexpr auto fields = std::make_tuple(
      field("melodyPitch", &T::melodyPitch), field("profile", &T::profile),
      field("scalePitchClasses", &T::scalePitchClasses), field("previousMelodyPitch", &T::previousMelodyPitch),
      field("previousVoicePitch", &T::previousVoicePitch), field("nextMelodyPitch", &T::nextMelodyPitch),
      field("nextVoicePitch", &T::nextVoicePitch), field("filterParallelPerfects", &T::filterParallelPerfects),
      field("otherVoices", &T::otherVoices), field("currentPitch", &T::currentPitch),
      field("maxPitchChange", &T::maxPitchChange), field("isCadence", &T::isCadence));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::candidate_scoring::InterVoiceParallelInput> {
  using T = harmony_core::engine::candidate_scoring::InterVoiceParallelInput;
  static constexpr std::string_view name = "struct InterVoiceParallelInput";
  static constexpr auto fields =
      std::make_tuple(field("candidatePitch", &T::candidatePitch),
                      field("previousCandidatePitch", &T::previousCandidatePitch), field("otherVoices", &T::otherVoices));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::candidate_scoring::InterVoiceParallelResult> {
  using T = harmony_core::engine::candidate_scoring::InterVoiceParallelResult;
  static constexpr std::string_view name = "struct InterVoiceParallelResult";
  static constexpr auto fields =
      std::make_tuple(field("hasParallelPerfect", &T::hasParallelPerfect), field("violationType", &T::violationType));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
