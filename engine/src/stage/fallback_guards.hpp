#pragma once
// The guards that let a follow-up level ship only when its result is no
// worse than the baseline it is measured against: the leap guard of a level
// run, the core-rise test and the Strict census guard of the level ladder,
// and the whole-song counts they share.

#include <cstdint>
#include <span>
#include <vector>

#include "song/model.hpp"
#include "stage/scope.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::guards {

using context::Scope;
using model::Part;
using model::SongView;

// The key the out-of-key count reads: scale pitch classes, tonic, minor.
struct KeyRecord {
  std::vector<model::PitchClass> scale;
  model::PitchClass tonic = 0;
  bool minor = false;
  static KeyRecord of(const input_adapter::OracleInput& request);
};

// Pairs of sounding part pitches less than half a semitone apart, summed
// over the onsets.
std::uint64_t unisons(const SongView& song, std::span<const Part> parts);
// Notes outside the scale; in minor the raised sixth and seventh are in key.
// An empty scale counts none.
std::uint64_t out_of_key(std::span<const Part> parts, const KeyRecord& key);
// Parallel perfects that involve the tune.
std::uint64_t tune_parallels(const SongView& song, std::span<const Part> parts, const Scope& scope);
// Fifths to fifths and unisons to unisons reached by contrary motion.
std::uint64_t contrary_perfects(const SongView& song, std::span<const Part> parts);
std::uint64_t outer_tendency(const SongView& song, std::span<const Part> parts);

// The leap result (`leap`) breaks the guard against the Natural result.
bool leaps_guard_breaks(const SongView& song, std::span<const Part> leap, std::span<const Part> natural,
                        const Scope& scope, std::size_t onsets, const KeyRecord& key);
// The level's core faults rose above the baseline's. `song` carries the
// judging scope's run rules and an onset index.
bool fixed_core_rises(const SongView& song, std::span<const Part> level, std::span<const Part> baseline,
                      const Scope& scope, const KeyRecord& key);
// The Strict census guard; `parallel_allow` is the request's.
bool strict_census_breaks(const SongView& song, std::span<const Part> level, std::span<const Part> baseline,
                          const Scope& scope, bool parallel_allow);

}  // namespace harmony_core::engine::voice_leading_stage::guards
