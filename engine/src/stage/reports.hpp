#pragma once
// Queries of the stage's fault reports over a song and its harmony parts:
// chord identity, the position of the bass in the planned chord, and the
// classification of six-four runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/model.hpp"

namespace harmony_core::engine::voice_leading_stage::reports {

using model::Part;
using model::PlannedChord;
using model::SongView;
using model::TuneNote;

// Bass position codes.
inline constexpr std::uint8_t kBassRoot = 0;
inline constexpr std::uint8_t kBassThird = 1;
inline constexpr std::uint8_t kBassFifth = 2;  // a six-four
inline constexpr std::uint8_t kBassOtherMember = 3;
inline constexpr std::uint8_t kBassNotInChord = 4;
inline constexpr std::uint8_t kBassNoRoot = 5;

// True when both chords are present, agree on their root (both without, or
// the same) and hold the same set of pitch classes.
bool same_chord_lean(const std::optional<PlannedChord>& a, const std::optional<PlannedChord>& b);
bool same_chord_lean(const PlannedChord* a, const PlannedChord* b);

// The position of the lowest of `start` and `pitches` (a NaN gives way to the
// other value) in the chord, and that lowest pitch. Without a quality the
// third and fifth lie 4 and 7 semitones above the root; "minor" gives 3 and
// 7, "diminished" 3 and 6, "augmented" 4 and 8.
std::pair<std::uint8_t, double> bass_position(std::span<const double> pitches, const PlannedChord* chord,
                                              std::optional<std::string_view> quality, double start);

// Clears both outputs, then appends for every onset from `first` through
// `last` (stopping at the song's last onset) the bass (the lowest of the tune
// pitch and the pitches the parts sound there) and its position in the
// onset's planned chord.
void bass_positions_indexed(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last,
                            std::vector<std::uint8_t>& positions, std::vector<double>& bass);

// Whether a known pattern (cadential, pedal, passing, neighbour,
// arpeggiated, falling fourth) explains the six-four run from onset n
// through onset x of the range that starts at `range_start`.
bool classified_v1_indexed(const SongView& song, std::span<const Part> parts, std::size_t range_start,
                           std::span<const TuneNote> tune, std::span<const PlannedChord> chords,
                           std::span<const double> bass, std::size_t n, std::size_t x, bool arpeggio_one_beat,
                           bool arpeggio_walk_back);

}  // namespace harmony_core::engine::voice_leading_stage::reports
