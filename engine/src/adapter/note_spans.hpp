#pragma once
// The notes of a list that can overlap a time window, found by binary search
// over the notes' starts and ends when both are finite and never descend (a
// voice of notes one after another). Passes that weigh every note's overlap
// with a window, once per note of another list, weigh only these.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::note_spans {

// The note that speaks for a window among notes [first, last) whose starts
// (`start_of(k)`) do not fall and each of which overlaps the window: the one
// a walk in list order keeps when it starts with the first note, lets a note
// struck by `by` (start <= by) replace one struck after `by`, and lets a note
// struck by `by` replace one also struck by then when `replaces(kept start,
// its start)` holds, a test that, once true along starts that do not fall,
// stays true. (With such starts a note struck after `by` never starts before
// the ones ahead of it, so the walk's rule for those never fires.) Each
// replacement is found by binary search, so notes struck together cost
// nothing. None for an empty range.
template <class Start, class Replaces>
std::optional<std::size_t> speaking_among(std::size_t first, std::size_t last, double by, Start start_of,
                                          Replaces replaces) {
  if (first >= last) return std::nullopt;
  if (!(start_of(first) <= by)) return first;
  // The first index of [lo, hi) that `pass` takes, where it takes a tail.
  const auto first_of = [](std::size_t lo, std::size_t hi, auto pass) {
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (pass(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const std::size_t struck = first_of(first, last, [&](std::size_t k) { return start_of(k) > by; });
  std::size_t pick = first;
  for (;;) {
    const double kept = start_of(pick);
    const std::size_t next = first_of(pick + 1, struck, [&](std::size_t k) { return replaces(kept, start_of(k)); });
    if (next == struck) return pick;
    pick = next;
  }
}

// The same where a note replaces the kept one when it starts more than `eps`
// after it.
template <class Start>
std::optional<std::size_t> speaking_among(std::size_t first, std::size_t last, double by, double eps, Start start_of) {
  return speaking_among(first, last, by, start_of, [eps](double kept, double start) { return start > kept + eps; });
}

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

  // Whether `overlapping(a, b)` gives exactly the notes that overlap [a, b)
  // (with an ordered list and bounds that are numbers).
  bool bounds_exactly(double a, double b) const { return ordered_ && !std::isnan(a) && !std::isnan(b); }

  // The end of the notes of [first, last) struck by t (start <= t): they
  // come first in an ordered list. For an ordered list only.
  std::size_t struck_by(std::size_t first, std::size_t last, double t) const {
    const auto begin = starts_.begin();
    return static_cast<std::size_t>(std::upper_bound(begin + static_cast<std::ptrdiff_t>(first),
                                                     begin + static_cast<std::ptrdiff_t>(last), t) -
                                    begin);
  }

  // Of notes [first, last) of a range `overlapping(a, b)` gave where
  // `bounds_exactly` holds, the first whose `overlap(k)` with the window is
  // the greatest and above `floor`, as a walk in list order that keeps the
  // first greater one finds it. `overlap` must never fall along the notes
  // struck by `a`, as min(end, b) - max(start, a) does not (their ends do
  // not): the first of them that reaches the last one's overlap is found by
  // binary search, and only the notes struck inside the window are walked.
  template <class Overlap>
  std::optional<std::size_t> most_overlapping(std::size_t first, std::size_t last, double a, double floor,
                                              Overlap overlap) const {
    const std::size_t struck = struck_by(first, last, a);
    std::optional<std::size_t> best;
    double best_overlap = floor;
    if (struck > first && overlap(struck - 1) > best_overlap) {
      best_overlap = overlap(struck - 1);
      std::size_t lo = first;
      std::size_t hi = struck - 1;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (overlap(mid) < best_overlap) lo = mid + 1;
        else hi = mid;
      }
      best = lo;
    }
    for (std::size_t k = struck; k < last; ++k) {
      const double o = overlap(k);
      if (o > best_overlap) {
        best_overlap = o;
        best = k;
      }
    }
    return best;
  }

  // `speaking_among` over notes [first, last) of a range `overlapping` gave
  // where `bounds_exactly` holds.
  std::optional<std::size_t> speaking(std::size_t first, std::size_t last, double by, double eps) const {
    return speaking_among(first, last, by, eps, [&](std::size_t k) { return starts_[k]; });
  }

 private:
  std::size_t size_;
  std::vector<double> starts_;
  std::vector<double> ends_;
  bool ordered_ = false;
};

}  // namespace harmony_core::engine::note_spans
