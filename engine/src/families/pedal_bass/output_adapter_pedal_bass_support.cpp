/*
 * Turns pitch choices into held notes by growing the last note while the pitch repeats and
 * starting a new one otherwise. Both functions walk the notes once in the order given, so that
 * order must be by start time.
 */
#include "families/pedal_bass/output_adapter_pedal_bass_support.hpp"

#include <algorithm>
#include <cmath>

namespace harmony_core::engine::output_adapter_pedal_bass_support {

std::vector<types::Note> merge_consecutive_pedal_bass_repeats(std::span<const types::Note> notes, double max_length) {
  if (notes.size() < 2) return {notes.begin(), notes.end()};
  std::vector<types::Note> out;
  types::Note current = notes.front();
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const types::Note& n = notes[i];
    const double span = n.start + n.duration - current.start;
    // Notes at 0 and 1.5 of length 1 span 2.5: with a limit of 2 the second starts a new note.
    if (n.pitch == current.pitch && span <= max_length + 1e-6) {
      current.duration = span;
    } else {
      out.push_back(current);
      current = n;
    }
  }
  out.push_back(current);
  return out;
}

std::vector<types::Note> build_merged_pedal_bass_notes_from_pitch_path(std::span<const types::Note> melody,
                                                                       std::span<const double> path) {
  std::vector<types::Note> out;
  if (melody.empty() || path.size() != melody.size()) return out;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double s = melody[i].start;
    const double e = s + melody[i].duration;
    const double span_end = i + 1 < melody.size() ? std::max(e, melody[i + 1].start) : e;
    // A melody note ringing past the next onset ends later than s, so equal pitches stay apart
    // there.
    if (!out.empty() && out.back().pitch == path[i] &&
        std::fabs(out.back().start + out.back().duration - s) <= 1e-6) {
      out.back().duration = span_end - out.back().start;
      continue;
    }
    // Zero-length spans are widened to 0.01.
    out.push_back(types::Note{path[i], s, std::max(0.01, span_end - s), melody[i].velocity.value_or(0.75), std::nullopt});
  }
  return out;
}

}  // namespace harmony_core::engine::output_adapter_pedal_bass_support
