#pragma once
// The polish: after the level ladder, single-window re-voicings that lower
// the octave shadows of the tune, the chord members missing where a part has
// room, and a top part frozen above the tune, without raising any fault,
// mark or song mark, under every gate of the run.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stage/census.hpp"
#include "stage/level_run.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

struct PolishTerms {
  bool shadows = false;
  bool members = false;
  bool frozen = false;
  bool any() const { return shadows || members || frozen; }
};

using TieVector = std::array<std::uint64_t, 3>;

// Whether a counter of `a` other than the leap-size grade lies above `b`'s:
// a polish move may raise no fault but the grade.
bool census_rose(const faults::Faults& a, const faults::Faults& b);
// Settles a window census once its count so far rose above `base`: every
// counter only grows as the count goes on, so the whole census rises too.
class CensusRise final : public faults::WindowCensus::Settle {
 public:
  explicit CensusRise(const faults::Faults& base) : base_(base) {}
  bool operator()(const faults::Faults& lower) const override { return census_rose(lower, base_); }

 private:
  const faults::Faults& base_;
};

// The gate every polish move passes after its fault comparison.
bool polish_refuses(const RunContext& run, std::span<const Part> current, std::span<const Part> candidate,
                    const Scope& scope, Range range, const faults::Faults& current_census,
                    std::span<const NoteMove> moves);

TieVector tie_vector(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                     std::size_t reach, const PolishTerms& terms);
class WindowTies;
// The tie vector counted term by term into `out` until a term differs from
// `bound`'s: answers how many terms are counted when `out` is below `bound`,
// and none when it is not. `tie_finish` counts the rest. With `ties` (a
// window over the same onsets), the shadow and member terms come from it for
// `parts` made by `moves`.
std::optional<std::size_t> tie_below(const RunContext& run, std::span<const Part> parts, std::size_t from,
                                     std::size_t to, std::size_t reach, const PolishTerms& terms,
                                     const TieVector& bound, TieVector& out, const WindowTies* ties = nullptr,
                                     std::span<const NoteMove> moves = {});
void tie_finish(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                std::size_t reach, const PolishTerms& terms, std::size_t known, TieVector& out,
                const WindowTies* ties = nullptr, std::span<const NoteMove> moves = {});
// The tune-shadow and member terms of the tie vector over onsets from..to
// for candidates that move pitches of one base: both are counted onset by
// onset, so a candidate recounts only the onsets whose notes it moves (an
// onset's shadows read the notes of the onset before, too) and keeps the
// base's count for the rest. The base must stay as it is while this lives.
class WindowTies {
 public:
  WindowTies(const RunContext& run, std::span<const Part> base, std::size_t from, std::size_t to);
  // `candidate`: the base with `moves` applied.
  std::uint64_t shadows(std::span<const Part> candidate, std::span<const NoteMove> moves) const;
  std::uint64_t members(std::span<const Part> candidate, std::span<const NoteMove> moves) const;

 private:
  // Marks, by onset from low_, whether a move changes a note heard there.
  // The marks of the last moves are kept.
  void mark_heard(std::span<const NoteMove> moves) const;
  // The tune's octave shadows at onset o, read from the heard table.
  std::uint64_t shadows_at(std::span<const Part> candidate, std::size_t o) const;
  const RunContext& run_;
  std::size_t from_ = 0;
  std::size_t to_ = 0;  // the last onset counted; below from_ when none is
  std::size_t low_ = 0;  // the first onset of the heard table
  std::vector<std::size_t> heard_;  // part by onset from low_ to to_: the note sounding, or none
  // Per part, by note: the onsets (from low_) where it is heard, as a first
  // and an end; only when each note is heard over one run of onsets.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> heard_runs_;
  bool runs_ = false;
  std::vector<double> tune_;  // the tune's rounded pitch by onset from low_
  std::vector<double> base_round_;           // part by onset from low_: the base's rounded pitch heard
  std::vector<unsigned char> base_octave_;   // the same cells: that pitch lies octaves from the tune
  mutable std::vector<unsigned char> heard_moved_;  // scratch of mark_heard
  mutable std::vector<unsigned char> cell_moved_;   // part by onset from low_: a move reaches the note heard
  mutable std::vector<NoteMove> marked_;            // the moves heard_moved_ was marked for
  mutable bool marked_any_ = false;
  std::vector<std::uint64_t> shadow_at_;  // by onset from from_
  std::vector<std::uint64_t> member_at_;
  std::uint64_t shadows_ = 0;
  std::uint64_t members_ = 0;
  std::size_t parts_ = 0;
};

// The last onset of the held top run after onset `to`, in either list.
std::size_t top_reach(const RunContext& run, std::span<const Part> a, std::span<const Part> b, std::size_t to);
// 1 when the lowest pitch of the last onset is the final chord's root, 0
// when it is another, 2 when that cannot be told.
std::uint8_t ends_in_root(const RunContext& run, std::span<const Part> parts);
// The bar length of a meter text: a / b * 4 for "a/b", else 4.
double bar_length(std::optional<std::string_view> meter);

// Polishes `parts` in place; answers the adoptions.
std::uint64_t polish(const RunContext& run, std::vector<Part>& parts, const Scope& scope, const PolishTerms& terms,
                     std::span<const std::size_t> order);
// Builds the run's rules and freezes from `reference`, then polishes.
std::uint64_t polish_run(const LevelSong& song, std::span<const Part> reference, std::vector<Part>& parts,
                         const Scope& scope, const VlStage& stage, const rules::SongRules& song_rules,
                         const PolishTerms& terms);

}  // namespace harmony_core::engine::voice_leading_stage::search
