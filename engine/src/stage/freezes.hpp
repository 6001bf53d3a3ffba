#pragma once
// Freezes: snapshots of the stage input, taken once when a run starts, that
// a candidate may not make worse: the order of every pair of parts, unisons
// (and complete triads), semitones against the tune, and a bundle of local
// vertical and melodic measures. A freeze never changes after it is built;
// every test compares a candidate with the input, not with the current parts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/moves.hpp"
#include "stage/scope.hpp"
#include "stage/vertical_measures.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

using context::Scope;
using model::PitchClass;
using model::TuneNote;
using Pair = std::pair<std::size_t, std::size_t>;

// The onset times of a song.
std::vector<double> onset_times(std::span<const TuneNote> tune);

// Windows of eight steps starting one step apart, each holding at least
// four of the sorted times, as (first index, last index).
std::vector<Pair> windows_of(std::span<const double> times, double step);

struct CrossFreeze {
  std::vector<double> times;
  std::vector<std::vector<std::uint8_t>> order;  // [i][j], i < j: 1 above, 0 below, 2 never apart
  std::vector<bool> near;                        // a crossed pair at this onset or next to it
  std::vector<std::vector<Pair>> crossed;        // per onset, pairs against their order
  bool ascending = false;  // the times are finite and ascending
  // Per part and onset the input note sounding there; candidates differ
  // from the input only in pitch.
  std::vector<std::vector<std::optional<std::size_t>>> notes;

  static CrossFreeze build(std::span<const double> times, std::span<const Part> parts);
  // The candidate crosses a pair at an onset its moves touch where the
  // input did not.
  bool refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const;
};

// A planned triad: its three pitch classes and its root.
using Triad = std::pair<std::array<PitchClass, 3>, PitchClass>;

struct UnisonFreeze {
  std::vector<double> times;
  std::vector<double> tune;
  std::vector<std::vector<Pair>> unisons;
  std::optional<std::pair<std::vector<std::optional<Triad>>, std::vector<bool>>> triads;  // with `incomplete`

  static UnisonFreeze build(std::span<const TuneNote> tune, std::span<const Part> parts,
                            std::span<const PlannedChord> chords, bool triad_switch);
  // The triad lacks its third, or doubles it without a fifth.
  static bool incomplete(const std::optional<Triad>& triad, std::span<const double> pitches, double tune);
  bool refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const;
};

struct TuneClashFreeze {
  std::vector<double> times;
  std::vector<double> tune;
  std::vector<std::uint64_t> clashes;  // parts a semitone (class 1) from the tune

  static TuneClashFreeze build(std::span<const TuneNote> tune, std::span<const Part> parts);
  bool refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const;
};

// The harm settings of a scope, with the bar length of the song's meter.
HarmExtra harm_extra_for(const Scope& scope, std::optional<std::string_view> meter);
// The missing-third mode of a scope: 2 strict, 1 with the tendency line.
std::uint8_t harm_mode_for(const Scope& scope);

struct HarmFreeze {
  std::vector<double> times;
  std::vector<double> tune;
  std::vector<PlannedChord> chords;
  std::vector<HarmCounts> harm;
  std::vector<std::uint64_t> held;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> perfects;
  std::vector<std::uint64_t> still;
  std::vector<std::uint64_t> contrary;
  std::vector<std::uint64_t> tritones;
  std::vector<std::optional<double>> closest;
  std::vector<bool> swing;
  std::vector<std::pair<bool, bool>> verticals;
  std::vector<bool> sev7;
  std::vector<std::array<std::uint64_t, 4>> standard;
  std::vector<std::uint64_t> overlaps;
  std::optional<std::vector<std::uint64_t>> outer;
  std::vector<Pair> windows;
  std::vector<bool> window_flags;
  std::vector<std::vector<std::pair<bool, double>>> leaps;  // [onset][part]
  HarmExtra extra;
  bool ascending = false;
  std::optional<bool> final_root;
  std::optional<bool> final_clash;
  std::uint8_t mode = 0;
  // Per part and onset the input note sounding there; candidates differ
  // from the input only in pitch.
  std::vector<std::vector<std::optional<std::size_t>>> notes;

  static HarmFreeze build_ext(std::span<const TuneNote> tune, std::span<const Part> parts,
                              std::span<const PlannedChord> chords, std::uint8_t mode, const HarmExtra& extra);
  // The exact onset at a time (only when the times ascend).
  std::optional<std::size_t> onset_index(double t) const;
  // Per part, per onset, the pitch sounding there.
  std::vector<std::vector<std::optional<double>>> sounding_notes(std::span<const Part> parts) const;
  bool leaps_refuse(std::span<const NoteMove> moves, std::span<const Part> candidate) const;
  // The candidate makes one of the watched measures worse.
  bool adds(std::span<const Part> candidate, std::span<const NoteMove> moves) const;

  // Lookups over parts that share the input's timing: voice 0 the tune.
  PitchLookup voice_lookup(std::span<const Part> parts) const;
  PitchLookup part_lookup(std::span<const Part> parts) const;
};

// The four freezes of a run, each present when its switch asks for it.
struct Freezes {
  std::optional<CrossFreeze> cross;
  std::optional<UnisonFreeze> unison;
  std::optional<TuneClashFreeze> tune_clash;
  std::optional<HarmFreeze> harm;
  // The tests in the order crossing, unison, tune clash, harm.
  bool refuse(std::span<const Part> candidate, std::span<const NoteMove> moves) const;
};

}  // namespace harmony_core::engine::voice_leading_stage::search
