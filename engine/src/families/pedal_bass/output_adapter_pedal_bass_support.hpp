#pragma once
// Pedal-bass lines from pitch choices: fusing repeated pitches into longer
// notes and a line with one pitch per melody note.

#include <span>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_support {

// Runs of equal pitches fused into notes of at most `max_length` beats (gaps filled).
std::vector<types::Note> merge_consecutive_pedal_bass_repeats(std::span<const types::Note> notes, double max_length);

// One note per melody note reaching to the next onset, equal neighbours fused;
// empty unless the path holds one pitch per melody note.
std::vector<types::Note> build_merged_pedal_bass_notes_from_pitch_path(std::span<const types::Note> melody,
                                                                       std::span<const double> path);

}  // namespace harmony_core::engine::output_adapter_pedal_bass_support
