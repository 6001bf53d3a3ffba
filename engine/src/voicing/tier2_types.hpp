/*
 * Holds the plain data that voice generation takes in and hands back, the nodes, edges and scoring
 * context of its search, and the mapping of all of these to JSON. The records own their contents
 * by value and compare member by member, so a copy is independent of its source. The JSON half
 * names the members a second time, apart from the structs, so a change to a struct needs a
 * matching change there. Pitch ranges are worked out by one free function from the melody's
 * extremes and the style profile.
 */
#pragma once
// The records that flow into and out of voice generation (tier 2), and the
// allowed pitch range of every harmony voice before generation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "planning/tier1_types.hpp"
#include "request/input_adapter.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::tier2_types {

// MIDI pitch bounds of one voice.
struct VoiceRange {
  // Brace lists such as {60, 79} in the range tables fill min and then max, so the order of these
  // two members matters. The fixed tables reach down to 33; only computed ranges have their lower
  // bound raised to 40.
  double min = 0;
  // Not guaranteed to be at least min. A voice following above a melody of 90 to 95 gets min 89,
  // while its upper bound 108 is pulled in to 84.
  double max = 0;
  // Doubles are compared exactly, without a tolerance, here and in the records below that contain
  // them; a NaN member makes a record unequal even to itself.
  friend bool operator==(const VoiceRange&, const VoiceRange&) = default;
};

// One sounding note of a generated voice. Start and duration share the beat unit, so the note ends
// at start + duration.
struct VoiceNote {
  double pitch = 0;     // MIDI
  double start = 0;     // beats
  double duration = 0;  // beats
  bool isChordTone = false;
  friend bool operator==(const VoiceNote&, const VoiceNote&) = default;
};

// One generated line with the range that belongs to it. The range is a copy, so editing a range
// list elsewhere does not reach it.
struct HarmonyVoice {
  std::vector<VoiceNote> notes;
  // Stored as a double like the other indices and counts here, so it has to be converted before it
  // can subscript a vector.
  double voiceIndex = 0;
  VoiceRange range;
  friend bool operator==(const HarmonyVoice&, const HarmonyVoice&) = default;
};

// The chord at one position along with the pitches that realise it. It has no optional members, so
// an unset inversion cannot be told from 0.
struct ChordState {
  double position = 0;
  std::string chord;  // roman-numeral symbol
  std::vector<double> voicing;  // MIDI pitches
  double inversion = 0;
  friend bool operator==(const ChordState&, const ChordState&) = default;
};

// One candidate voicing at one position: the state of the Viterbi search.
struct VoicingNode {
  // Equality of nodes depends on the order of the pitches: {60, 64} and {64, 60} are different
  // nodes even with the same symbol and position.
  std::vector<double> pitches;  // MIDI
  std::string chordSymbol;
  double position = 0;
  double inversion = 0;
  // Optional because 0 is a usable number for a root; an absent root and a root of 0 compare as
  // different.
  std::optional<double> chordRoot;
  std::optional<std::string> chordQuality;
  std::optional<std::string> source;
  std::optional<std::string> originalChord;
  friend bool operator==(const VoicingNode&, const VoicingNode&) = default;
};

// The enumerators take the values 0 to 5 and pair by position with the texts below. Spacing is 3
// and so reads "spacing"; inserting or moving an enumerator without doing the same to the texts
// would rename every type after it.
enum class ViolationType : std::uint8_t {
  ParallelFifth,
  ParallelOctave,
  VoiceCrossing,
  Spacing,
  Range,
  UnrecoveredLeap,
};

// JSON texts of the violation types, in enumeration order.
inline constexpr std::array<std::string_view, 6> kViolationTypeNames = {
    "parallel_fifth", "parallel_octave", "voice_crossing", "spacing", "range", "unrecovered_leap"};

// One broken rule, with the voices involved and where it happened. The type defaults to the first
// enumerator, so a violation whose type was not set reads as a parallel fifth.
struct Violation {
  ViolationType type = ViolationType::ParallelFifth;
  std::vector<double> voices;  // voice indices
  double position = 0;
  // Free text rather than an enumeration, so the compiler does not catch a misspelt value.
  std::string severity;
  friend bool operator==(const Violation&, const Violation&) = default;
};

// Details of how a result was reached, nested inside Tier2Output.
struct Tier2Metadata {
  double relaxationLevel = 0;
  std::vector<std::string> constraintsRelaxed;
  bool fallbackUsed = false;
  double processingTimeMs = 0;
  // Absent and empty are separate states: absent means no positions were given, empty means the
  // list was given with nothing in it.
  std::optional<std::vector<double>> phrasePositions;
  friend bool operator==(const Tier2Metadata&, const Tier2Metadata&) = default;
};

