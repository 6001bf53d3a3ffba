/*
 * Holds the style profile as nested plain records, followed by one RecordDef table per record that
 * pairs JSON keys with members. Input passes through the deserialize templates into a record, and
 * output through the serialize overloads back to a JSON value; both directions use the same
 * tables. A new setting therefore needs a member in the struct and an entry in the table. Records
 * with an `extra` map hold the keys their table does not list, and that map counts in equality
 * like any other member.
 */
#pragma once
// The style profile that every request carries whole, with its voice-leading
// settings and nested records. The engine holds no profile values of its own:
// readers fill nothing in, and each stage that reads an optional setting
// applies its own value when it is absent.
//
// Every profile record is written as a JSON object whose members are ordered
// by key bytes, so writing and reading again gives back an equal record (the
// per-voice overlay relies on that).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::style_profiles {

using tsr::json::Value;
using tsr::json::ValueMap;

// Bonuses and penalties for the way a tracked dissonance resolves.
struct DissonanceResolutionConfig {
  // An empty optional and one that holds 0 are different states and compare unequal. A stage that
  // reads value_or(2) gets 2 for the first and 0 for the second, so a 0 must not be used to mean
  // "not set".
  std::optional<double> properResolutionBonus;
  std::optional<double> acceptableResolutionBonus;
  std::optional<double> unresolvedTimeoutPenalty;
  std::optional<double> maxDissonanceAge;
  std::optional<double> phraseEndUnresolvedPenalty;
  // Part of the defaulted comparison: two configs that agree in all five settings are still
  // unequal when one carries an unlisted key that the other lacks.
  ValueMap extra;
  friend bool operator==(const DissonanceResolutionConfig&, const DissonanceResolutionConfig&) = default;
};

// Per-voice multipliers of four transition-score terms.
struct VoiceRoleConfig {
  // Nothing in the record ties the lengths of these lists to each other or to the number of
  // voices, so an index is valid only after a check of that list's own size. A present but empty
  // list is not the same as an absent one.
  std::optional<std::vector<double>> stepwiseMultipliers;
  std::optional<std::vector<double>> commonToneMultipliers;
  std::optional<std::vector<double>> leapPenaltyMultipliers;
  std::optional<std::vector<double>> contraryMotionMultipliers;
  ValueMap extra;
  friend bool operator==(const VoiceRoleConfig&, const VoiceRoleConfig&) = default;
};

// Settings of the "melodic-line" candidate strategy. Unknown keys are dropped.
struct MelodicLineConfig {
  // Order and repeats are kept as data and count in equality: {1, 3} and {3, 1} make two unequal
  // configs.
  std::optional<std::vector<double>> checkpointBeats;
  std::optional<double> beatsPerMeasure;
  std::optional<std::vector<double>> consonantIntervals;
  // Free text as far as this type goes: an unexpected word is stored like any other, and whoever
  // reads it has to decide what to do with it.
  std::optional<std::string> placement;
  std::optional<double> minMelodySpacing;
  std::optional<double> melodicWindow;
  std::optional<double> dissonantStepPenalty;
  std::optional<double> dissonantLeapPenalty;
  std::optional<double> dissonantResolutionBonus;
  std::optional<double> staticNotePenalty;
  std::optional<double> checkpointDissonancePenalty;
  friend bool operator==(const MelodicLineConfig&, const MelodicLineConfig&) = default;
};

// Substitution-chord voicings among the candidates (read by the voicing generation).
struct DiverseVoicingConfig {
  std::optional<std::string> intensity;
  // Has three states. Testing the optional itself asks only whether a value is present, so a
  // present false passes that test; the switch must be read with value_or or by dereferencing.
  std::optional<bool> enabled;
  friend bool operator==(const DiverseVoicingConfig&, const DiverseVoicingConfig&) = default;
};

// The typed reading of a spacing object (only the post-processing argument uses it).
struct SpacingProfile {
  // The four plain members have no absent state: a default-constructed record holds 0 and false,
  // which cannot be told apart from a 0 or false that was given.
  double minVoiceSpacing = 0;
  double maxVoiceSpacing = 0;
  bool requireCloseVoicing = false;
  bool allowVoiceCrossing = false;
  ValueMap extra;
  friend bool operator==(const SpacingProfile&, const SpacingProfile&) = default;
};

