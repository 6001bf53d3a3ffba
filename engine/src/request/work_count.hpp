#pragma once
// Per-thread counters of search work. The request chain resets them at its
// start; fixed spots of several searches advance one counter each; the
// voice-leading stage reads all of them to size its work budget. They keep
// their values after a request for the caller to read.
//
// Counter slots: 0 tier-2 Viterbi transition score; 1 four-part SATB
// best-placement recursion step; 2 four-part SATB missing-chord-tone count;
// 3, 4 basic-triads three-voice "both" final cleanup candidates; 5 smooth-pop
// three-voice below stack score; 6 smooth-pop pair-above transition
// candidate; 7, 8 close-harmony three-voice above candidates; 9 four-part
// SATB transition-pair application; 10, 13 chordal melody-blocking tests;
// 11, 12 smooth-pop three-voice above sequence cleanup candidates; 14 blocked,
// uncovered chord-tone count.
//
// An index outside the fifteen counters is ignored.

#include <array>
#include <cstddef>
#include <cstdint>

namespace harmony_core::engine::work_count {

inline constexpr std::size_t kCounters = 15;
using Counts = std::array<std::uint64_t, kCounters>;

// All counters become 0.
void reset();
// Counter `index` becomes `value`.
void set(std::size_t index, std::uint64_t value);
// All counters become `values`.
void set_all(const Counts& values);
// Counter `index` goes up by one (wrapping at the type's end).
void advance(std::size_t index);
// Counter `index` goes up by `amount` (wrapping at the type's end), as that
// many calls of advance would.
void advance_by(std::size_t index, std::uint64_t amount);
// A copy of the counters.
Counts counts();

}  // namespace harmony_core::engine::work_count