// The complete result of voice generation.
struct Tier2Output {
  std::vector<HarmonyVoice> voices;
  std::vector<ChordState> chordStates;
  std::vector<Violation> constraintViolations;
  // Also present in the metadata. The two are independent members, so code that sets one has to
  // set the other if they are to agree.
  double relaxationLevel = 0;
  double psychoacousticScore = 0;
  Tier2Metadata metadata;
  friend bool operator==(const Tier2Output&, const Tier2Output&) = default;
};

// Per-voice probabilities of an external voicing model; every other key is
// kept as it came and written back after `voiceProbabilities`.
struct NeuralVoicingPrediction {
  std::vector<std::vector<double>> voiceProbabilities;
  // Takes part in equality, so two predictions with the same probabilities but different
  // additional keys are unequal.
  tsr::json::ValueMap extra;
  friend bool operator==(const NeuralVoicingPrediction&, const NeuralVoicingPrediction&) = default;
};

// The input of voice generation, built by the route runners.
struct Tier2Input {
  std::vector<types::Note> melody;
  harmonic_skeleton::HarmonicSkeletonResult skeleton;
  cadence_detector::CadencePlanResult cadences;
  std::vector<double> tensionCurve;
  std::vector<cadence_detector::PhraseBoundary> phrases;
  std::optional<std::vector<tier1_types::RegisterZone>> registerZones;
  // A fractional count is not rejected by the range calculation and its effect depends on the
  // strategy: 2.5 yields two ranges from a fixed table but three when voices follow above the
  // melody.
  double voiceCount = 0;
  style_profiles::StyleProfile styleProfile;
  // Where voices lie on both sides of the melody, calculate_dynamic_voice_ranges lists the ranges
  // above it before those below, so an index into its result depends on the placement.
  std::optional<std::vector<VoiceRange>> voiceRanges;
  std::vector<double> scalePitchClasses;
  std::optional<std::string> durationMode;
  std::optional<std::vector<NeuralVoicingPrediction>> neuralVoicingPredictions;
  // The range calculation recognises "above" and "both"; other texts are handled as below, and so
  // is "both" with fewer than two voices.
  std::optional<std::string> placement;
  // For its own above count, the range calculation uses 1 when none is given: four voices on both
  // sides then split into one above and three below. With voice intervals and the
  // diatonic-interval strategy the count is ignored and just the first voice goes above.
  std::optional<double> aboveVoiceCount;
  // The defaulted comparison needs an equality operator on every member type, including those from
  // the planning and request headers; a member without one deletes this operator.
  friend bool operator==(const Tier2Input&, const Tier2Input&) = default;
};

// Link from one position to an earlier or later one with a similarity value. The index is a double
// and nothing in the type bounds it.
struct MotivicMatch {
  double originalPosIdx = 0;  // index of the position the match refers to
  double similarity = 0;
  friend bool operator==(const MotivicMatch&, const MotivicMatch&) = default;
};

// A transition between two candidate voicings with its cost. Both ends are full copies, not
// references into the graph, so changing a node in the graph leaves its edges as they were.
struct VoiceLeadingEdge {
  VoicingNode from;
  VoicingNode to;
  double cost = 0;
  friend bool operator==(const VoiceLeadingEdge&, const VoiceLeadingEdge&) = default;
};

// Candidate voicings grouped into one inner list per position, plus the transitions between them.
// An edge names its ends by value, so finding a node's edges means comparing nodes.
struct VoiceLeadingGraph {
  std::vector<std::vector<VoicingNode>> voicingsByPosition;
  std::vector<VoiceLeadingEdge> edges;
  friend bool operator==(const VoiceLeadingGraph&, const VoiceLeadingGraph&) = default;
};

// The key used for looking ahead in the melody. The defaults describe C major, so a missing key
// has to be expressed by leaving out the whole record, as MelodicLineContext allows.
struct MelodyLookaheadConfig {
  double tonic = 0;  // pitch class
  bool isMinor = false;
  friend bool operator==(const MelodyLookaheadConfig&, const MelodyLookaheadConfig&) = default;
};

