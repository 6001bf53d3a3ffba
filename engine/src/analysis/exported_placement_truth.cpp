#include "analysis/exported_placement_truth.hpp"

#include <algorithm>
#include <cmath>

namespace harmony_core::engine::exported_placement_truth {

namespace {

const PlacementNote* melody_note_at(std::span<const PlacementNote> melody, double time) {
  if (melody.empty()) return nullptr;
  for (const PlacementNote& note : melody) {
    const double s = placement_note_time(note);
    if (s <= time && time < s + std::max(note.duration, 0.0001)) return &note;
  }
  const PlacementNote* nearest = &melody.front();
  double best = std::fabs(placement_note_time(melody.front()) - time);
  for (const PlacementNote& note : melody.subspan(1)) {
    const double d = std::fabs(placement_note_time(note) - time);
    if (d < best) {
      best = d;
      nearest = &note;
    }
  }
  return nearest;
}

}  // namespace

double placement_note_time(const PlacementNote& note) {
  if (note.start) return *note.start;
  if (note.startTime) return *note.startTime;
  return 0;
}

std::optional<double> get_exported_melody_pitch_at_beat(std::span<const PlacementNote> melody, double time) {
  const PlacementNote* note = melody_note_at(melody, time);
  if (note == nullptr) return std::nullopt;
  return note->pitch;
}

std::optional<ExportedPlacementStats> get_exported_voice_placement_stats(std::span<const PlacementNote> voice,
                                                                         std::span<const PlacementNote> melody) {
  if (voice.empty() || melody.empty()) return std::nullopt;
  ExportedPlacementStats stats;
  for (const PlacementNote& note : voice) {
    const double m = melody_note_at(melody, placement_note_time(note))->pitch;
    if (note.pitch > m) stats.aboveCount += 1;
    else if (note.pitch < m) stats.belowCount += 1;
  }
  if (stats.aboveCount == 0 && stats.belowCount == 0) return std::nullopt;
  return stats;
}

ExportedPlacementTruth resolve_exported_placement_truth(std::span<const PlacementNote> melody,
                                                        std::span<const PlacementVoice> voices) {
  ExportedPlacementTruth truth;
  for (const PlacementVoice& voice : voices) {
    const auto stats = get_exported_voice_placement_stats(voice.notes, melody);
    if (!stats) continue;
    truth.voiceStats.push_back(*stats);
    truth.totalAboveNotes += stats->aboveCount;
    truth.totalBelowNotes += stats->belowCount;
    if (stats->aboveCount > 0 && stats->belowCount == 0) truth.fullyAboveVoices += 1;
    if (stats->belowCount > 0 && stats->aboveCount == 0) truth.fullyBelowVoices += 1;
    if (stats->aboveCount > 0 && stats->belowCount > 0) truth.mixedVoices += 1;
  }
  const bool above = truth.totalAboveNotes > 0;
  const bool below = truth.totalBelowNotes > 0;
  if (above && !below) {
    truth.actualPlacement = ExportedPlacementOption::Above;
    truth.actualAboveVoiceCount = static_cast<double>(truth.voiceStats.size());
  } else if (above && below) {
    truth.actualPlacement = ExportedPlacementOption::Both;
    if (truth.mixedVoices == 0) truth.actualAboveVoiceCount = truth.fullyAboveVoices;
  } else if (below) {
    truth.actualPlacement = ExportedPlacementOption::Below;
    truth.actualAboveVoiceCount = 0;
  }
  return truth;
}

ExportedVoicePlacementResolution resolve_exported_voice_placement(const std::optional<ExportedPlacementStats>& stats) {
  if (!stats) return ExportedVoicePlacementResolution::Unresolved;
  const double a = stats->aboveCount;
  const double b = stats->belowCount;
  if (a > 0 && b == 0) return ExportedVoicePlacementResolution::Above;
  if (a == 0 && b > 0) return ExportedVoicePlacementResolution::Below;
  if (a > 0 && b > 0) return ExportedVoicePlacementResolution::Mixed;
  return ExportedVoicePlacementResolution::Unresolved;
}

}  // namespace harmony_core::engine::exported_placement_truth
