#pragma once
// Substitute chords of a chord symbol at three intensities, and the pitch
// classes of a substitute in a major or a minor key. The module keeps its own
// small tables: they know chromatic chords ("bIII", "bVI", "bII7") that the
// chord vocabulary does not, and in a major key "III" is the major chord on
// the natural third degree (a chromatic mediant).

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace harmony_core::engine::chord_substitutions {

// Substitutes in order: level 1 always, level 2 unless the intensity is
// exactly "conservative", level 3 unless it is "conservative" or "moderate".
// The minor-key flag does not change the result.
std::vector<std::string_view> get_substitutions(std::string_view symbol, bool minor_key, std::string_view intensity);
// (interval + root) rem 12 for each interval of the symbol's chord in the key.
std::vector<double> get_substitution_pitch_classes(std::string_view symbol, bool minor_key, double tonic);
// Semitones above the chord's own root.
std::span<const double> chord_intervals(std::string_view symbol);
// Root above the tonic and the chord's own intervals, for the chromatic chords.
std::optional<std::pair<double, std::span<const double>>> chromatic_chord(std::string_view symbol);
// Root above the tonic in a major key.
std::optional<double> major_scale_degree(std::string_view symbol);
// Root above the tonic in a minor key.
std::optional<double> minor_scale_degree(std::string_view symbol);

}  // namespace harmony_core::engine::chord_substitutions
