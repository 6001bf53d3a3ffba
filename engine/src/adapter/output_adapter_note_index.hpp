#pragma once
// A time index over a list of notes, built once and asked many times: the
// notes overlapping a span, the last note started by a time, the notes
// starting in a window and the note starting nearest a time. Every answer is
// the one a plain scan of the list in its own order gives (same notes, same
// order, same tie rules, NaN never matching); a query costs a binary search
// plus the notes it returns.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_note_index {

class NoteTimeIndex {
 public:
  NoteTimeIndex() = default;
  // `ends[i]` is the end of note i as the caller measures it (start plus
  // duration, or plus an effective duration); it must hold one per note.
  NoteTimeIndex(std::span<const types::Note> notes, std::span<const double> ends);
  // The index with each note's end at start + duration.
  explicit NoteTimeIndex(std::span<const types::Note> notes);

  std::size_t size() const { return count_; }

  // The notes with start < e (start <= e when `start_inclusive`) and end > a,
  // by ascending list index.
  std::vector<std::size_t> overlapping(double a, double e, bool start_inclusive = false) const;
  // The first such note in list order, none when no note qualifies.
  std::optional<std::size_t> first_overlapping(double a, double e, bool start_inclusive = false) const;
  // The last note in list order whose start is <= t.
  std::optional<std::size_t> last_started_by(double t) const;
  // The notes with lo <= start <= hi, by ascending list index.
  std::vector<std::size_t> starting_within(double lo, double hi) const;
  // The note whose start lies nearest t, the earlier on a tie; a NaN distance
  // never replaces the note in hand, so note 0 stands when its own distance
  // or t is NaN. None for no notes.
  std::optional<std::size_t> nearest_start(double t) const;

 private:
  void collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit, double a,
               std::vector<std::size_t>& out) const;
  // The first sorted position in [lo, hi) below `limit` whose end lies past
  // a, as its list index.
  std::optional<std::size_t> first_ending_after(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit,
                                                double a) const;

  std::size_t count_ = 0;
  std::vector<double> allStarts_;  // by list index
  std::vector<std::size_t> order_;  // list indices of the notes with a start that is a number, by start, stable
  std::vector<double> starts_;      // their starts, ascending
  std::vector<double> ends_;        // their ends
  std::vector<std::size_t> lastIndexPrefix_;  // the largest list index among order_[0..i]
  std::vector<std::size_t> groupFirst_;       // first sorted position of the equal-start group of each position
  std::vector<std::size_t> groupLast_;        // one past its last
  std::vector<std::size_t> groupMinIndex_;    // the smallest list index of that group
  bool inListOrder_ = false;  // every start a number, in list order: sorted positions are list indices
  std::size_t leaves_ = 0;
  std::vector<double> maxEnd_;  // segment tree of the ends over sorted positions (NaN as -inf)
};

}  // namespace harmony_core::engine::output_adapter_note_index
