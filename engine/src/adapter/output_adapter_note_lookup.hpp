#pragma once
// Note lookups by time that the finishing passes share.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_note_lookup {

// The index of the note whose start lies nearest t; the earlier note wins a
// tie, and a NaN distance never replaces the note in hand. None for no notes.
inline std::optional<std::size_t> nearest_start_index(std::span<const types::Note> notes, double t) {
  if (notes.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < notes.size(); ++i)
    if (std::fabs(notes[i].start - t) < std::fabs(notes[best].start - t)) best = i;
  return best;
}

}  // namespace harmony_core::engine::output_adapter_note_lookup
