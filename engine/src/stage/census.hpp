#pragma once
// The fault census: the named voice-leading faults of the harmony parts over
// a range of tune onsets, counted into one `Faults` record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "stage/faults.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

// The census of onsets first..last (inclusive). The lean census leaves out
// the counters that the lean line set does not judge. Per-onset work uses
// this thread's scratch lists; a census started while another holds them
// stops.
Faults faults_lean(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                   std::size_t first, std::size_t last, bool lean);
// The census of one range for candidates that each move a few notes of the
// same base parts (pitches only): the base's per-onset counts are kept, and a
// candidate recounts only the onsets its moved notes reach, plus the lines
// counted over the whole range (the chord-member line, too, recounts only the
// onsets its moved notes reach). `of` answers exactly what faults_lean gives
// the candidate. The base parts must outlive the window and stay unchanged.
class WindowCensus {
 public:
  WindowCensus(const model::SongView& song, std::span<const model::Part> base, const Scope& scope, std::size_t first,
               std::size_t last, bool lean);
  // `candidate`: the base parts with `moves` applied.
  Faults of(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves);

 private:
  const model::SongView& song_;
  std::span<const model::Part> base_;
  const Scope& scope_;
  std::size_t first_;
  std::size_t last_;
  bool lean_;
  std::vector<std::array<std::uint64_t, kCounters>> kept_;  // each onset's counters
  std::vector<std::optional<std::size_t>> heard_;  // part by onset: the base note sounding
  std::vector<std::uint8_t> recount_;
  // The chord-member line: the base's counts per onset, and for each base
  // note (note_key) the onsets whose counts read it, in key order.
  static std::uint64_t note_key(std::size_t part, std::size_t note) {
    return (static_cast<std::uint64_t>(part) << 40) | static_cast<std::uint64_t>(note);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> members_kept_;
  std::vector<std::pair<std::uint64_t, std::size_t>> member_reach_;
  std::vector<std::uint8_t> member_recount_;
  bool members_whole_ = false;  // the reach is not bounded: count the line in full
};

// Lean exactly when the scope's full lines are off.
Faults faults_search(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                     std::size_t first, std::size_t last);
// The full census.
Faults faults(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope, std::size_t first,
              std::size_t last);

}  // namespace harmony_core::engine::voice_leading_stage::faults
