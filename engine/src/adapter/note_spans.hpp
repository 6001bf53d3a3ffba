#pragma once
// The notes of a list that can overlap a time window, found by binary search
// over the notes' starts and ends when both are finite and never descend (a
// voice of notes one after another). Passes that weigh every note's overlap
// with a window, once per note of another list, weigh only these.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::note_spans {

class NoteSpans {
 public:
  explicit NoteSpans(std::span<const types::Note> notes)
      : NoteSpans(notes, [](const types::Note& note) { return note.start + note.duration; }) {}

  // With the end a pass gives each note (for one that gives a zero-length
  // note a short sounding span, say).
  template <class End>
  NoteSpans(std::span<const types::Note> notes, End end_of) : size_(notes.size()) {
    ordered_ = !notes.empty();
    starts_.reserve(notes.size());
    ends_.reserve(notes.size());
    for (const types::Note& note : notes) {
      const double end = end_of(note);
      ordered_ = ordered_ && std::isfinite(note.start) && std::isfinite(end) &&
                 (starts_.empty() || (starts_.back() <= note.start && ends_.back() <= end));
      starts_.push_back(note.start);
      ends_.push_back(end);
    }
  }

  bool ordered() const { return ordered_; }
  std::size_t size() const { return size_; }

  // The index range [first, second) outside which no note overlaps [a, b)
  // by a positive amount: a note ending by a, or starting from b on, cannot.
  // Every note when the list is not ordered or a bound is NaN.
  std::pair<std::size_t, std::size_t> overlapping(double a, double b) const {
    if (!ordered_ || std::isnan(a) || std::isnan(b)) return {0, size_};
    const auto first = static_cast<std::size_t>(
        std::partition_point(ends_.begin(), ends_.end(), [&](double end) { return !(end > a); }) - ends_.begin());
    const auto last = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), b) - starts_.begin());
    return {first, std::max(first, last)};
  }

 private:
  std::size_t size_;
  std::vector<double> starts_;
  std::vector<double> ends_;
  bool ordered_ = false;
};

}  // namespace harmony_core::engine::note_spans