// The 72 voice-leading settings, in declaration order, and every other key of
// the object in `extra`.
struct VoiceLeadingProfile {
  // The first eight settings are plain values, so stages read them directly and need no fallback.
  // All later settings are optional, and there the reading stage has to supply its own value when
  // one is empty.
  bool allowParallelPerfects = false;
  double parallelPerfectPenalty = 0;
  bool preferStepwise = false;
  double stepwiseBonus = 0;
  bool requireLeapRecovery = false;
  double leapRecoveryBonus = 0;
  double commonToneBonus = 0;
  double contraryMotionBonus = 0;
  // Stored independently of `melodicLineConfig`: the record can hold that config beside another
  // strategy, or name "melodic-line" without any config, and equality compares both members either
  // way.
  std::optional<std::string> candidateStrategy;
  std::optional<double> targetDiatonicInterval;
  std::optional<std::vector<double>> voiceIntervals;
  std::optional<std::string> voiceRangeStrategy;
  std::optional<std::vector<double>> voiceOffsets;
  std::optional<double> voiceRangePadding;
  std::optional<double> thirdSixthBonus;
  std::optional<double> parallelMotionPenalty;
  std::optional<double> antiLockstepPenalty;
  std::optional<double> unisonPenalty;
  std::optional<double> voicingDuplicatePenalty;
  std::optional<double> chordCompletenessBonus;
  std::optional<double> innerVoiceCommonToneDirectBonus;
  std::optional<double> voiceOverlapPenalty;
  std::optional<double> voiceCrossingPenalty;
  std::optional<double> voiceSpacingViolationPenalty;
  std::optional<double> tritoneLeapPenalty;
  std::optional<double> melodyCeilingPenalty;
  std::optional<double> substitutionPenalty;
  std::optional<double> arcSensitivity;
  std::optional<bool> trackDissonanceResolution;
  // Absence has two levels here: the whole config may be missing, or it may be present with some
  // of its settings empty. A reader has to handle both before it uses a number, and also the case
  // where `trackDissonanceResolution` is true with no config beside it.
  std::optional<DissonanceResolutionConfig> dissonanceResolutionConfig;
  std::optional<double> creativityLevel;
  std::optional<double> interVoiceContextWeight;
  std::optional<double> interVoiceContraryBonus;
  std::optional<double> interVoiceObliqueBonus;
  std::optional<double> interVoiceParallelMotionPenalty;
  std::optional<std::vector<double>> targetIntervalSemitones;
  std::optional<double> targetIntervalBonus;
  std::optional<double> compoundIntervalPenalty;
  std::optional<double> largeLeapPenalty;
  std::optional<double> bassWeight;
  std::optional<double> voiceIndependenceWeight;
  std::optional<VoiceRoleConfig> voiceRoleConfig;
  std::optional<double> innerVoiceObliqueBonus;
  std::optional<double> registerSpreadBonus;
  std::optional<double> targetVoiceSpread;
  std::optional<double> picardyThirdInclusionBonus;
  std::optional<double> phraseEndBrighterIntervalBonus;
  std::optional<bool> allowMajorTriadBrightness;
  std::optional<double> majorTriadBrightnessPenalty;
  std::optional<std::vector<double>> preferredIntervals;
  std::optional<std::string> intervalDirection;
  std::optional<bool> includeIntervalVariants;
  std::optional<double> pedalOctave;
  std::optional<std::string> upperVoiceStrategy;
  std::optional<double> upperVoiceInterval;
  std::optional<MelodicLineConfig> melodicLineConfig;
  std::optional<bool> enforceStrictTargetIntervals;
  // Separate from SpacingProfile::maxVoiceSpacing, which is a plain number in another record.
  // Setting one leaves the other as it was, and only this one can be absent.
  std::optional<double> maxVoiceSpacing;
  std::optional<DiverseVoicingConfig> diverseVoicing;
  std::optional<bool> rootPreference;
  std::optional<double> neuralVoicingWeight;
  std::optional<double> maxPitchOverride;
  std::optional<bool> enableOverlapRepair;
  std::optional<bool> useShellFillAt3v;
  std::optional<bool> useHybridAt3v;
  std::optional<bool> usePerVoiceViterbi;
  std::optional<bool> useSequentialMultiVoice;
  std::optional<bool> useSingleVoiceCounterpoint;
  std::optional<double> beamWidth;
  std::optional<bool> picardyThird;
  std::optional<bool> neuralVoicingEnabled;
  // Kept as raw JSON members and not as a typed profile, so the keys and value types in it are not
  // matched against the settings above when this record is read. An empty map is present, and
  // differs from no map at all.
  std::optional<ValueMap> innerVoiceProfileOverrides;
  // A misspelt key such as `beamWith` ends up here and leaves `beamWidth` empty. When a key is
  // promoted to a setting of its own it no longer arrives in this map, so code that looks it up
  // here has to change at the same time.
  ValueMap extra;
  friend bool operator==(const VoiceLeadingProfile&, const VoiceLeadingProfile&) = default;
};

