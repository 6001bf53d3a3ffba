/*
 * Writes candidate note moves into the parts and finds which note of a part sounds at a given
 * time. Each move is checked just before its pitch is written, so when a move names a note outside
 * the parts, the moves ahead of it in the list are already in place as the run stops.
 */
#include "stage/moves.hpp"

#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

void move_outside_parts() { tsr::panic("a note move outside the parts"); }

void apply_moves(std::vector<Part>& parts, std::span<const NoteMove> moves) {
  for (const NoteMove& m : moves) {
    (void)moved_note(parts, m);
    parts[m.part][m.note].pitch = m.pitch;
  }
}

std::vector<Part> with_moves(std::span<const Part> parts, std::span<const NoteMove> moves) {
  std::vector<Part> out(parts.begin(), parts.end());
  apply_moves(out, moves);
  return out;
}

// Both bounds are tested at t + tol: with a tolerance of 1e-9, a note from 0 to 2 no longer sounds
// at 2, while one starting at 2 does.
std::optional<std::size_t> sounding_within(std::span<const StageNote> part, double t, double tol) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < part.size(); ++k) {
    const StageNote& n = part[k];
    if (n.start <= t + tol && t + tol < n.start + n.duration && (!best || n.start > part[*best].start)) best = k;
  }
  return best;
}

std::optional<std::size_t> first_sounding(std::span<const StageNote> part, double t) {
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (part[k].start <= t + 1e-9 && t + 1e-9 < part[k].start + part[k].duration) return k;
  }
  return std::nullopt;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
