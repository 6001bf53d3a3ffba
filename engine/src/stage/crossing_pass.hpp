#pragma once
// The crossing pass: a "four-part-satb" tune that crosses below the harmony
// and sits on the chord's fifth carries a six-four; where no six-four
// pattern explains it, exactly one harmony part takes the bass below the tune.

#include <cstddef>
#include <span>
#include <vector>

#include "song/model.hpp"
#include "stage/scope.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::crossing {

// "four-part-satb", tune crossing allowed, placed exactly "above".
bool crossing_pass_applies(const input_adapter::OracleInput& request);

// Removes the unexplained tune-carried six-fours, span by span; each span is
// visited once.
void run_crossing_pass(const model::SongView& song, std::vector<model::Part>& parts, const context::Scope& scope,
                       std::span<const std::size_t> order);

}  // namespace harmony_core::engine::voice_leading_stage::crossing