// Has no `extra` map, so a top-level key outside the five members has nowhere to be kept, unlike
// an unlisted key inside `voiceLeading`. Equality includes `id` and `name`: two profiles with the
// same settings under different names are unequal.
struct StyleProfile {
  std::string id;
  std::string name;
  VoiceLeadingProfile voiceLeading;
  Value spacing;  // carried as received; no stage interprets it
  Value tension;  // carried as received; tier-1 configuration reads `useExtensions`
  friend bool operator==(const StyleProfile&, const StyleProfile&) = default;
};

// Readers: from JSON text, or from an already parsed value.
template <class T>
tsr::Result<T> deserialize(const Value& v) {
  // T appears only in the return type, so callers must name it, as in
  // deserialize<StyleProfile>(v). The RecordDef tables may stand further down because they are
  // looked up only when a caller instantiates the template.
  return tsr::json::read_record<T>(v);
}
template <class T>
tsr::Result<T> deserialize_text(std::string_view text) {
  return tsr::json::from_json_text<T>(text);
}

// Writers: the record's JSON object, members ordered by key bytes.
Value serialize(const StyleProfile& p);
// These overloads are defined in the source file, where the tables are already declared. An inline
// body here would use RecordDef before its specialisations, and C++ does not allow a
// specialisation after the first use that would instantiate it.
Value serialize(const VoiceLeadingProfile& p);
Value serialize(const VoiceRoleConfig& c);
Value serialize(const MelodicLineConfig& c);
Value serialize(const DissonanceResolutionConfig& c);
Value serialize(const DiverseVoicingConfig& c);

// Key recognisers: the declaration position of the field named key, or
// nothing for any other key.
template <class T>
std::optional<std::size_t> recognize_key(std::string_view key) {
  // The position follows the order of the `fields` tuple, not the key order used for writing, so
  // moving an entry changes the result. For VoiceRoleConfig, `stepwiseMultipliers` comes first
  // here although it is written last. The map's own name, "extra", is not a listed key and gives
  // nothing.
  return tsr::json::field_position<T>(key);
}

}  // namespace harmony_core::engine::style_profiles

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::style_profiles::DissonanceResolutionConfig> {
  using T = harmony_core::engine::style_profiles::DissonanceResolutionConfig;
  // A separate text that the compiler does not tie to the C++ type: renaming the struct leaves it
  // unchanged.
  static constexpr std::string_view name = "struct DissonanceResolutionConfig";
  // The compiler checks that each member exists, but not that the key text matches it. Two entries
  // of the same type with their keys swapped would still compile and would exchange their values
  // on reading.
  static constexpr auto fields = std::make_tuple(
      field("properResolutionBonus", &T::properResolutionBonus),
      field("acceptableResolutionBonus", &T::acceptableResolutionBonus),
      field("unresolvedTimeoutPenalty", &T::unresolvedTimeoutPenalty),
      field("maxDissonanceAge", &T::maxDissonanceAge),
      field("phraseEndUnresolvedPenalty", &T::phraseEndUnresolvedPenalty));
  // Names the map that receives keys missing from `fields`. MelodicLineConfig has no such line,
  // and its unknown keys are lost.
  static constexpr auto extra = &T::extra;
  // Output order is independent of the tuple: with all five settings present,
  // `acceptableResolutionBonus` is written first and `properResolutionBonus`, first in the table,
  // comes fourth.
  static constexpr auto order = MemberOrder::KeyBytes;
};

template <>
struct RecordDef<harmony_core::engine::style_profiles::VoiceRoleConfig> {
  using T = harmony_core::engine::style_profiles::VoiceRoleConfig;
  static constexpr std::string_view name = "struct VoiceRoleConfig";
  static constexpr auto fields = std::make_tuple(
      field("stepwiseMultipliers", &T::stepwiseMultipliers),
      field("commonToneMultipliers", &T::commonToneMultipliers),
      field("leapPenaltyMultipliers", &T::leapPenaltyMultipliers),
      field("contraryMotionMultipliers", &T::contraryMotionMultipliers));
  static constexpr auto extra = &T::extra;
  static constexpr auto order = MemberOrder::KeyBytes;
};

