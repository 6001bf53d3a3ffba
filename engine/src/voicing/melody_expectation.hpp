#pragma once
// Melody expectation: whether the next melody note does what the current one
// leads a listener to expect (tendency tones of the key and their
// resolutions), and how well the planned chord and the bass support it.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::melody_expectation {

// A scale degree that pulls towards a resolution.
struct TendencyTone {
  std::string type;  // "leading-tone", "supertonic", "raised-four", "lowered-seven"
  double currentDegree = 0;
  double expectedResolution = 0;  // target degree, semitones above the tonic
  double resolutionPitch = 0;
  double strength = 0;  // 0 to 1
  friend bool operator==(const TendencyTone&, const TendencyTone&) = default;
};

struct StepwiseMotion {
  std::string direction;  // "ascending" or "descending"
  double interval = 0;    // semitones
  double strength = 0;
  friend bool operator==(const StepwiseMotion&, const StepwiseMotion&) = default;
};

struct MelodyLookaheadContext {
  double currentPitch = 0;
  std::optional<double> nextPitch;
  double tonic = 0;  // pitch class
  bool isMinor = false;
  double currentChordRoot = 0;  // pitch class
  std::string currentChordQuality;
  std::optional<double> prevBassNote;
  std::optional<double> currentBassNote;
  friend bool operator==(const MelodyLookaheadContext&, const MelodyLookaheadContext&) = default;
};

struct StepwiseSupportContext {
  std::string melodyDirection;  // "ascending" or "descending"
  std::optional<double> prevBassNote;
  std::optional<double> currentBassNote;
  friend bool operator==(const StepwiseSupportContext&, const StepwiseSupportContext&) = default;
};

std::optional<TendencyTone> get_tendency_tone(bool is_minor, double melody_pitch, double tonic);
// A step of one or two semitones, if the move is one.
std::optional<StepwiseMotion> get_stepwise_motion(double from_pitch, double to_pitch);
// Reward (0 or more) for the melody's move to its next note under the chord
// and bass of the position.
double score_melody_lookahead(const MelodyLookaheadContext& context);
// How the bass supports a melody step: 2 when it holds, 1 when it moves the
// same way, 4 when it moves against it; 0 without both bass notes.
double score_stepwise_support(const StepwiseSupportContext& context);

}  // namespace harmony_core::engine::melody_expectation

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::melody_expectation::TendencyTone> {
  using T = harmony_core::engine::melody_expectation::TendencyTone;
  static constexpr std::string_view name = "struct TendencyTone";
  static constexpr auto fields = std::make_tuple(
      field("type", &T::type), field("currentDegree", &T::currentDegree),
      field("expectedResolution", &T::expectedResolution), field("resolutionPitch", &T::resolutionPitch),
      field("strength", &T::strength));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::melody_expectation::StepwiseMotion> {
  using T = harmony_core::engine::melody_expectation::StepwiseMotion;
  static constexpr std::string_view name = "struct StepwiseMotion";
  static constexpr auto fields = std::make_tuple(field("direction", &T::direction), field("interval", &T::interval),
                                                 field("strength", &T::strength));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::melody_expectation::MelodyLookaheadContext> {
  using T = harmony_core::engine::melody_expectation::MelodyLookaheadContext;
  static constexpr std::string_view name = "struct MelodyLookaheadContext";
  static constexpr auto fields = std::make_tuple(
      field("currentPitch", &T::currentPitch), field("nextPitch", &T::nextPitch), field("tonic", &T::tonic),
      field("isMinor", &T::isMinor), field("currentChordRoot", &T::currentChordRoot),
      field("currentChordQuality", &T::currentChordQuality), field("prevBassNote", &T::prevBassNote),
      field("currentBassNote", &T::currentBassNote));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::melody_expectation::StepwiseSupportContext> {
  using T = harmony_core::engine::melody_expectation::StepwiseSupportContext;
  static constexpr std::string_view name = "struct StepwiseSupportContext";
  static constexpr auto fields =
      std::make_tuple(field("melodyDirection", &T::melodyDirection), field("prevBassNote", &T::prevBassNote),
                      field("currentBassNote", &T::currentBassNote));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
