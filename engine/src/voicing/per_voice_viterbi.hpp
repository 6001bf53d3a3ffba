#pragma once
// Voice-by-voice generation: single-pitch candidates per voice and chord
// position, chosen by the Viterbi search with its relaxation ladder. Each
// voice written joins the pitches that the next voices stack against, so
// earlier voices constrain later ones and never the other way round.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/draw.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::engine::per_voice_viterbi {

using tier2_types::VoiceRange;
using tier2_types::VoicingNode;

// Window of the "melodic-line" strategy; absent values are "below", 12 and 2.
struct MelodicLinePlacementConfig {
  std::optional<std::string> placement;
  std::optional<double> melodicWindow;
  std::optional<double> minMelodySpacing;
  friend bool operator==(const MelodicLinePlacementConfig&, const MelodicLinePlacementConfig&) = default;
};

struct SinglePitchCandidateOptions {
  std::optional<std::string> candidateStrategy;  // absent: chord tones
  std::optional<std::vector<double>> preferredIntervals;
  std::optional<bool> rootPreference;  // carried; no generator reads it
  std::optional<double> minSpacing;    // 2 when absent
  std::optional<double> targetDiatonicInterval;  // 2 when absent
  std::optional<std::string> intervalDirection;  // "below" when absent
  std::optional<bool> includeIntervalVariants;   // true when absent
  std::optional<double> pedalOctave;             // 3 when absent
  bool stackAbove = false;
  std::optional<MelodicLinePlacementConfig> melodicLineConfig;
  std::optional<std::vector<double>> targetIntervalSemitones;
  bool strictTargetIntervals = false;
  std::optional<std::vector<double>> allVoicePitchesForHarshFilter;
  std::optional<double> maxPitchOverride;  // 84 when absent
  bool injectChordThird = false;
  friend bool operator==(const SinglePitchCandidateOptions&, const SinglePitchCandidateOptions&) = default;
};

struct PerVoiceViterbiInput {
  std::vector<types::Note> melody;
  harmonic_skeleton::HarmonicSkeletonResult skeleton;
  std::vector<double> tensionCurve;
  std::vector<cadence_detector::PhraseBoundary> phrases;
  double voiceCount = 0;
  std::vector<VoiceRange> voiceRanges;  // range of voice k at index k
  style_profiles::VoiceLeadingProfile profile;
  std::vector<double> scalePitchClasses;
  double tonic = 0;
  bool isMinor = false;
  std::string durationMode;
  std::optional<std::string> placement;
  std::optional<std::vector<std::vector<double>>> preExistingVoicePitches;
  std::optional<std::vector<double>> ceilingPitches;
  std::optional<std::vector<tier2_types::NeuralVoicingPrediction>> neuralVoicingPredictions;
  std::optional<double> neuralVoicingWeight;
  std::optional<std::vector<std::optional<style_profiles::VoiceLeadingProfile>>> voiceProfiles;
  bool vl1FillKeepOrder = false;
  // Code only: fill empty positions with a chord tone below the melody.
  bool fillChordToneFallback = false;
  friend bool operator==(const PerVoiceViterbiInput&, const PerVoiceViterbiInput&) = default;
};

struct PerVoiceViterbiOutput {
  std::vector<tier2_types::HarmonyVoice> voices;
  std::vector<tier2_types::ChordState> chordStates;
  double relaxationLevel = 0;
  friend bool operator==(const PerVoiceViterbiOutput&, const PerVoiceViterbiOutput&) = default;
};

// ---- single-pitch candidates ----

// The pitches one voice may take at one position, by the options' strategy,
// in generation order. `other_pitches` are the voices this one stacks
// against (a NaN there counts as no pitch); `scale` is the list of allowed
// pitch classes.
std::vector<VoicingNode> generate_single_pitch_candidates(std::string_view chord, bool is_minor,
                                                          const VoiceRange& range,
                                                          std::span<const double> other_pitches, double tonic,
                                                          double melody_pitch, double position,
                                                          std::span<const double> scale,
                                                          const std::optional<SinglePitchCandidateOptions>& options);

// Tonic and (when different) dominant pedal in the octave band 28..55.
std::vector<VoicingNode> generate_pedal_candidates(std::string_view chord, double tonic, double pedal_octave,
                                                   double position);

// Fixed semitone offsets from the melody (written for a voice below it).
std::vector<VoicingNode> generate_melody_interval_single_pitch(
    std::span<const double> scale, std::span<const double> preferred_intervals, std::span<const double> other_pitches,
    double melody_pitch, const VoiceRange& range, double position, double min_spacing, std::string_view chord,
    std::span<const double> chord_pcs, const std::optional<std::string>& direction);

