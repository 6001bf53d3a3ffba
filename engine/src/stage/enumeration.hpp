#pragma once
// The candidate re-voicings of one onset window: every combination of the
// window notes' alternative pitches, their relabelled variants, variants
// that also move the note before a window note, single moves against
// clashes with the tune, and paired moves around six-four chords. Every
// proposed pitch lies from 28 to 96.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stage/moves.hpp"
#include "stage/refusals.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

inline constexpr double kLowestPitch = 28;
inline constexpr double kHighestPitch = 96;
inline constexpr std::size_t kProductCap = 2000;
inline constexpr std::size_t kRelabelCap = 2000;
inline constexpr std::size_t kPreviousNoteCap = 16000;
inline constexpr std::size_t kSixFourCap = 32000;

struct Candidates {
  std::vector<Moves> list;
  bool capped = false;
};

// A list of candidates whose move lists keep their storage when the list is
// emptied and filled again: a search that lists candidates window after
// window allocates only while its lists grow.
class CandidateList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    first_ = 0;
    size_ = 0;
  }
  Moves& operator[](std::size_t i) { return slots_[first_ + i]; }
  const Moves& operator[](std::size_t i) const { return slots_[first_ + i]; }
  std::span<Moves> items() { return {slots_.data() + first_, size_}; }
  std::span<const Moves> view() const { return {slots_.data() + first_, size_}; }
  // A new empty candidate at the end. References to earlier candidates do
  // not survive it.
  Moves& push() {
    // A new slot takes room for a few moves at once: a candidate built by
    // copying another and adding a move then allocates once, not twice.
    if (first_ + size_ == slots_.size()) slots_.emplace_back().reserve(kSlotMoves);
    Moves& m = slots_[first_ + size_++];
    m.clear();
    return m;
  }
  // Drops the first candidate of a list that has one.
  void drop_first() {
    ++first_;
    --size_;
  }
  // Drops, in list order, every candidate `drop` answers true for; the rest
  // keep their order. Dropped leading candidates only move the list's start.
  template <class Drop>
  void erase_if(Drop&& drop) {
    std::size_t lead = 0;
    while (lead < size_ && drop(static_cast<const Moves&>(slots_[first_ + lead]))) ++lead;
    first_ += lead;
    size_ -= lead;
    // The first candidate left has been asked already, and stays.
    std::size_t kept = size_ == 0 ? 0 : 1;
    for (std::size_t i = kept; i < size_; ++i) {
      Moves& m = slots_[first_ + i];
      if (drop(static_cast<const Moves&>(m))) continue;
      if (kept != i) slots_[first_ + kept].swap(m);
      ++kept;
    }
    size_ = kept;
  }

 private:
  static constexpr std::size_t kSlotMoves = 4;
  std::vector<Moves> slots_;
  std::size_t first_ = 0;  // slots before it were dropped since the last clear
  std::size_t size_ = 0;
};

// Part indices by the mean pitch of their notes, highest first; equal means
// keep index order, a part without notes comes last.
std::vector<std::size_t> mean_pitch_order(std::span<const Part> parts);

// The candidates of the window at onset v; `window` holds the struck notes
// in part order, each with its current pitch.
Candidates enumerate_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                std::span<const NoteMove> window, std::span<const std::size_t> order,
                                bool previous_notes, bool chord_members);
// The same candidates written into `out`, which is emptied first; answers
// whether a cap cut the list.
bool enumerate_candidates_into(const RunContext& run, std::span<const Part> parts, std::size_t v,
                               std::span<const NoteMove> window, std::span<const std::size_t> order,
                               bool previous_notes, bool chord_members, CandidateList& out);
// Moves that hand the vertical's pitches to the parts in register order.
Moves relabel_at(std::span<const NoteMove> vertical, std::span<const std::size_t> order);
// Single moves onto consonances above the tune that are in the scale and
// not yet sounding.
std::vector<Moves> tune_clash_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                         std::span<const NoteMove> window, std::span<const std::int64_t> consonances,
                                         std::uint16_t scale_mask);
// The same candidates added at the end of `out`.
void tune_clash_candidates_into(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                std::span<const NoteMove> window, std::span<const std::int64_t> consonances,
                                std::uint16_t scale_mask, CandidateList& out);
// The existing candidates (with one or two moves) extended by a move of a
// window note's neighbour onto a tone of every chord it sounds under.
Candidates sixfour_pair_candidates(const RunContext& run, std::span<const Part> parts, std::span<const NoteMove> window,
                                   std::span<const Moves> existing);
// The pairs of the candidates in `list` added at the end of it; answers
// whether the cap cut them.
bool sixfour_pair_candidates_into(const RunContext& run, std::span<const Part> parts,
                                  std::span<const NoteMove> window, CandidateList& list);
// The moves sorted by part, note and pitch; none when a note moves twice.
std::optional<Moves> candidate_key(std::span<const NoteMove> candidate);
// The same key written into `key`; false when a note moves twice.
bool candidate_key_into(std::span<const NoteMove> candidate, Moves& key);
// Candidates with equal keys count once; one without a key on its own.
std::size_t distinct_candidates(std::span<const Moves> list);

// The first and last tune onset inside a note: start - 1e-9 <= t < start +
// duration - 1e-9; none when no onset lies inside.
std::optional<std::pair<std::size_t, std::size_t>> onset_span(const RunContext& run, const StageNote& note);
// Whether no tune start is NaN and none lies below the one before.
bool starts_ascend(const RunContext& run);
// onset_span by binary search, for a tune whose starts ascend.
std::optional<std::pair<std::size_t, std::size_t>> onset_span_ascending(const RunContext& run, const StageNote& note);

}  // namespace harmony_core::engine::voice_leading_stage::search
