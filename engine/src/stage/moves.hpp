#pragma once
// Candidates of the voice-leading stage's searchers: lists of note moves and
// the parts they make.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

using model::NoteMove;
using model::Part;
using model::StageNote;

using Moves = std::vector<NoteMove>;

// A copy of the parts with every move applied in order (a later move of the
// same note wins). A move outside the parts stops the run.
std::vector<Part> with_moves(std::span<const Part> parts, std::span<const NoteMove> moves);
// Applies the moves in place.
void apply_moves(std::vector<Part>& parts, std::span<const NoteMove> moves);
// Stops the run over a move outside the parts.
[[noreturn]] void move_outside_parts();
// The note a move names; a move outside the parts stops the run. Inline:
// the searchers ask it for every move of every candidate.
inline const StageNote& moved_note(std::span<const Part> parts, const NoteMove& move) {
  if (move.part >= parts.size() || move.note >= parts[move.part].size()) move_outside_parts();
  return parts[move.part][move.note];
}

// The note of a part sounding at time t under a tolerance: start <= t + tol
// < start + duration; the latest start wins, the earlier of equal starts.
std::optional<std::size_t> sounding_within(std::span<const StageNote> part, double t, double tol);
// The first note in part order with start <= t + 1e-9 < start + duration.
std::optional<std::size_t> first_sounding(std::span<const StageNote> part, double t);

}  // namespace harmony_core::engine::voice_leading_stage::search
