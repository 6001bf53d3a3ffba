/*
 * Non-template helpers beneath the chord planners: they slice a melody by time, find stored
 * proposals, map phrase boundaries to grid positions and write the record of a chosen chord.
 * Slicing and break lookup first test that their input is in order and free of NaN, then use
 * binary search, and otherwise scan. The melody index holds a view and not a copy, so the notes
 * must outlive it unchanged.
 */
#include "planning/skeleton_planner.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "planning/chord_function_library.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::skeleton_planner {

namespace cfl = chord_function_library;

std::vector<Note> get_melody_notes_at_position(std::span<const Note> melody, double position, double next_position) {
  std::vector<Note> slice;
  for (const Note& note : melody) {
    // The range is half-open, so a note starting at next_position falls in the following slice,
    // and one still sounding from before position is left out.
    if (position <= note.start && note.start < next_position) slice.push_back(note);
  }
  return slice;
}

MelodyStarts::MelodyStarts(std::span<const Note> melody) : melody_(melody) {
  // The loop ends at the first NaN or falling start; equal starts still count as ordered.
  for (std::size_t i = 0; i < melody.size() && ordered_; ++i)
    ordered_ = !std::isnan(melody[i].start) && (i == 0 || melody[i - 1].start <= melody[i].start);
}

std::vector<Note> MelodyStarts::notes_at(double position, double next_position) const {
  if (!ordered_) return get_melody_notes_at_position(melody_, position, next_position);
  // A NaN bound takes no note.
  if (std::isnan(position) || std::isnan(next_position)) return {};
  std::vector<Note> slice;
  const auto first =
      std::partition_point(melody_.begin(), melody_.end(), [&](const Note& note) { return note.start < position; });
  // If next_position is not after position, the first test already fails and the slice is empty.
  for (auto it = first; it != melody_.end() && it->start < next_position; ++it) slice.push_back(*it);
  return slice;
}

std::optional<Proposals> lookup_proposals(const ProposalSource& source, double position) {
  if (!source.enabled || !source.entries) return std::nullopt;
  for (const ProposalEntry& entry : *source.entries) {
    // Exact comparison: the first equal entry wins, and a NaN position matches none.
    if (entry.position == position) return entry.proposals;
  }
  return std::nullopt;
}

std::vector<double> get_phrase_break_positions(std::span<const double> boundary_positions,
                                               std::span<const double> grid) {
  std::vector<double> breaks;
  const bool ordered = std::none_of(grid.begin(), grid.end(), [](double p) { return std::isnan(p); }) &&
                       std::is_sorted(grid.begin(), grid.end());
  if (ordered) {
    // The first position after a boundary is found by binary search (a NaN
    // boundary is after none), and a position is taken once: equal positions
    // lie side by side, so the first of them is the one found.
    std::vector<bool> taken(grid.size(), false);
    for (const double boundary : boundary_positions) {
      // On a grid of 0, 4, 8 a boundary at 4 gives 8, not 4; boundaries at 5 and 6 also give 8,
      // which is recorded once.
      const auto after = std::upper_bound(grid.begin(), grid.end(), boundary);
      if (after == grid.end()) continue;
      const auto k = static_cast<std::size_t>(after - grid.begin());
      if (!taken[k]) breaks.push_back(*after);
      taken[k] = true;
    }
  } else {
    for (const double boundary : boundary_positions) {
      const auto after = std::find_if(grid.begin(), grid.end(), [&](double p) { return p > boundary; });
      if (after != grid.end() && std::find(breaks.begin(), breaks.end(), *after) == breaks.end()) {
        breaks.push_back(*after);
      }
    }
  }
  // A boundary before the grid finds its first position, which is removed here by value. front()
  // needs the grid to be non-empty.
  if (!grid.empty()) std::erase(breaks, grid.front());
  return breaks;
}

SkeletonPlannerChord build_skeleton_chord(double position, std::span<const Note> melody_notes,
                                          std::optional<double> melody_note_duration, std::string_view chord,
                                          double tonic, double score) {
  static constexpr std::array<double, 3> kTonicTriad = {0, 4, 7};
  const auto checked = cfl::chord_intervals_checked(chord);
  // A chord without known intervals is measured as a major triad on the tonic.
  const std::span<const double> intervals = checked ? *checked : std::span<const double>(kTonicTriad);

  static constexpr std::array<std::string_view, 4> kRoles = {"root", "third", "fifth", "seventh"};
  std::string_view role = "nonChord";
  if (!melody_notes.empty()) {
    const double pc = jsmath::js_rem12(melody_notes.front().pitch);
    const std::size_t considered = std::min<std::size_t>(intervals.size(), kRoles.size());
    for (std::size_t k = 0; k < considered; ++k) {
      // With tonic 2 and interval 4 the tone is 6, so a first note of pitch 66 is the "third". The
      // first match wins, and intervals past the fourth are not considered.
      if (pc == jsmath::js_rem12(intervals[k] + tonic)) {
        role = kRoles[k];
        break;
      }
    }
  }

  // A score of 12 gives 0.4 and 45 is cut to 1. Negative infinity, which the greedy chooser passes
  // when no candidate wins, ends as 0.
  double fit = score / 30;
  if (!std::isnan(fit)) {
    fit = std::min(1.0, fit);
    if (fit < 0 || fit == 0) fit = 0.0;  // also turns -0 into +0
  }

  SkeletonPlannerChord record;
  record.position = position;
  record.chord = std::string(chord);
  record.function = std::string(cfl::get_harmonic_function(chord));
  record.isLocked = false;
  record.melodyFit = fit;
  record.melodyChordTone = std::string(role);
  record.melodyNoteDuration = melody_note_duration;
  return record;
}

}  // namespace harmony_core::engine::skeleton_planner
