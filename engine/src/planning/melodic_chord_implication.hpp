#pragma once
// How strongly the melody notes of a bar imply a chord: the share of their
// weight (duration times metrical weight) that falls on the chord's tones.

#include <span>
#include <string_view>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::melodic_chord_implication {

using types::Note;

// 1.0 on the downbeat, 0.7 in the middle of a bar of an even whole number of
// beats, 0.5 on another whole beat, 0.35 off the beat (within 1e-6). A bar
// length that is not above zero (or not a number) counts as 4.
double strong_beat_weight(double beat, double beats_per_bar);

// Weighted share of the notes whose pitch class is one of the chord's first
// four tones; 0 without notes or without any weight. A symbol outside the
// vocabulary counts as "I".
double melodic_implication_score(std::span<const Note> notes, std::string_view chord, double tonic,
                                 double beats_per_bar);

}  // namespace harmony_core::engine::melodic_chord_implication
