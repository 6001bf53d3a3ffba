#pragma once
// The fallback pass: after the stage fell back, one bounded search over the
// final parts that removes, window by window, the faults of eight named
// lines under every rule gate and freeze, until a sweep changes nothing or
// its budget of counted work is spent.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "stage/level_run.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

struct FallbackSwitches {
  bool new_crossing = false;  // "four-part-satb" and "basic-triads"
  bool unison = false;
  bool tune_clash = false;
  bool harm = false;
};

// What one searched window costs: candidates x range onsets x price,
// saturating. A window is charged whole before its candidates are tried.
std::uint64_t window_charge(std::uint64_t candidates, std::uint64_t range_onsets, std::uint64_t price);

// (working parts, windows changed). Charges nothing to the thread's meters.
std::pair<std::vector<Part>, std::uint64_t> fallback_run(const LevelSong& song, std::span<const Part> parts,
                                                         const Scope& scope, const rules::SongRules& song_rules,
                                                         std::uint64_t budget, std::uint64_t price,
                                                         const FallbackSwitches& switches);

}  // namespace harmony_core::engine::voice_leading_stage::search
