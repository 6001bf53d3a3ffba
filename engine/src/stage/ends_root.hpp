#pragma once
// The final root phase: where the tonic chord at the first or last onset
// has a harmony part sounding its fifth as the bass, the notes of that bass
// are re-voiced so the root takes the bass, under every kept rule.

#include <cstdint>
#include <span>
#include <vector>

#include "stage/level_run.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// Examines onset 0 and, unless `opening`, the last onset. The onset index,
// the kept rules, the freezes and the part order come from `reference`.
std::vector<Part> ends_run_at(const LevelSong& song, std::span<const Part> reference, std::vector<Part> working,
                              const Scope& scope, const rules::SongRules& song_rules, bool opening);
// Onsets the latest call on this thread re-voiced.
std::uint64_t last_ends_root();

}  // namespace harmony_core::engine::voice_leading_stage::search
