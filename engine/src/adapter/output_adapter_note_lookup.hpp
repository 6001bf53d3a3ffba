#pragma once
// Note lookups by time that the finishing passes share.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "harmony_core/types.hpp"
#include "request/tune_lookup.hpp"

namespace harmony_core::engine::output_adapter_note_lookup {

// The index of the note whose start lies nearest t; the earlier note wins a
// tie, and a NaN distance never replaces the note in hand. None for no notes.
inline std::optional<std::size_t> nearest_start_index(std::span<const types::Note> notes, double t) {
  if (notes.empty()) return std::nullopt;
  if (const tune_lookup::TuneIndex* index = tune_lookup::index_for(notes); index != nullptr && std::isfinite(t))
    return index->nearest_start(t);
  std::size_t best = 0;
  for (std::size_t i = 1; i < notes.size(); ++i)
    if (std::fabs(notes[i].start - t) < std::fabs(notes[best].start - t)) best = i;
  return best;
}

// Whether a voice has one note per melody note, note i starting within 1e-6
// of melody note i.
inline bool index_aligned(std::span<const types::Note> notes, std::span<const types::Note> melody) {
  if (notes.size() != melody.size()) return false;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!(std::fabs(notes[i].start - melody[i].start) <= 1e-6)) return false;
  return true;
}

// The index of the last note sounding at t (start <= t + 1e-6 < end); none
// when no note sounds there.
inline std::optional<std::size_t> sounding_index(std::span<const types::Note> notes, double t) {
  if (const tune_lookup::TuneIndex* index = tune_lookup::index_for(notes)) return index->sounding(t);
  for (std::size_t i = notes.size(); i-- > 0;)
    if (notes[i].start <= t + 1e-6 && t + 1e-6 < notes[i].start + notes[i].duration) return i;
  return std::nullopt;
}

// The melody pitch that sounds with harmony note `index` starting at t: for
// an index-aligned voice melody note `index` (beyond the melody, the note
// starting nearest t, the earlier on a tie); otherwise the melody note
// sounding at t. The melody must not be empty.
inline double melody_partner_pitch(std::span<const types::Note> melody, bool aligned, std::size_t index, double t) {
  if (!aligned) return tune_lookup::tune_sounding_at(melody, t).pitch;
  if (index < melody.size()) return melody[index].pitch;
  return melody[*nearest_start_index(melody, t)].pitch;
}

// The melody position whose per-position data belongs to harmony note
// `index` starting at t: the index itself for an index-aligned voice,
// otherwise the index of the melody note sounding at t. The melody must not
// be empty.
inline std::size_t melody_partner_index(std::span<const types::Note> melody, bool aligned, std::size_t index,
                                        double t) {
  if (aligned) return index;
  return static_cast<std::size_t>(&tune_lookup::tune_sounding_at(melody, t) - melody.data());
}

}  // namespace harmony_core::engine::output_adapter_note_lookup