// Appends the chord's third in every octave of the range that fits.
void inject_chord_third_candidate(std::vector<VoicingNode>& candidates, const voicing_generator::ChordMetadata& meta,
                                  std::span<const double> other_pitches, std::span<const double> scale,
                                  double melody_pitch, const VoiceRange& range, double position, double min_spacing,
                                  const std::optional<std::string>& direction, std::string_view chord);

// A fixed number of scale steps from the melody, with neighbouring steps and
// octaves, the fifth repair and the strict or complementary fallbacks.
std::vector<VoicingNode> generate_diatonic_interval_candidates(
    std::span<const double> scale, std::string_view direction, const VoiceRange& range, double melody_pitch,
    double target_steps, double position, double min_spacing, std::span<const double> other_pitches,
    std::string_view chord, bool include_variants, bool stack_above,
    const std::optional<std::vector<double>>& target_semitones, bool strict);

// The pitch `steps` scale degrees from `pitch`, strictly on the side of the
// step sign (a pitch outside the scale starts from its nearest degree).
double get_diatonic_pitch(std::span<const double> scale, double pitch, double steps);

// ---- the generator ----

PerVoiceViterbiOutput generate_per_voice_viterbi(const PerVoiceViterbiInput& input, stochastic_sampling::Draw& draw);

// Phrase ends, strong beats (four-beat bars) and phrase fractions per chord.
tier2_types::MelodicLineContext build_melodic_line_context(
    const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
    std::span<const cadence_detector::PhraseBoundary> phrases, std::span<const types::Note> melody);

}  // namespace harmony_core::engine::per_voice_viterbi

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::per_voice_viterbi::MelodicLinePlacementConfig> {
  using T = harmony_core::engine::per_voice_viterbi::MelodicLinePlacementConfig;
  static constexpr std::string_view name = "struct MelodicLinePlacementConfig";
  static constexpr auto fields =
      std::make_tuple(field("placement", &T::placement), field("melodicWindow", &T::melodicWindow),
                      field("minMelodySpacing", &T::minMelodySpacing));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::per_voice_viterbi::SinglePitchCandidateOptions> {
  using T = harmony_core::engine::per_voice_viterbi::SinglePitchCandidateOptions;
  static constexpr std::string_view name = "struct SinglePitchCandidateOptions";
  static constexpr auto fields = std::make_tuple(
      field("candidateStrategy", &T::candidateStrategy), field("preferredIntervals", &T::preferredIntervals),
      field("rootPreference", &T::rootPreference), field("minSpacing", &T::minSpacing),
      field("targetDiatonicInterval", &T::targetDiatonicInterval), field("intervalDirection", &T::intervalDirection),
      field("includeIntervalVariants", &T::includeIntervalVariants), field("pedalOctave", &T::pedalOctave),
      field("stackAbove", &T::stackAbove), field("melodicLineConfig", &T::melodicLineConfig),
      field("targetIntervalSemitones", &T::targetIntervalSemitones),
      field("strictTargetIntervals", &T::strictTargetIntervals),
      field("allVoicePitchesForHarshFilter", &T::allVoicePitchesForHarshFilter),
      field("maxPitchOverride", &T::maxPitchOverride), field("injectChordThird", &T::injectChordThird));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::per_voice_viterbi::PerVoiceViterbiInput> {
  using T = harmony_core::engine::per_voice_viterbi::PerVoiceViterbiInput;
  static constexpr std::string_view name = "struct PerVoiceViterbiInput";
  static constexpr auto fields = std::make_tuple(
      field("melody", &T::melody), field("skeleton", &T::skeleton), field("tensionCurve", &T::tensionCurve),
      field("phrases", &T::phrases), field("voiceCount", &T::voiceCount), field("voiceRanges", &T::voiceRanges),
      field("profile", &T::profile), field("scalePitchClasses", &T::scalePitchClasses), field("tonic", &T::tonic),
      field("isMinor", &T::isMinor), field("durationMode", &T::durationMode), field("placement", &T::placement),
      field("preExistingVoicePitches", &T::preExistingVoicePitches), field("ceilingPitches", &T::ceilingPitches),
      field("neuralVoicingPredictions", &T::neuralVoicingPredictions),
      field("neuralVoicingWeight", &T::neuralVoicingWeight), field("voiceProfiles", &T::voiceProfiles),
      field("vl1FillKeepOrder", &T::vl1FillKeepOrder));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::per_voice_viterbi::PerVoiceViterbiOutput> {
  using T = harmony_core::engine::per_voice_viterbi::PerVoiceViterbiOutput;
  static constexpr std::string_view name = "struct PerVoiceViterbiOutput";
  static constexpr auto fields = std::make_tuple(field("voices", &T::voices), field("chordStates", &T::chordStates),
                                                 field("relaxationLevel", &T::relaxationLevel));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
