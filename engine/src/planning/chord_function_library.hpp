#pragma once
// The engine's closed chord vocabulary: 35 roman-numeral symbols relative to
// the key's tonic, each with fixed intervals above the tonic, a harmonic
// function and (for most triads) a seventh-chord form; the diatonic chords of
// a major and a minor key; scale compatibility and the diatonic replacement of
// a chord that does not fit a scale.
//
// Symbols are UTF-8 texts compared byte for byte and case-sensitively; there
// is no parser. A symbol outside the vocabulary counts as "I" wherever pitches
// are needed. Returned symbols are either the argument itself (a view of the
// caller's text, valid as long as it is) or one of the vocabulary's constant
// texts. Lookups do not allocate.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::chord_function_library {

// Semitones above the tonic of root, third, fifth and (four-note chords)
// seventh, in that order, each in 0 to 11.
using Intervals = std::span<const double>;
// Pitch classes of a scale, any octave, any order, duplicates allowed.
using Scale = std::span<const double>;

// ((x rem 12) + 12) rem 12 with the truncated remainder: 0 to 11 for finite x.
double normalize_pitch_class(double x);

// The symbol's interval list, or none for a symbol outside the vocabulary.
std::optional<Intervals> chord_intervals_checked(std::string_view symbol);
bool is_known_chord_symbol(std::string_view symbol);
// Success for a vocabulary symbol; otherwise the error naming the symbol.
tsr::Status validate_pinned_chord_symbol(std::string_view symbol);

// (interval + tonic) rem 12 per interval, in table order; unknown symbols give
// the tones of "I".
std::vector<double> get_chord_tones(std::string_view symbol, double tonic);
// True when the symbol contains the character '7' anywhere.
bool is_seventh_chord(std::string_view symbol);
// The seventh-chord form of a triad, else the symbol itself.
std::string_view get_seventh_chord(std::string_view symbol);
// "root", "third", "fifth", "seventh" for pitch rem 12 equal to the first to
// fourth chord tone; "nonChord" otherwise.
std::string_view get_chord_tone_role(std::span<const double> chord_tones, double pitch);
// "tonic", "predominant" or "dominant"; unknown symbols read "tonic".
std::string_view get_harmonic_function(std::string_view symbol);
std::string_view apply_chord_complexity(std::string_view symbol, bool use_sevenths, bool check_scale,
                                        std::optional<Scale> scale, double tonic, bool allow_chromatic);
// A roman-numeral degree label of an outside proposal source as a vocabulary symbol.
std::string_view chord_degree_to_extended(std::string_view degree);

std::vector<std::string_view> get_available_chords(bool minor_key, bool restrict_to_scale, std::optional<Scale> scale,
                                                   bool allow_chromatic, double tonic);
std::vector<std::string_view> get_available_chords_for_scale(bool minor_key, Scale scale, bool allow_chromatic,
                                                             double tonic);
bool is_chord_compatible_with_scale(std::string_view symbol, Scale scale, double tonic);
// The symbol when it fits the scale (or the check does not apply), else the
// diatonic chord of the key closest to it.
std::string_view resolve_scale_compatible_chord(std::string_view symbol, bool minor_key, Scale scale,
                                                bool allow_chromatic, double tonic);

// The distinct normalised pitch classes of the values, in first-occurrence order.
using pitch_arithmetic::distinct_normalized;
// Tie-break rank of the triads: 0 to 13, every other text 14.
int locale_rank(std::string_view symbol);

}  // namespace harmony_core::engine::chord_function_library
