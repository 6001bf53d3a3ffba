#pragma once
// Quality word and root distance of a chord symbol: the triad type and root
// that the finishing passes, the output adapter and the sonority analyses read
// from planned chords. Symbols match byte for byte; no lookup allocates.

#include <optional>
#include <string_view>

namespace harmony_core::engine::chord_metadata {

// "major", "minor" or "diminished" (a seventh chord is described by its
// triad); none for a symbol outside the table.
std::optional<std::string_view> chord_quality(std::string_view symbol);
// Semitones of the root above the tonic, 0 to 11; none for a symbol outside the table.
std::optional<double> chord_root_interval(std::string_view symbol);

}  // namespace harmony_core::engine::chord_metadata
