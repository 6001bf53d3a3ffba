#pragma once
// The merge of an "avoid" run into the kept run: region by region the kept
// parts take the avoid run's pitches where that costs nothing else, and in
// the finishing form the remaining parallels with the tune are searched
// away; the whole result is checked against the kept parts once more.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "stage/fallback_guards.hpp"
#include "song/model.hpp"
#include "stage/scope.hpp"

namespace harmony_core::engine::voice_leading_stage::avoid {

using context::Scope;
using model::Part;
using model::SongView;

// The part moves in parallel unisons, octaves or fifths with the tune into
// onset j.
bool par_tune(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t j);

std::optional<std::vector<Part>> pop_avoid_splice(const SongView& kept_view, std::span<const Part> kept,
                                                  std::span<const Part> avoided, const Scope& kept_scope,
                                                  std::size_t onsets, const guards::KeyRecord& key);

std::optional<std::vector<Part>> pop_avoid_finished(const SongView& kept_view, const SongView& avoid_view,
                                                    std::span<const Part> kept, std::span<const Part> avoided,
                                                    const Scope& kept_scope, const Scope& avoid_scope,
                                                    std::size_t onsets, const guards::KeyRecord& key,
                                                    std::span<const std::size_t> order);

}  // namespace harmony_core::engine::voice_leading_stage::avoid
