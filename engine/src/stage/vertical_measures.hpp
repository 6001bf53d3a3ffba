#pragma once
// Small measures of one vertical (the pitches sounding at one tune onset) or
// of one transition (onset i - 1 to onset i): the harsh intervals of a
// vertical, its standard counts and chord flags, and the motion of voices
// between two onsets. The freezes store them for the stage input and the
// searchers recompute them for a candidate. All are pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

using model::Part;
using model::PlannedChord;
using model::SongView;

// The pitch of voice v at onset i, or nothing where it is silent. A voice
// lookup has the tune as voice 0 and part v - 1 as voice v; a part lookup
// has part v as voice v.
using PitchLookup = std::function<std::optional<double>(std::size_t voice, std::size_t onset)>;

// The harm settings of a run: a bar length for the frozen-window test, the
// key's pitch classes, and switch bytes numbered 6 to 29 (`sw[n]` is switch
// n; lower slots stay 0).
struct HarmExtra {
  std::uint32_t bar_window = 0;  // thousandths of a quarter note; 0: no windows
  std::uint16_t scale_mask = 0;
  std::array<std::uint8_t, 30> sw{};
  std::uint8_t leap_mode() const { return sw[7]; }
  friend bool operator==(const HarmExtra&, const HarmExtra&) = default;
};

struct HarmCounts {
  std::uint64_t tune_semitones = 0;
  std::uint64_t tune_sevenths = 0;
  std::uint64_t tune_tritones = 0;
  std::uint64_t pair_semitones = 0;
  std::uint64_t pair_sevenths = 0;
  std::uint64_t pair_tritones = 0;
  std::uint64_t low_intervals = 0;
  std::uint64_t pair_unisons = 0;
  std::uint64_t missing_third = 0;
  std::uint64_t spread_short = 0;
  std::uint64_t missing_fifth = 0;
  std::uint64_t doubled_class = 0;
  std::uint64_t out_of_key = 0;
  std::uint64_t tune_unisons = 0;

  std::array<std::uint64_t, 14> values() const;
  friend bool operator==(const HarmCounts&, const HarmCounts&) = default;
};

// The harsh intervals and thin spots of one vertical. `third_mode` 1 asks
// for the third of three-tone chords, 2 of any chord, 0 never.
HarmCounts harm_at_ext(std::span<const double> parts, const PlannedChord* chord, std::uint8_t third_mode,
                       const HarmExtra& extra, double tune);
// (near semitones or tritones from the tune, semitone pairs, parts within a
// whole tone of the tune, parts one or two octaves from the tune).
std::array<std::uint64_t, 4> std_counts_at(std::span<const double> parts, double tune);
// (augmented triad, diminished triad the chord does not explain).
std::pair<bool, bool> verticals_at(std::span<const double> parts, const PlannedChord* chord, double tune);
// A second or a seventh among the vertical's classes.
bool sev7_at(std::span<const double> parts, double tune);
// A semitone among the vertical's classes.
bool final_clash(std::span<const double> parts, double tune);
// 1 when the lowest voice at the last onset holds the chord's root, 0 when
// not, 2 when that cannot be asked (no onsets, chord, root or voice).
std::uint8_t final_root(std::size_t onsets, std::size_t voices, std::span<const PlannedChord> chords,
                        const PitchLookup& lookup);
// (parallel perfects, direct perfects) arriving at onset i.
std::pair<std::uint64_t, std::uint64_t> perfects_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// Fifths and octaves reached by contrary motion from the same interval.
std::uint64_t contrary_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// Voices leaping a tritone (6 or 18 semitones) into onset i.
std::uint64_t tritone_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// Voices on one pitch from onset i - 3 through i.
std::uint64_t still_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// The lowest interval changes by eight semitones or more into onset i.
bool swing_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// Per voice from `first` to `voices - 1`: (moved into onset i, size).
std::vector<std::pair<bool, double>> moves_at(std::size_t i, std::size_t first, std::size_t voices,
                                              const PitchLookup& lookup);
// Voice pairs that keep their order but overlap into onset i.
std::uint64_t overlaps_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// Hidden outer-voice perfects arriving at onset i (both counts summed).
std::uint64_t outer_leap_at(std::size_t i, std::size_t voices, const PitchLookup& lookup);
// (bass position code, the bass is the tune); code 5 when none is known.
std::pair<std::uint8_t, bool> bass_at(const SongView& song, std::span<const Part> parts, std::size_t i);
// The chord's fifth is in the bass at onset i.
bool six_four_at(const SongView& song, std::span<const Part> parts, std::size_t i);

}  // namespace harmony_core::engine::voice_leading_stage::search
