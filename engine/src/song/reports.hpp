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

#include "song/model.hpp"
#include "song/onsets.hpp"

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
// The position and the bass of one onset, as bass_positions_indexed gives
// them; `lookup` is of these parts.
std::pair<std::uint8_t, double> bass_at(const SongView& song, const context::SoundingLookup& lookup,
                                        std::span<const Part> parts, std::size_t onset);

// Whether a known pattern (cadential, pedal, passing, neighbour,
// arpeggiated, falling fourth) explains the six-four run from onset n
// through onset x of the range that starts at `range_start`. `tune`,
// `chords` and `bass` are the range's; onsets count from the range start.
bool classified_v1_indexed(const SongView& song, std::span<const Part> parts, std::size_t range_start,
                           std::span<const TuneNote> tune, std::span<const PlannedChord> chords,
                           std::span<const double> bass, std::size_t n, std::size_t x, bool arpeggio_one_beat,
                           bool arpeggio_walk_back);

// The six-four runs of the range (consecutive position-2 onsets over one
// chord and one bass pitch) that no pattern explains.
std::uint64_t unclassified_six_fours_indexed(const SongView& song, std::span<const Part> parts,
                                             std::size_t range_start, std::span<const std::uint8_t> positions,
                                             std::span<const double> bass, bool arpeggio_one_beat,
                                             bool arpeggio_walk_back);

// Onsets from `first` through `last` where a part's note starting there lies
// more than 0 and at most 2 semitones above the tune; answered only when the
// view's onset index belongs to the parts.
std::optional<std::uint64_t> seconds_above_indexed(const SongView& song, std::span<const Part> parts,
                                                   std::size_t first, std::size_t last);
// Whether onset `onset` counts there; `starting` is the view's starting table
// for these parts.
bool second_above_at(const SongView& song, const std::vector<std::vector<std::optional<std::size_t>>>& starting,
                     std::span<const Part> parts, std::size_t onset);
// The same count by scanning: per tune note the first part note (in part
// order) starting within 1e-6 of it decides.
std::uint64_t second_onsets(std::span<const TuneNote> tune, std::span<const Part> parts);

}  // namespace harmony_core::engine::voice_leading_stage::reports