// Per-position context of the melodic-line and lookahead scorers.
struct MelodicLineContext {
  // Vectors of bool are packed, so an element cannot be bound to a bool reference, and writing
  // different elements from several threads is a data race.
  std::optional<std::vector<bool>> checkpointByPosition;
  std::optional<std::vector<bool>> phraseEndByPosition;
  std::optional<std::vector<bool>> strongBeatByPosition;
  std::optional<style_profiles::MelodicLineConfig> melodicLineConfig;
  std::optional<MelodyLookaheadConfig> melodyLookaheadContext;
  std::optional<std::vector<double>> phrasePositions;
  // One entry per position; absent (null) where there is no match.
  std::optional<std::vector<std::optional<MotivicMatch>>> motivicMatches;
  // Three levels with different meanings: no data at all, a position with an empty list, and a
  // position with pitches.
  std::optional<std::vector<std::vector<double>>> existingVoicePitchesByPosition;
  std::optional<std::vector<NeuralVoicingPrediction>> neuralVoicingPredictions;
  std::optional<double> neuralVoicingWeight;
  std::optional<double> closeHarmonyThirdReward;
  friend bool operator==(const MelodicLineContext&, const MelodicLineContext&) = default;
};

// The allowed MIDI range of every harmony voice, upper voices first, from
// the melody's lowest and highest pitch, the voice-range settings of the
// request's style profile, the placement ("below" when absent), the number
// of voices above the melody and the voice count. Never fails.
std::vector<VoiceRange> calculate_dynamic_voice_ranges(const tier1_types::MelodyRangeAnalysis& melody_range,
                                                       const input_adapter::OracleInput& input,
                                                       const std::optional<std::string>& placement,
                                                       std::optional<double> above_voice_count, double voice_count);

}  // namespace harmony_core::engine::tier2_types

