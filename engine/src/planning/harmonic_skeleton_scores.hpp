#pragma once
// The scores with which the planner scoring environment ranks chord symbols:
// the local score of a chord at a position, the parts of the transition score
// between two chords, the three terms between neighbouring melody-aligned
// positions, and the detection of melodic tendency tones. Larger is better
// everywhere. The functions are pure apart from reading their environment
// switches (once per process).
//
// A chord's tones are its vocabulary intervals plus the tonic, each mod 12; a
// symbol outside the vocabulary counts as the major triad on the tonic. Roles
// go by position in that list: root, third, fifth, seventh.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/phrase_lookup.hpp"
#include "planning/skeleton_planner.hpp"

namespace harmony_core::engine::harmonic_skeleton {

using types::Note;

// One detected tendency tone of a position.
struct TendencyPattern {
  std::string pattern_name;                // "LEADING_TONE", "SUPERTONIC" or "RAISED_FOUR"
  std::vector<std::string> target_chords;  // the chords the tendency favours
  std::size_t note_index = 0;              // among the position's notes sorted by start
  double pattern_weight = 0;               // bonus for a chord in target_chords
  friend bool operator==(const TendencyPattern&, const TendencyPattern&) = default;
};

using PositionContext = skeleton_planner::FillPositionContext<TendencyPattern>;

// Mean per-note support: a chord tone scores 10 (root), 7 (third), 8 (fifth)
// or 5 (seventh); another note -8 when a semitone from a chord tone, else 0;
// a note a tritone from a chord tone loses 6 more. 0 without notes.
double score_melody_support(std::span<const Note> notes, std::string_view chord, double tonic);

// The notes of a melody grouped by bar number floor(start / beats_per_bar),
// each group in melody order, so that a position's bar needs no scan of the
// whole melody. It borrows the melody, which must outlive it unchanged.
class MelodyBarIndex {
 public:
  MelodyBarIndex() = default;
  MelodyBarIndex(std::span<const Note> melody, double beats_per_bar);
  bool built_for(std::span<const Note> melody, double beats_per_bar) const;
  // The notes whose bar number equals bar, in melody order (none for NaN).
  std::vector<Note> notes_in_bar(double bar) const;
  // The same notes, read in place.
  std::span<const Note> bar_notes(double bar) const;

 private:
  std::span<const Note> melody_;
  double beats_per_bar_ = 0;
  std::vector<std::pair<double, std::size_t>> keyed_;  // (bar, note index), by bar, then index
  std::vector<Note> grouped_;                          // the notes of keyed_, in its order
};

// Whether the chord prior finds a chord rare at a tonic: the major-key
// penalty of the local score.
bool is_rare_major_chord(std::string_view chord, double tonic);

// is_rare_major_chord of some chords at one tonic, made once.
class RareChordTable {
 public:
  RareChordTable() = default;
  RareChordTable(std::span<const std::string> chords, double tonic);
  // The answer for the chord at the tonic (same bits), when the table holds it.
  std::optional<bool> find(std::string_view chord, double tonic) const;

 private:
  double tonic_ = 0;
  std::vector<std::pair<std::string, bool>> rare_;
};

// The melodic-implication scores of a bar's notes for chords, as the local
// score computes them, for one melody, meter and tonic: every position of a
// bar asks the same ones. Kept by the bar number's bits, then by chord (a
// bar holds the few chords its positions ask for).
class ImplicationMemo {
 public:
  // The kept score, or the computation's, kept.
  template <class Compute>
  double get(double bar, std::string_view chord, Compute&& compute) {
    std::vector<std::pair<std::string, double>>& row = by_bar_[std::bit_cast<std::uint64_t>(bar)];
    for (const auto& [kept_chord, score] : row) {
      if (kept_chord == chord) return score;
    }
    const double score = compute();
    row.emplace_back(chord, score);
    return score;
  }

 private:
  std::map<std::uint64_t, std::vector<std::pair<std::string, double>>> by_bar_;
};

// The local score of one chord at one position. bars, when built for this
// melody and meter, answers the bar lookup; without it the melody is scanned.
// rare, when it holds the chord at the tonic, answers the rarity test.
// implication, with bars, keeps the bars' implication scores (it must serve
// this melody, meter and tonic only).
double score_local_fill_chord(std::string_view chord, const PositionContext& context, bool is_minor,
                              std::span<const double> scale, double tonic, double neural_blend_weight,
                              double beats_per_bar, bool penalize_alternate_root, std::span<const Note> melody,
                              const phrase_lookup::BeatSet& phrase_final_beats, const MelodyBarIndex* bars = nullptr,
                              const RareChordTable* rare = nullptr, ImplicationMemo* implication = nullptr);

// 5 when the chord's function is expected after the previous chord's (or
// without a previous chord), -8 for predominant to tonic, -5 for dominant to
// predominant, else 0.
double score_function_sequence(std::optional<std::string_view> previous, std::string_view chord);

// 10 times the table probability of chord after previous in the mode; 1 for a
// pair the tables do not hold.
double get_transition_probability(std::string_view previous, std::string_view chord, bool is_minor);
std::string_view normalize_chord_for_major_lookup(std::string_view chord);
std::string_view normalize_chord_for_minor_lookup(std::string_view chord);

// 3 per common tone plus 2 per pair of tones a step apart.
double score_voice_leading_potential(std::string_view previous, std::string_view chord, double tonic);

// "vii°" in major: -3 over a chord-tone first note, -8 otherwise; else 0.
double score_ma_leading_tone_guard(std::span<const Note> notes, std::string_view chord, bool is_minor, double tonic);

// 8 for a dominant resolving to the tonic triad under a rising semitone into
// a tonic-triad tone; else 0.
double score_ma_resolution_transition(const PositionContext* previous_context, std::span<const Note> notes,
                                      std::optional<std::string_view> previous, std::string_view chord, double tonic,
                                      bool is_minor);

// Rewards holding the same chord across a weak onset.
double score_ma_metrical_onset_transition(const PositionContext* previous_context, const PositionContext& context,
                                          std::optional<std::string_view> previous, std::string_view chord,
                                          double tonic, double beats_per_bar, std::span<const double> scale);

// The tendency tones of a position's notes that resolve inside the position
// or into the following notes, in order of detection.
std::vector<TendencyPattern> detect_tendency_patterns(std::span<const Note> notes, std::span<const Note> following,
                                                      double tonic);

}  // namespace harmony_core::engine::harmonic_skeleton
