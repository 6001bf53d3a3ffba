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

#include "stage/level_run.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

struct PolishTerms {
  bool shadows = false;
  bool members = false;
  bool frozen = false;
  bool any() const { return shadows || members || frozen; }
};

using TieVector = std::array<std::uint64_t, 3>;

// The gate every polish move passes after its fault comparison.
bool polish_refuses(const RunContext& run, std::span<const Part> current, std::span<const Part> candidate,
                    const Scope& scope, Range range, const faults::Faults& current_census,
                    std::span<const NoteMove> moves);

TieVector tie_vector(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                     std::size_t reach, const PolishTerms& terms);
// The tie vector counted term by term into `out` until a term differs from
// `bound`'s: answers how many terms are counted when `out` is below `bound`,
// and none when it is not. `tie_finish` counts the rest.
std::optional<std::size_t> tie_below(const RunContext& run, std::span<const Part> parts, std::size_t from,
                                     std::size_t to, std::size_t reach, const PolishTerms& terms,
                                     const TieVector& bound, TieVector& out);
void tie_finish(const RunContext& run, std::span<const Part> parts, std::size_t from, std::size_t to,
                std::size_t reach, const PolishTerms& terms, std::size_t known, TieVector& out);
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
