#pragma once
// Where the exported harmony actually lies against the melody: each harmony
// note is compared with the melody note heard at its onset, and the counts
// per voice decide whether the result stands above, below or on both sides.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::exported_placement_truth {

// A note as the placement analyses read it. Its time is `start`, else
// `startTime`, else 0.
struct PlacementNote {
  double pitch = 0;
  std::optional<double> start;
  std::optional<double> startTime;
  double duration = 0;
  friend bool operator==(const PlacementNote&, const PlacementNote&) = default;
};

struct PlacementVoice {
  std::vector<PlacementNote> notes;
  friend bool operator==(const PlacementVoice&, const PlacementVoice&) = default;
};

// The numbers of a voice's notes above and below the melody.
struct ExportedPlacementStats {
  double aboveCount = 0;
  double belowCount = 0;
  friend bool operator==(const ExportedPlacementStats&, const ExportedPlacementStats&) = default;
};

enum class ExportedPlacementOption { Above, Below, Both };
enum class ExportedVoicePlacementResolution { Above, Below, Mixed, Unresolved };

struct ExportedPlacementTruth {
  std::optional<ExportedPlacementOption> actualPlacement;
  std::optional<double> actualAboveVoiceCount;
  std::vector<ExportedPlacementStats> voiceStats;  // voices with a note off the melody's pitch, in voice order
  double totalAboveNotes = 0;
  double totalBelowNotes = 0;
  double fullyAboveVoices = 0;
  double fullyBelowVoices = 0;
  double mixedVoices = 0;
  friend bool operator==(const ExportedPlacementTruth&, const ExportedPlacementTruth&) = default;
};

// The time of a placement note.
double placement_note_time(const PlacementNote& note);

// The pitch of the melody note heard at `time`: the first that sounds then
// (a span of at least 0.0001 beat), else the one whose time is nearest (the
// first on ties); nothing for an empty melody.
std::optional<double> get_exported_melody_pitch_at_beat(std::span<const PlacementNote> melody, double time);

// The melody note heard at `time` as get_exported_melody_pitch_at_beat finds
// it, by a walk over the whole melody.
const PlacementNote* melody_note_at(std::span<const PlacementNote> melody, double time);

// The same lookup over a melody that stays as it is while the index lives,
// for a pass that looks up many times: when the times and the ends of the
// spans are finite and do not fall along the melody, by binary search; else
// each lookup (and one at a time that is not finite) is melody_note_at's.
class MelodyNoteIndex {
 public:
  explicit MelodyNoteIndex(std::span<const PlacementNote> melody);
  const PlacementNote* at(double time) const;

 private:
  std::span<const PlacementNote> melody_;
  std::vector<double> times_;
  std::vector<double> ends_;
  bool ordered_ = true;
};

// The voice's notes above and below the melody note heard at each onset;
// nothing when either list is empty or both counts are 0.
std::optional<ExportedPlacementStats> get_exported_voice_placement_stats(std::span<const PlacementNote> voice,
                                                                         std::span<const PlacementNote> melody);

ExportedPlacementTruth resolve_exported_placement_truth(std::span<const PlacementNote> melody,
                                                        std::span<const PlacementVoice> voices);

ExportedVoicePlacementResolution resolve_exported_voice_placement(const std::optional<ExportedPlacementStats>& stats);

}  // namespace harmony_core::engine::exported_placement_truth

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::exported_placement_truth::PlacementNote> {
  using T = harmony_core::engine::exported_placement_truth::PlacementNote;
  static constexpr std::string_view name = "struct PlacementNote";
  static constexpr auto fields = std::make_tuple(field("pitch", &T::pitch), field("start", &T::start),
                                                 field("startTime", &T::startTime), field("duration", &T::duration));
};

template <>
struct RecordDef<harmony_core::engine::exported_placement_truth::PlacementVoice> {
  using T = harmony_core::engine::exported_placement_truth::PlacementVoice;
  static constexpr std::string_view name = "struct PlacementVoice";
  static constexpr auto fields = std::make_tuple(field("notes", &T::notes));
};

template <>
struct RecordDef<harmony_core::engine::exported_placement_truth::ExportedPlacementStats> {
  using T = harmony_core::engine::exported_placement_truth::ExportedPlacementStats;
  static constexpr std::string_view name = "struct ExportedPlacementStats";
  static constexpr auto fields =
      std::make_tuple(field("aboveCount", &T::aboveCount), field("belowCount", &T::belowCount));
};

template <>
struct EnumTexts<harmony_core::engine::exported_placement_truth::ExportedPlacementOption> {
  static constexpr std::string_view name = "enum ExportedPlacementOption";
  static constexpr std::array<std::string_view, 3> texts = {"above", "below", "both"};
};

template <>
struct EnumTexts<harmony_core::engine::exported_placement_truth::ExportedVoicePlacementResolution> {
  static constexpr std::string_view name = "enum ExportedVoicePlacementResolution";
  static constexpr std::array<std::string_view, 4> texts = {"above", "below", "mixed", "unresolved"};
};

template <>
struct RecordDef<harmony_core::engine::exported_placement_truth::ExportedPlacementTruth> {
  using T = harmony_core::engine::exported_placement_truth::ExportedPlacementTruth;
  static constexpr std::string_view name = "struct ExportedPlacementTruth";
  static constexpr auto fields = std::make_tuple(
      field("actualPlacement", &T::actualPlacement), field("actualAboveVoiceCount", &T::actualAboveVoiceCount),
      field("voiceStats", &T::voiceStats), field("totalAboveNotes", &T::totalAboveNotes),
      field("totalBelowNotes", &T::totalBelowNotes), field("fullyAboveVoices", &T::fullyAboveVoices),
      field("fullyBelowVoices", &T::fullyBelowVoices), field("mixedVoices", &T::mixedVoices));
};

}  // namespace tsr::json
