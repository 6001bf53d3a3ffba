/*
 * Works out from the notes themselves whether exported voices lie above or below the melody. Each
 * voice note is compared with the melody note found at its start, and the counts per voice are
 * then summed into one overall placement. MelodyNoteIndex finds that note by binary search while
 * the melody's starts and ends are in order, and otherwise hands over to the linear search in
 * melody_note_at. The two searches must agree, ties included, or the result would depend on the
 * melody's order.
 */
#include "analysis/exported_placement_truth.hpp"

#include <algorithm>
#include <cmath>

namespace harmony_core::engine::exported_placement_truth {

// start wins over startTime when both are present.
double placement_note_time(const PlacementNote& note) {
  if (note.start) return *note.start;
  if (note.startTime) return *note.startTime;
  return 0;
}

const PlacementNote* melody_note_at(std::span<const PlacementNote> melody, double time) {
  if (melody.empty()) return nullptr;
  for (const PlacementNote& note : melody) {
    const double s = placement_note_time(note);
    // The span excludes its end, so of two touching notes the later one is heard at the join. The
    // 0.0001 floor lets a note of zero length sound at its own start. Where spans overlap, the
    // first in the list wins.
    if (s <= time && time < s + std::max(note.duration, 0.0001)) return &note;
  }
  const PlacementNote* nearest = &melody.front();
  double best = std::fabs(placement_note_time(melody.front()) - time);
  for (const PlacementNote& note : melody.subspan(1)) {
    const double d = std::fabs(placement_note_time(note) - time);
    // The strict comparison keeps the earliest note among equal distances, a rule the indexed
    // search repeats.
    if (d < best) {
      best = d;
      nearest = &note;
    }
  }
  return nearest;
}

MelodyNoteIndex::MelodyNoteIndex(std::span<const PlacementNote> melody) : melody_(melody) {
  times_.reserve(melody.size());
  ends_.reserve(melody.size());
  for (const PlacementNote& note : melody) {
    const double s = placement_note_time(note);
    const double e = s + std::max(note.duration, 0.0001);
    // Both lists must be finite and never fall, since the binary searches rely on it. A note
    // spanning 1 to 2 inside one spanning 0 to 4 drops the end from 4 to 2 and switches the index
    // to the linear search.
    if (!std::isfinite(s) || !std::isfinite(e) || (!times_.empty() && !(times_.back() <= s && ends_.back() <= e)))
      ordered_ = false;
    times_.push_back(s);
    ends_.push_back(e);
  }
}

const PlacementNote* MelodyNoteIndex::at(double time) const {
  if (!ordered_ || !std::isfinite(time)) return melody_note_at(melody_, time);
  if (melody_.empty()) return nullptr;
  // The spans that end after the time form a suffix and those begun by it a
  // prefix: the first of the suffix sounds then if it has begun.
  const auto after = std::partition_point(ends_.begin(), ends_.end(), [&](double e) { return !(time < e); });
  const auto k = static_cast<std::size_t>(after - ends_.begin());
  if (k < times_.size() && times_[k] <= time) return &melody_[k];
  // Else the nearest time: the distances fall up to the first time not
  // before the time and rise from there on, so the least lies next to it,
  // the earliest of equal distances on the side before it.
  const auto p = static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), time) - times_.begin());
  // No note starts before the time, so the first one is nearest.
  if (p == 0) return &melody_[0];
  const auto distance = [&](double s) { return std::fabs(s - time); };
  const double left = distance(times_[p - 1]);
  // A tie goes to the earlier side: with short notes at 0 and 4, time 2 takes the one at 0.
  if (p < times_.size() && distance(times_[p]) < left) return &melody_[p];
  // Several notes may share the winning distance, and the first must be returned. With ended notes
  // starting at 1 and 1 and another at 5, time 2 gives p = 2, and this steps back to index 0.
  const auto first = std::partition_point(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(p),
                                          [&](double s) { return distance(s) > left; });
  return &melody_[static_cast<std::size_t>(first - times_.begin())];
}

std::optional<double> get_exported_melody_pitch_at_beat(std::span<const PlacementNote> melody, double time) {
  const PlacementNote* note = melody_note_at(melody, time);
  // Happens only for an empty melody; otherwise some nearest note is found, however far away.
  if (note == nullptr) return std::nullopt;
  return note->pitch;
}

std::optional<ExportedPlacementStats> get_exported_voice_placement_stats(std::span<const PlacementNote> voice,
                                                                         std::span<const PlacementNote> melody) {
  if (voice.empty() || melody.empty()) return std::nullopt;
  ExportedPlacementStats stats;
  const MelodyNoteIndex heard(melody);
  for (const PlacementNote& note : voice) {
    // The melody is known to be non-empty here, so the lookup yields a note and not null.
    const double m = heard.at(placement_note_time(note))->pitch;
    if (note.pitch > m) stats.aboveCount += 1;
    else if (note.pitch < m) stats.belowCount += 1;
  }
  // Notes in unison with the melody count on neither side, so a voice wholly in unison is absent
  // just like an empty one.
  if (stats.aboveCount == 0 && stats.belowCount == 0) return std::nullopt;
  return stats;
}

ExportedPlacementTruth resolve_exported_placement_truth(std::span<const PlacementNote> melody,
                                                        std::span<const PlacementVoice> voices) {
  ExportedPlacementTruth truth;
  for (const PlacementVoice& voice : voices) {
    const auto stats = get_exported_voice_placement_stats(voice.notes, melody);
    // Voices without a verdict are left out, so positions in voiceStats need not match those in
    // voices, and the above count taken from its size omits them.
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
    // One voice above and one below give 1. With a mixed voice no whole number of voices above
    // fits, so the field keeps its default.
    if (truth.mixedVoices == 0) truth.actualAboveVoiceCount = truth.fullyAboveVoices;
  } else if (below) {
    truth.actualPlacement = ExportedPlacementOption::Below;
    truth.actualAboveVoiceCount = 0;
  }
  return truth;
}

// Judges one voice by its own counts; missing stats and two zero counts both end as Unresolved.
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