template <>
struct RecordDef<harmony_core::engine::style_profiles::MelodicLineConfig> {
  using T = harmony_core::engine::style_profiles::MelodicLineConfig;
  static constexpr std::string_view name = "struct MelodicLineConfig";
  // Keep this order when adding settings. The table also declares an array form, and array
  // elements carry no keys, so only their position can tell them apart.
  static constexpr auto fields = std::make_tuple(
      field("checkpointBeats", &T::checkpointBeats),
      field("beatsPerMeasure", &T::beatsPerMeasure),
      field("consonantIntervals", &T::consonantIntervals),
      field("placement", &T::placement),
      field("minMelodySpacing", &T::minMelodySpacing),
      field("melodicWindow", &T::melodicWindow),
      field("dissonantStepPenalty", &T::dissonantStepPenalty),
      field("dissonantLeapPenalty", &T::dissonantLeapPenalty),
      field("dissonantResolutionBonus", &T::dissonantResolutionBonus),
      field("staticNotePenalty", &T::staticNotePenalty),
      field("checkpointDissonancePenalty", &T::checkpointDissonancePenalty));
  static constexpr auto array_form = ArrayForm::Prefix;
  // Sorting by key applies to the object form, where names identify the members; it does not alter
  // the positions in `fields`.
  static constexpr auto order = MemberOrder::KeyBytes;
};

template <>
struct RecordDef<harmony_core::engine::style_profiles::DiverseVoicingConfig> {
  using T = harmony_core::engine::style_profiles::DiverseVoicingConfig;
  static constexpr std::string_view name = "struct DiverseVoicingConfig";
  // Declared as `intensity`, `enabled` but written as `enabled`, `intensity`, since "e" sorts
  // before "i".
  static constexpr auto fields = std::make_tuple(field("intensity", &T::intensity), field("enabled", &T::enabled));
  static constexpr auto order = MemberOrder::KeyBytes;
};

// Sets no member order, unlike the other tables here, and the record has no serialize overload in
// this header.
template <>
struct RecordDef<harmony_core::engine::style_profiles::SpacingProfile> {
  using T = harmony_core::engine::style_profiles::SpacingProfile;
  static constexpr std::string_view name = "struct SpacingProfile";
  static constexpr auto fields = std::make_tuple(
      field("minVoiceSpacing", &T::minVoiceSpacing),
      field("maxVoiceSpacing", &T::maxVoiceSpacing),
      field("requireCloseVoicing", &T::requireCloseVoicing),
      field("allowVoiceCrossing", &T::allowVoiceCrossing));
  static constexpr auto extra = &T::extra;
};

