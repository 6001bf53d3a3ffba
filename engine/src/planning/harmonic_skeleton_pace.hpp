#pragma once
// Harmonic pace collapse of a melody-aligned skeleton (one chord per melody
// note): the records keep their positions and order, and the chord symbols
// are rewritten so that whole runs of notes share one chord.
//
// - "held": one chord per window of beatsPerBar / chordsPerBar beats, the
//   heaviest chord of the window (by melody-note duration) or its locked one;
// - "moderate": one chord per span of beats; short spans dissolve into a
//   neighbour whose chord fits and covers their melody, and strong beats
//   take back a chord that holds their melody note.
//
// With comeHome, the come-home rule turns a winner into the home chord ("I",
// "i" in minor) at the first and last window or span when the strong melody
// note there belongs to the home triad, and elsewhere when the strong note is
// the tonic or the third and the winner already shares most of the home
// triad without being rooted on the tonic.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"

namespace harmony_core::engine::harmonic_skeleton {

struct CollapseContext {
  std::span<const double> scale;
  bool comeHome = true;
  bool isMinor = false;
};

// `melody` is sorted by start; note i belongs to chord i (chords beyond the
// melody take the tonic as their melody pitch class). An empty skeleton or a
// bar length or chords-per-bar of 0 or less gives an unchanged copy.
std::vector<SkeletonChord> collapse_to_harmonic_pace(std::span<const SkeletonChord> skeleton,
                                                     std::span<const types::Note> melody,
                                                     const CollapseContext& context, double tonic,
                                                     double beats_per_bar, double chords_per_bar);

std::vector<SkeletonChord> collapse_to_adaptive_pace(std::span<const SkeletonChord> skeleton,
                                                     std::span<const types::Note> melody,
                                                     const CollapseContext& context, double tonic,
                                                     double beats_per_bar);

// The chord for a window or span keyed `key` among keys first_key to
// last_key: the locked chord when given, else the home chord or `best` by
// the come-home rule.
std::string choose_come_home_winner(std::string_view best, std::optional<std::string_view> locked_chord,
                                    bool has_pitch_class, double strong_pitch_class, double key, double first_key,
                                    double last_key, double tonic, bool is_minor, std::span<const double> scale);

}  // namespace harmony_core::engine::harmonic_skeleton
