#pragma once
// Two optional terms of a refinement candidate's score: how a candidate
// pitch fits the tension arc of its phrase, and how it treats a dissonance
// left by the voice's two previous notes.

#include <string_view>
#include <tuple>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::candidate_heuristic_contributions {

struct PhraseArcContext {
  std::vector<harmonic_skeleton::SkeletonChord> skeleton;
  std::vector<double> melodyPitches;  // one per position
  double currentPhraseStartPosition = 0;
  double phraseLength = 0;
  friend bool operator==(const PhraseArcContext&, const PhraseArcContext&) = default;
};

struct DissonanceResolutionContext {
  std::vector<double> melodyPitches;  // one per position
  std::vector<bool> strongBeats;      // by position
  bool isPhraseEnding = false;
  friend bool operator==(const DissonanceResolutionContext&, const DissonanceResolutionContext&) = default;
};

// The phrase-arc term of candidate pitch `candidate` at melody position
// `position`. The chord there is the skeleton chord whose position equals
// `note_start`, the start (in beats) of the note being scored.
double score_phrase_arc_contribution(const PhraseArcContext& context, double candidate, double position,
                                     double note_start);

// The dissonance term of `candidate` for note `position` of voice
// `voice_index`: whether it resolves the dissonance of the previous note, and
// a penalty for a harsh interval with the melody at a phrase ending.
double score_dissonance_resolution_contribution(const std::vector<tier2_types::HarmonyVoice>& voices,
                                                const DissonanceResolutionContext& context, double candidate,
                                                double voice_index, double position);

}  // namespace harmony_core::engine::candidate_heuristic_contributions

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::candidate_heuristic_contributions::PhraseArcContext> {
  using T = harmony_core::engine::candidate_heuristic_contributions::PhraseArcContext;
  static constexpr std::string_view name = "struct PhraseArcContext";
  static constexpr auto fields = std::make_tuple(
      field("skeleton", &T::skeleton), field("melodyPitches", &T::melodyPitches),
      field("currentPhraseStartPosition", &T::currentPhraseStartPosition), field("phraseLength", &T::phraseLength));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::candidate_heuristic_contributions::DissonanceResolutionContext> {
  using T = harmony_core::engine::candidate_heuristic_contributions::DissonanceResolutionContext;
  static constexpr std::string_view name = "struct DissonanceResolutionContext";
  static constexpr auto fields = std::make_tuple(field("melodyPitches", &T::melodyPitches),
                                                 field("strongBeats", &T::strongBeats),
                                                 field("isPhraseEnding", &T::isPhraseEnding));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
