#pragma once
// Candidate voicings for the tier-2 searches.
//
// Chord voicings: the pitch classes, root and quality of a planned
// roman-numeral chord (the one table through which the tier-2 and tier-3
// generators read a planned symbol), every voicing of its tones inside the
// per-voice ranges, voicings of its substitute chords, bass variants
// (inversions) of a voicing, and filters that thin a list against the melody
// note of the position.
//
// Melodic-line and interval voicings: harmony voices that follow the melody
// at chosen intervals, restricted to the scale and the voice ranges, placed
// inside the band 40 to 84; their nodes carry the placeholder chord "I".
//
// Voicings list their pitches from the highest voice down (the bass last);
// voice ranges are given highest voice first. Every operation is a pure
// function of its arguments. A missing voice range is a broken invariant
// (panics); nothing else fails.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voicing_generator {

using tier2_types::VoiceRange;
using tier2_types::VoicingNode;

struct ChordMetadata {
  double chordRoot = 0;     // pitch class 0 to 11
  std::string chordQuality;  // "major", "minor", "diminished", "augmented" or "dominant7"
  friend bool operator==(const ChordMetadata&, const ChordMetadata&) = default;
};

// Degree (semitones of the root above the tonic) of a symbol in the
// major-key or minor-key column of the voicing table.
std::optional<double> major_scale_degree(std::string_view symbol);
std::optional<double> minor_scale_degree(std::string_view symbol);

// The chord's pitch classes, root first, in chord order. The chromatic
// substitutes "bIII", "bVI" and "bII7" take their own root and shape; every
// other symbol outside the table reads as the tonic major triad.
std::vector<double> get_chord_pitch_classes(std::string_view symbol, bool is_minor, double tonic);
ChordMetadata extract_chord_metadata(std::string_view symbol, bool is_minor, double tonic);

// Every voicing of the chord's tones with voice i inside voice_ranges[i] for
// each voice i below the voice count, in enumeration order; lists over 200
// go through the inversion-diversity selection. Panics when a voice has no range.
std::vector<VoicingNode> generate_all_voicings(std::string_view symbol, std::span<const VoiceRange> voice_ranges,
                                               bool is_minor, double tonic, double voice_count, double position);
// The chord's own voicings (at most 150 when substitutes follow) marked
// "primary", then up to 25 voicings of each substitute marked "substitution".
// The configuration defaults to intensity "moderate", enabled.
std::vector<VoicingNode> generate_diverse_voicings(std::string_view symbol, std::span<const VoiceRange> voice_ranges,
                                                   bool is_minor, double tonic, double voice_count, double position,
                                                   const std::optional<style_profiles::DiverseVoicingConfig>& config);

// A copy of the voicing followed by the voicings that put the chord's root,
// third or fifth, in some octave, under the upper voices inside the bass range.
std::vector<VoicingNode> generate_bass_variants(const VoicingNode& voicing,
                                                const std::optional<std::string_view>& chord_quality,
                                                const VoiceRange& bass_range, double chord_root);
// The bass variants of the voicings in turn, cut to max_count (taken as an
// array-slice end: truncated, NaN 0, a negative count counts from the end).
std::vector<VoicingNode> expand_with_bass_variants(std::span<const VoicingNode> voicings,
                                                   const std::optional<std::string_view>& chord_quality,
                                                   const VoiceRange& bass_range, double chord_root,
                                                   double max_count);

// Filters against the melody pitch of the position. The first two fall back
// to the input when too little would be left; the third has no fallback.
std::vector<VoicingNode> filter_octave_doublings(std::span<const VoicingNode> voicings, double melody_pitch);
std::vector<VoicingNode> filter_melody_dissonance(std::span<const VoicingNode> voicings, double melody_pitch);
std::vector<VoicingNode> filter_melody_perfect_fifths(std::span<const VoicingNode> voicings, double melody_pitch);
// The indices (ascending) of the voicings each filter keeps.
std::vector<std::size_t> octave_doubling_kept(std::span<const VoicingNode> voicings, double melody_pitch);
std::vector<std::size_t> melody_dissonance_kept(std::span<const VoicingNode> voicings, double melody_pitch);
std::vector<std::size_t> melody_perfect_fifths_kept(std::span<const VoicingNode> voicings, double melody_pitch);
// Keeps the voicings at the ascending indices `kept`, in order, in place.
void keep_only(std::vector<VoicingNode>& voicings, std::span<const std::size_t> kept);

// Whether the voicing doubles the chord tone that the strategy names
// ("any", "root", "third", "fifth"; any other text matches nothing).
bool matches_doubling_strategy(const VoicingNode& voicing, std::span<const double> chord_pitch_classes,
                               std::string_view strategy);

// A single-pitch node with the placeholder chord "I".
VoicingNode interval_node(double pitch, double position);

// Line candidates of the "melodic-line" strategy. One voice: pitches at the
// settings' consonant intervals, at those interval classes across the range
// and (off checkpoints) in a window around the melody, nearest consonant ones
// first, at most 36; at a phrase end (avoid_leading_tone) the scale's leading
// tone is left out. More voices: the interval voicings below.
std::vector<VoicingNode> generate_melodic_line_voicings(std::span<const double> scale_pitch_classes,
                                                        std::span<const VoiceRange> voice_ranges, bool is_checkpoint,
                                                        double melody_pitch, double position, double voice_count,
                                                        const std::optional<style_profiles::MelodicLineConfig>& config,
                                                        bool avoid_leading_tone);
// Whole voicings with voice v at the intervals lowered by 3v semitones, at
// most an octave from top to bottom and neighbours at least 2 apart; at most
// 200. Falls back to the single-voice candidates of the first range when a
// voice has none.
std::vector<VoicingNode> generate_melody_interval_voicings(std::span<const double> scale_pitch_classes,
                                                           std::span<const double> intervals,
                                                           std::span<const VoiceRange> voice_ranges,
                                                           double melody_pitch, double position, double voice_count);
// melody + interval per interval, kept when in range, in the scale and not
// the melody pitch itself.
std::vector<VoicingNode> generate_single_voice_interval_candidates(std::span<const double> scale_pitch_classes,
                                                                   std::span<const double> intervals,
                                                                   const std::optional<VoiceRange>& range,
                                                                   double melody_pitch, double position);
// Combinations of the per-voice pitch lists (voice 0 outermost, each list in
// its own order) in which every later pitch lies 2 to 12 semitones below every
// earlier one; enumeration stops descending once 200 are collected.
std::vector<std::vector<double>> generate_interval_combinations(const std::vector<std::vector<double>>& per_voice);

}  // namespace harmony_core::engine::voicing_generator

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::voicing_generator::ChordMetadata> {
  using T = harmony_core::engine::voicing_generator::ChordMetadata;
  static constexpr std::string_view name = "struct ChordMetadata";
  static constexpr auto fields =
      std::make_tuple(field("chordRoot", &T::chordRoot), field("chordQuality", &T::chordQuality));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
