#pragma once
// The searchers' own refusal tests of a candidate (a list of note moves
// against the current parts) and two measures of parts that hold their
// pitch. A test answers true to refuse and never changes what it is given.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stage/faults.hpp"
#include "stage/moves.hpp"
#include "stage/scope.hpp"
#include "stage/vertical_measures.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

using context::Scope;
// The read-only context of one run: the song, its onset index and the run's
// kept rules.
using RunContext = model::SongView;

// The risers rule on one candidate, with the full census of the candidate
// over first..last against `current`.
bool chooser_refuses(const RunContext& run, std::span<const Part> parts, const Scope& scope, std::size_t first,
                     std::size_t last, const faults::Faults& current, std::span<const NoteMove> moves);
// Whether the risers rule is watched at all; chooser_refuses answers false
// when it is not.
bool chooser_watches(const RunContext& run, const Scope& scope);
// chooser_refuses, where it watches, given the candidate's parts and its
// census (faults_lean over first..last, not lean).
bool chooser_refuses_counted(const RunContext& run, std::span<const Part> parts, std::span<const Part> candidate,
                             const Scope& scope, const faults::Faults& current, const faults::Faults& census);
// The candidate raises one of the forbidden fault counts (leaps over the
// octave, doubled leading tones, six-fours and, unless parallels go
// unscored, parallels) between the notes next to its moves.
bool raises_forbidden(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                      std::span<const NoteMove> moves);
// A candidate that removes tune cross relations over first..last must not
// raise the forbidden counts.
bool cross_relation_guard_refuses(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                  std::size_t first, std::size_t last, std::span<const NoteMove> moves);

// sideFlips, orderFlips, tuneUnisons, directPerfects, doubledClasses,
// parallelPerfects, largeLeaps.
using Marks = std::array<std::uint64_t, 7>;
// The marks of one list of parts over first..last, with the parts' sides.
Marks marks_of(std::span<const Part> parts, const RunContext& run, const Scope& scope, std::size_t first,
               std::size_t last, std::span<const std::int64_t> sides);
// The candidate has more of one mark than the current parts.
bool adds_mark(std::span<const Part> current, std::span<const Part> candidate, const RunContext& run,
               const Scope& scope, std::size_t first, std::size_t last);
// The candidate has more steps over an octave next to its moves.
bool adds_leap_over_octave(std::span<const Part> parts, std::span<const NoteMove> moves);
// The steps over an octave next to each note of one list of parts, counted
// once for the many candidates judged against them.
class OctaveSteps {
 public:
  // Counts them for `parts`, in the storage of the last count.
  void count(std::span<const Part> parts);
  // adds_leap_over_octave for `parts`, the parts counted.
  bool adds(std::span<const Part> parts, std::span<const NoteMove> moves) const;

 private:
  // Moves that share a part: the candidate's pitches are set in a copy of
  // the counted ones and each step next to a move is marked once, in place
  // of scanning the moves for each move. The copy and the marks are given
  // back after.
  bool adds_shared(std::span<const NoteMove> moves) const;
  // The move names a note counted.
  bool counted_note(const NoteMove& m) const {
    const std::size_t parts = first_.empty() ? 0 : first_.size() - 1;
    return m.part < parts && m.note < first_[m.part + 1] - first_[m.part] - 1;
  }
  // The places of the notes, part after part, each part between two NaN
  // places: a step past either end of a part reads a NaN, never over an
  // octave.
  std::vector<std::size_t> first_;  // by part: its first note's place; then one past the last part's NaN
  // By place: the steps over an octave into the note and out of it; 0 at
  // the NaN places.
  std::vector<std::uint8_t> near_;
  std::vector<double> pitch_;  // by place: the note's pitch
  mutable std::vector<double> moved_;           // scratch of adds_shared: pitch_ with the moves
  mutable std::vector<unsigned char> counted_;  // scratch of adds_shared: the steps counted, by later note
};
// adds_leap_over_octave with the steps of `parts` counted beforehand.
inline bool adds_leap_over_octave(std::span<const Part> parts, std::span<const NoteMove> moves,
                                  const OctaveSteps& steps) {
  return steps.adds(parts, moves);
}

// Some part holds only one or two pitches over the onsets first..last.
bool window_frozen(std::size_t first, std::size_t last, std::size_t part_count, const PitchLookup& lookup);
// The same with part p's pitch at onset o from `pitch_at(p, o)`, called
// directly where a std::function would cost more than the lookup itself.
template <class PitchAt>
bool window_frozen_by(std::size_t first, std::size_t last, std::size_t part_count, PitchAt&& pitch_at) {
  for (std::size_t p = 0; p < part_count; ++p) {
    // The part's distinct rounded pitches, up to a third one.
    std::array<double, 3> seen{};
    std::size_t distinct = 0;
    for (std::size_t o = first; o <= last && distinct < 3; ++o) {
      const std::optional<double> x = pitch_at(p, o);
      if (!x) continue;
      const double r = std::round(*x);
      if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(distinct), r) ==
          seen.begin() + static_cast<std::ptrdiff_t>(distinct)) {
        seen[distinct++] = r;
      }
    }
    if (distinct == 1 || distinct == 2) return true;
  }
  return false;
}
// The parts sounding at onset t that held their pitch back across at least
// `min_changes` chord changes.
std::uint64_t frozen_at(std::size_t t, std::size_t part_count, std::span<const PlannedChord> chords,
                        const PitchLookup& lookup, std::uint64_t min_changes);

}  // namespace harmony_core::engine::voice_leading_stage::search
