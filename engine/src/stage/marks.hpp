#pragma once
// Per-onset and song-wide fault marks: a finer census than the fault record,
// counted mark by mark so that a move may be refused when any mark rises.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

struct OnsetMarks {
  std::uint64_t sideChanges = 0;
  std::uint64_t doubledClasses = 0;
  std::uint64_t partUnisons = 0;
  std::uint64_t thirdsMissing = 0;
  std::uint64_t fifthsMissing = 0;
  std::uint64_t membersMissing = 0;
  std::uint64_t leadingTonesDoubled = 0;
  std::uint64_t partSemitones = 0;
  std::uint64_t partOverlaps = 0;
  std::uint64_t tuneOverlaps = 0;
  std::uint64_t partCrossings = 0;
  std::uint64_t tuneUnisons = 0;
  std::uint64_t sixthLeaps = 0;
  std::uint64_t octaveLeaps = 0;
  std::uint64_t tritoneLeaps = 0;
  std::uint64_t attackParallelsTune = 0;
  std::uint64_t attackParallelsParts = 0;
  std::uint64_t attackContraryTune = 0;
  std::uint64_t attackContraryParts = 0;
  std::uint64_t attackHidden = 0;
  std::uint64_t attackHiddenOuter = 0;
  std::uint64_t attackParallelOctaves = 0;
  std::uint64_t partSeconds = 0;
  std::uint64_t partTripleUnisons = 0;
  std::uint64_t crossingSteps = 0;
  friend bool operator==(const OnsetMarks&, const OnsetMarks&) = default;
};

// Counts 1 to 7: parallel perfects tune-part and part-part, contrary perfects
// tune-part and part-part, hidden perfects, hidden perfects of the outermost
// voices, parallel unisons or octaves.
using DetectorMarks = std::array<std::uint64_t, 7>;

struct SongMarks {
  std::uint64_t orderReversals = 0;
  std::uint64_t stillRanks = 0;
  std::uint64_t heldChordChanges = 0;
  std::uint64_t frozenWindows = 0;
  std::uint64_t minoritySides = 0;
  std::uint64_t heldDistinctChords = 0;
  friend bool operator==(const SongMarks&, const SongMarks&) = default;
};

OnsetMarks census_marks(const model::SongView& song, std::span<const model::Part> parts, std::size_t first,
                        std::size_t last, std::span<const std::int64_t> sides);
DetectorMarks detector_marks(const model::SongView& song, std::span<const model::Part> parts, double earliest,
                             double latest);
SongMarks census_song_marks(const model::SongView& song, std::span<const model::Part> parts, double bar_length);

}  // namespace harmony_core::engine::voice_leading_stage::faults
