#pragma once
// Screens that estimate, before any voice exists, whether a chord symbol will
// still be heard as itself once voices are written around the melody. Both
// risks are 0 (no risk) or negative.

#include <span>
#include <string_view>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::realization_risk_screen {

using types::Note;

// The quality a chord symbol intends: "diminished", "minor7", "major7",
// "dominant7", "minor" or "major".
std::string_view infer_intended_chord_quality(std::string_view symbol);

// True on beats 1 and 3 of a 4/4 bar (within 1e-6), whatever the meter.
bool is_likely_strong_beat(double start);

// The worst single note: -6 when a chord-tone note, heard with the chord's
// tones, is recognised as a chord on another root; -18 when a non-chord note is.
double score_alternate_root_implication_risk(std::span<const Note> notes, std::string_view chord, double tonic);

// The worst single note's penalty for how badly two consonant diatonic voices
// above it can render the chord.
double score_counterpoint_2v_above_realizability_risk(std::span<const Note> notes, std::string_view chord,
                                                      std::span<const double> scale, double tonic, bool is_minor);

}  // namespace harmony_core::engine::realization_risk_screen