template <>
struct RecordDef<harmony_core::engine::style_profiles::VoiceLeadingProfile> {
  using T = harmony_core::engine::style_profiles::VoiceLeadingProfile;
  static constexpr std::string_view name = "struct VoiceLeadingProfile";
  // Listed in the same order as the struct, which makes a gap easy to find. If the `beamWidth`
  // entry were left out, the code would still compile, but an incoming `beamWidth` would go to
  // `extra` and the member would stay empty.
  static constexpr auto fields = std::make_tuple(
      field("allowParallelPerfects", &T::allowParallelPerfects),
      field("parallelPerfectPenalty", &T::parallelPerfectPenalty),
      field("preferStepwise", &T::preferStepwise),
      field("stepwiseBonus", &T::stepwiseBonus),
      field("requireLeapRecovery", &T::requireLeapRecovery),
      field("leapRecoveryBonus", &T::leapRecoveryBonus),
      field("commonToneBonus", &T::commonToneBonus),
      field("contraryMotionBonus", &T::contraryMotionBonus),
      field("candidateStrategy", &T::candidateStrategy),
      field("targetDiatonicInterval", &T::targetDiatonicInterval),
      field("voiceIntervals", &T::voiceIntervals),
      field("voiceRangeStrategy", &T::voiceRangeStrategy),
      field("voiceOffsets", &T::voiceOffsets),
      field("voiceRangePadding", &T::voiceRangePadding),
      field("thirdSixthBonus", &T::thirdSixthBonus),
      field("parallelMotionPenalty", &T::parallelMotionPenalty),
      field("antiLockstepPenalty", &T::antiLockstepPenalty),
      field("unisonPenalty", &T::unisonPenalty),
      field("voicingDuplicatePenalty", &T::voicingDuplicatePenalty),
      field("chordCompletenessBonus", &T::chordCompletenessBonus),
      field("innerVoiceCommonToneDirectBonus", &T::innerVoiceCommonToneDirectBonus),
      field("voiceOverlapPenalty", &T::voiceOverlapPenalty),
      field("voiceCrossingPenalty", &T::voiceCrossingPenalty),
      field("voiceSpacingViolationPenalty", &T::voiceSpacingViolationPenalty),
      field("tritoneLeapPenalty", &T::tritoneLeapPenalty),
      field("melodyCeilingPenalty", &T::melodyCeilingPenalty),
      field("substitutionPenalty", &T::substitutionPenalty),
      field("arcSensitivity", &T::arcSensitivity),
      field("trackDissonanceResolution", &T::trackDissonanceResolution),
      field("dissonanceResolutionConfig", &T::dissonanceResolutionConfig),
      field("creativityLevel", &T::creativityLevel),
      field("interVoiceContextWeight", &T::interVoiceContextWeight),
      field("interVoiceContraryBonus", &T::interVoiceContraryBonus),
      field("interVoiceObliqueBonus", &T::interVoiceObliqueBonus),
      field("interVoiceParallelMotionPenalty", &T::interVoiceParallelMotionPenalty),
      field("targetIntervalSemitones", &T::targetIntervalSemitones),
      field("targetIntervalBonus", &T::targetIntervalBonus),
      field("compoundIntervalPenalty", &T::compoundIntervalPenalty),
      field("largeLeapPenalty", &T::largeLeapPenalty),
      field("bassWeight", &T::bassWeight),
      field("voiceIndependenceWeight", &T::voiceIndependenceWeight),
      field("voiceRoleConfig", &T::voiceRoleConfig),
      field("innerVoiceObliqueBonus", &T::innerVoiceObliqueBonus),
      field("registerSpreadBonus", &T::registerSpreadBonus),
      field("targetVoiceSpread", &T::targetVoiceSpread),
      field("picardyThirdInclusionBonus", &T::picardyThirdInclusionBonus),
      field("phraseEndBrighterIntervalBonus", &T::phraseEndBrighterIntervalBonus),
      field("allowMajorTriadBrightness", &T::allowMajorTriadBrightness),
      field("majorTriadBrightnessPenalty", &T::majorTriadBrightnessPenalty),
      field("preferredIntervals", &T::preferredIntervals),
      field("intervalDirection", &T::intervalDirection),
      field("includeIntervalVariants", &T::includeIntervalVariants),
      field("pedalOctave", &T::pedalOctave),
      field("upperVoiceStrategy", &T::upperVoiceStrategy),
      field("upperVoiceInterval", &T::upperVoiceInterval),
      field("melodicLineConfig", &T::melodicLineConfig),
      field("enforceStrictTargetIntervals", &T::enforceStrictTargetIntervals),
      field("maxVoiceSpacing", &T::maxVoiceSpacing),
      field("diverseVoicing", &T::diverseVoicing),
      field("rootPreference", &T::rootPreference),
      field("neuralVoicingWeight", &T::neuralVoicingWeight),
      field("maxPitchOverride", &T::maxPitchOverride),
      field("enableOverlapRepair", &T::enableOverlapRepair),
      field("useShellFillAt3v", &T::useShellFillAt3v),
      field("useHybridAt3v", &T::useHybridAt3v),
      field("usePerVoiceViterbi", &T::usePerVoiceViterbi),
      field("useSequentialMultiVoice", &T::useSequentialMultiVoice),
      field("useSingleVoiceCounterpoint", &T::useSingleVoiceCounterpoint),
      field("beamWidth", &T::beamWidth),
      field("picardyThird", &T::picardyThird),
      field("neuralVoicingEnabled", &T::neuralVoicingEnabled),
      field("innerVoiceProfileOverrides", &T::innerVoiceProfileOverrides));
  static constexpr auto extra = &T::extra;
  // Comparison by bytes puts capitals before small letters: `interVoiceObliqueBonus` is written
  // before `intervalDirection`, because "V" is a smaller byte than "v". A case-insensitive sort
  // would give a different text.
  static constexpr auto order = MemberOrder::KeyBytes;
};

template <>
struct RecordDef<harmony_core::engine::style_profiles::StyleProfile> {
  using T = harmony_core::engine::style_profiles::StyleProfile;
  static constexpr std::string_view name = "struct StyleProfile";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("voiceLeading", &T::voiceLeading),
      field("spacing", &T::spacing), field("tension", &T::tension));
  // The positions are those of `fields`, with `voiceLeading` third, while the object form writes
  // it last, after `spacing` and `tension`. Reordering the tuple would leave the object text alone
  // but change what each array position means.
  static constexpr auto array_form = ArrayForm::Exact;
  static constexpr auto order = MemberOrder::KeyBytes;
};

}  // namespace tsr::json