namespace tsr::json {

// Reuses the array beside the enumeration, so the texts exist once and a violation's type is
// spelled the same wherever they are used.
template <>
struct EnumTexts<harmony_core::engine::tier2_types::ViolationType> {
  static constexpr std::string_view name = "enum ViolationType";
  static constexpr auto texts = harmony_core::engine::tier2_types::kViolationTypeNames;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::VoiceRange> {
  using T = harmony_core::engine::tier2_types::VoiceRange;
  static constexpr std::string_view name = "struct VoiceRange";
  // The keys are string literals independent of the member names: renaming a member leaves the
  // JSON unchanged, and changing a literal changes the format.
  static constexpr auto fields = std::make_tuple(field("min", &T::min), field("max", &T::max));
  // An array carries no keys, so values are matched by tuple order: [53, 67] is min 53 and max 67.
  // Reordering the tuple of a record with this setting changes what its arrays mean.
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::VoiceNote> {
  using T = harmony_core::engine::tier2_types::VoiceNote;
  static constexpr std::string_view name = "struct VoiceNote";
  static constexpr auto fields = std::make_tuple(field("pitch", &T::pitch), field("start", &T::start),
                                                 field("duration", &T::duration),
                                                 field("isChordTone", &T::isChordTone));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::HarmonyVoice> {
  using T = harmony_core::engine::tier2_types::HarmonyVoice;
  static constexpr std::string_view name = "struct HarmonyVoice";
  // The notes and the range are records themselves and rely on their own definitions above.
  static constexpr auto fields =
      std::make_tuple(field("notes", &T::notes), field("voiceIndex", &T::voiceIndex), field("range", &T::range));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::ChordState> {
  using T = harmony_core::engine::tier2_types::ChordState;
  static constexpr std::string_view name = "struct ChordState";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("chord", &T::chord),
                                                 field("voicing", &T::voicing), field("inversion", &T::inversion));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::VoicingNode> {
  using T = harmony_core::engine::tier2_types::VoicingNode;
  static constexpr std::string_view name = "struct VoicingNode";
  // The four trailing members are optional and use field, not the nullable_field with which the
  // sonority records write an absent value as null.
  static constexpr auto fields = std::make_tuple(
      field("pitches", &T::pitches), field("chordSymbol", &T::chordSymbol), field("position", &T::position),
      field("inversion", &T::inversion), field("chordRoot", &T::chordRoot), field("chordQuality", &T::chordQuality),
      field("source", &T::source), field("originalChord", &T::originalChord));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::Violation> {
  using T = harmony_core::engine::tier2_types::Violation;
  static constexpr std::string_view name = "struct Violation";
  // The type goes through the enumeration's texts, so Spacing appears as "spacing" and not as 3.
  static constexpr auto fields = std::make_tuple(field("type", &T::type), field("voices", &T::voices),
                                                 field("position", &T::position), field("severity", &T::severity));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::Tier2Metadata> {
  using T = harmony_core::engine::tier2_types::Tier2Metadata;
  static constexpr std::string_view name = "struct Tier2Metadata";
  static constexpr auto fields = std::make_tuple(
      field("relaxationLevel", &T::relaxationLevel), field("constraintsRelaxed", &T::constraintsRelaxed),
      field("fallbackUsed", &T::fallbackUsed), field("processingTimeMs", &T::processingTimeMs),
      field("phrasePositions", &T::phrasePositions));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::Tier2Output> {
  using T = harmony_core::engine::tier2_types::Tier2Output;
  static constexpr std::string_view name = "struct Tier2Output";
  // A member added to the struct but not listed here still counts in equality yet is lost on a
  // round trip through JSON.
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("chordStates", &T::chordStates),
      field("constraintViolations", &T::constraintViolations), field("relaxationLevel", &T::relaxationLevel),
      field("psychoacousticScore", &T::psychoacousticScore), field("metadata", &T::metadata));
  static constexpr auto array_form = ArrayForm::Exact;
};

// Read from objects only: its other keys are taken as they come.
template <>
struct RecordDef<harmony_core::engine::tier2_types::NeuralVoicingPrediction> {
  using T = harmony_core::engine::tier2_types::NeuralVoicingPrediction;
  static constexpr std::string_view name = "struct NeuralVoicingPrediction";
  static constexpr auto fields = std::make_tuple(field("voiceProbabilities", &T::voiceProbabilities));
  // Collects the keys not listed in fields. Listing a further key there moves it out of this map,
  // so code that looks it up in extra would stop finding it.
  static constexpr auto extra = &T::extra;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::Tier2Input> {
  using T = harmony_core::engine::tier2_types::Tier2Input;
  static constexpr std::string_view name = "struct Tier2Input";
  // The order follows the struct's declaration; a new member is best added at the end of both,
  // since one placed in the middle shifts the later values of the array form.
  static constexpr auto fields = std::make_tuple(
      field("melody", &T::melody), field("skeleton", &T::skeleton), field("cadences", &T::cadences),
      field("tensionCurve", &T::tensionCurve), field("phrases", &T::phrases),
      field("registerZones", &T::registerZones), field("voiceCount", &T::voiceCount),
      field("styleProfile", &T::styleProfile), field("voiceRanges", &T::voiceRanges),
      field("scalePitchClasses", &T::scalePitchClasses), field("durationMode", &T::durationMode),
      field("neuralVoicingPredictions", &T::neuralVoicingPredictions), field("placement", &T::placement),
      field("aboveVoiceCount", &T::aboveVoiceCount));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::MotivicMatch> {
  using T = harmony_core::engine::tier2_types::MotivicMatch;
  static constexpr std::string_view name = "struct MotivicMatch";
  static constexpr auto fields =
      std::make_tuple(field("originalPosIdx", &T::originalPosIdx), field("similarity", &T::similarity));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::VoiceLeadingEdge> {
  using T = harmony_core::engine::tier2_types::VoiceLeadingEdge;
  static constexpr std::string_view name = "struct VoiceLeadingEdge";
  static constexpr auto fields =
      std::make_tuple(field("from", &T::from), field("to", &T::to), field("cost", &T::cost));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::VoiceLeadingGraph> {
  using T = harmony_core::engine::tier2_types::VoiceLeadingGraph;
  static constexpr std::string_view name = "struct VoiceLeadingGraph";
  static constexpr auto fields =
      std::make_tuple(field("voicingsByPosition", &T::voicingsByPosition), field("edges", &T::edges));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::MelodyLookaheadConfig> {
  using T = harmony_core::engine::tier2_types::MelodyLookaheadConfig;
  static constexpr std::string_view name = "struct MelodyLookaheadConfig";
  static constexpr auto fields = std::make_tuple(field("tonic", &T::tonic), field("isMinor", &T::isMinor));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier2_types::MelodicLineContext> {
  using T = harmony_core::engine::tier2_types::MelodicLineContext;
  static constexpr std::string_view name = "struct MelodicLineContext";
  // The elements of motivicMatches are optional too, so a position without a match keeps its slot
  // and the later entries stay aligned with their positions.
  static constexpr auto fields = std::make_tuple(
      field("checkpointByPosition", &T::checkpointByPosition), field("phraseEndByPosition", &T::phraseEndByPosition),
      field("strongBeatByPosition", &T::strongBeatByPosition), field("melodicLineConfig", &T::melodicLineConfig),
      field("melodyLookaheadContext", &T::melodyLookaheadContext), field("phrasePositions", &T::phrasePositions),
      field("motivicMatches", &T::motivicMatches),
      field("existingVoicePitchesByPosition", &T::existingVoicePitchesByPosition),
      field("neuralVoicingPredictions", &T::neuralVoicingPredictions),
      field("neuralVoicingWeight", &T::neuralVoicingWeight),
      field("closeHarmonyThirdReward", &T::closeHarmonyThirdReward));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
