#pragma once
// Plain records of the counterpoint writer: the situation in which one
// candidate note is scored, the writer's weights and switches, the two
// selector enumerations and the pitch range of the counter-voice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::counterpoint_types {

// Lowest and highest allowed pitch of the counter-voice, both inclusive.
struct VoiceRange {
  double low = 0;
  double high = 0;
  friend bool operator==(const VoiceRange&, const VoiceRange&) = default;
};

// The situation in which one candidate note of the counter-voice is scored.
struct CounterpointScoringContext {
  double melodyPitch = 0;
  std::optional<double> prevMelodyPitch;
  std::optional<double> prevCounterpointPitch;
  std::vector<double> chordPitchClasses;  // root first
  std::optional<double> chordRoot;
  std::optional<std::string> chordQuality;
  std::optional<bool> isMinorKeyContext;
  bool isStrong = false;
  std::vector<double> scalePitchClasses;
  bool wasLargeLeap = false;        // the line arrived at its previous note by a leap
  double consecutiveLeapCount = 0;  // leaps in a row that ended the line
  std::optional<std::vector<double>> previousVoicePitches;  // voices already written at this note
  std::optional<VoiceRange> voiceRange;
  std::optional<std::string> placement;
  friend bool operator==(const CounterpointScoringContext&, const CounterpointScoringContext&) = default;
};

// Weights (bonuses positive, penalties negative) and switches of the writer.
// The two guard switches count as on only when present and true.
struct CounterpointConfig {
  double contraryMotionBonus = 0;
  double obliqueMotionBonus = 0;
  double parallelMotionPenalty = 0;
  double similarMotionPenalty = 0;
  double stepwiseBonus = 0;
  double largeLeapPenalty = 0;
  double strongBeatConsonanceBonus = 0;
  bool allowWeakBeatDissonance = false;
  double staticPitchPenalty = 0;
  std::optional<double> commonToneBonus;
  std::optional<double> chordToneBonus;
  std::optional<double> thirdSixthBonus;
  std::optional<bool> rootPreference;
  std::optional<bool> enforcePrimaryBelowVerticalSonorityGuard;
  std::optional<bool> enforceCounterpoint2vAboveChordIdentityGuard;
  std::optional<std::string> placement;
  friend bool operator==(const CounterpointConfig&, const CounterpointConfig&) = default;
};

// Where the writer takes its candidate pitches; absent selects the consonant intervals.
enum class CandidateGeneratorKind : std::uint8_t { ChordTone, MelodyInterval };
// Which scorer rates each candidate; absent selects the counterpoint scorer.
enum class ScoringFunctionKind : std::uint8_t { Counterpoint, Chordal };

inline constexpr std::array<std::string_view, 2> kCandidateGeneratorKindNames = {"chordTone", "melodyInterval"};
inline constexpr std::array<std::string_view, 2> kScoringFunctionKindNames = {"counterpoint", "chordal"};

}  // namespace harmony_core::engine::counterpoint_types

namespace tsr::json {

namespace counterpoint_detail {

// A unit enumeration read from its name, or from an object whose single key
// names it (with a null value).
template <class E, std::size_t N>
Result<E> read_unit_enum(const Value& v, std::string_view type_name, const std::array<std::string_view, N>& names) {
  std::string name;
  if (v.is_object()) {
    const auto& members = v.as_object();
    if (members.size() != 1) return type_error(v, type_name);
    const auto& [key, value] = members.front();
    if (!value.is_null()) return type_error(value, "unit variant");
    name = key;
  } else if (v.is_string()) {
    name = v.as_string();
  } else {
    return type_error(v, type_name);
  }
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<E>(i);
  return error(unknown_variant(name, names));
}

}  // namespace counterpoint_detail

template <>
struct Codec<harmony_core::engine::counterpoint_types::CandidateGeneratorKind> {
  using E = harmony_core::engine::counterpoint_types::CandidateGeneratorKind;
  static Result<E> read(const Value& v) {
    return counterpoint_detail::read_unit_enum<E>(v, "enum CandidateGeneratorKind",
                                                  harmony_core::engine::counterpoint_types::kCandidateGeneratorKindNames);
  }
  static Value write(E e) {
    return Value(std::string(
        harmony_core::engine::counterpoint_types::kCandidateGeneratorKindNames.at(static_cast<std::size_t>(e))));
  }
};

template <>
struct Codec<harmony_core::engine::counterpoint_types::ScoringFunctionKind> {
  using E = harmony_core::engine::counterpoint_types::ScoringFunctionKind;
  static Result<E> read(const Value& v) {
    return counterpoint_detail::read_unit_enum<E>(v, "enum ScoringFunctionKind",
                                                  harmony_core::engine::counterpoint_types::kScoringFunctionKindNames);
  }
  static Value write(E e) {
    return Value(std::string(
        harmony_core::engine::counterpoint_types::kScoringFunctionKindNames.at(static_cast<std::size_t>(e))));
  }
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_types::VoiceRange> {
  using T = harmony_core::engine::counterpoint_types::VoiceRange;
  static constexpr std::string_view name = "struct VoiceRange";
  static constexpr auto fields = std::make_tuple(field("low", &T::low), field("high", &T::high));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_types::CounterpointScoringContext> {
  using T = harmony_core::engine::counterpoint_types::CounterpointScoringContext;
  static constexpr std::string_view name = "struct CounterpointScoringContext";
  static constexpr auto fields = std::make_tuple(
      field("melodyPitch", &T::melodyPitch), field("prevMelodyPitch", &T::prevMelodyPitch),
      field("prevCounterpointPitch", &T::prevCounterpointPitch), field("chordPitchClasses", &T::chordPitchClasses),
      field("chordRoot", &T::chordRoot), field("chordQuality", &T::chordQuality),
      field("isMinorKeyContext", &T::isMinorKeyContext), field("isStrong", &T::isStrong),
      field("scalePitchClasses", &T::scalePitchClasses), field("wasLargeLeap", &T::wasLargeLeap),
      field("consecutiveLeapCount", &T::consecutiveLeapCount),
      field("previousVoicePitches", &T::previousVoicePitches), field("voiceRange", &T::voiceRange),
      field("placement", &T::placement));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::counterpoint_types::CounterpointConfig> {
  using T = harmony_core::engine::counterpoint_types::CounterpointConfig;
  static constexpr std::string_view name = "struct CounterpointConfig";
  static constexpr auto fields = std::make_tuple(
      field("contraryMotionBonus", &T::contraryMotionBonus), field("obliqueMotionBonus", &T::obliqueMotionBonus),
      field("parallelMotionPenalty", &T::parallelMotionPenalty),
      field("similarMotionPenalty", &T::similarMotionPenalty), field("stepwiseBonus", &T::stepwiseBonus),
      field("largeLeapPenalty", &T::largeLeapPenalty),
      field("strongBeatConsonanceBonus", &T::strongBeatConsonanceBonus),
      field("allowWeakBeatDissonance", &T::allowWeakBeatDissonance),
      field("staticPitchPenalty", &T::staticPitchPenalty), field("commonToneBonus", &T::commonToneBonus),
      field("chordToneBonus", &T::chordToneBonus), field("thirdSixthBonus", &T::thirdSixthBonus),
      field("rootPreference", &T::rootPreference),
      field("enforcePrimaryBelowVerticalSonorityGuard", &T::enforcePrimaryBelowVerticalSonorityGuard),
      field("enforceCounterpoint2vAboveChordIdentityGuard", &T::enforceCounterpoint2vAboveChordIdentityGuard),
      field("placement", &T::placement));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
