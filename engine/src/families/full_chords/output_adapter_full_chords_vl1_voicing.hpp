#pragma once
// The VL1 voicing pass and the VL1 part order of "basic-triads" with three
// voices around the melody.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/full_chords/output_adapter_full_chords_vl1_voicing/song_model.hpp"
#include "request/vl1_voicing.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing {

// The arguments of both passes, borrowed for one call.
struct FullChordsVl1Args {
  vl1_voicing::Vl1Voicing switches;
  std::span<const types::Note> melody;
  std::span<const cadence_detector::PhraseBoundary> phrase_boundaries;
  std::optional<std::span<const std::vector<double>>> chord_pcs;  // per position, when known
  std::optional<std::span<const double>> chord_roots;
  std::optional<std::span<const std::string>> chord_qualities;
  double tonic = 0;
  std::optional<std::string> meter;
};

// A perfect interval reached between two consecutive onsets of a timeline.
struct PerfectFault {
  double time = 0;
  int kind = 0;  // 0 parallel, 1 contrary, 2 direct
  bool fifth = false;
  bool with_melody = false;
  bool melody_with_bass = false;
  bool upper_leap = false;
  bool outer_leap = false;
};

// The voice-leading faults of a three-position window for one vertical.
struct LocalSummary {
  int parallel_octaves = 0;
  int parallel_fifths = 0;
  int melody_parallel_octaves = 0;
  int melody_parallel_fifths = 0;
  int contrary_perfects = 0;
  int direct_upper_leaps = 0;
  int direct_outer_leaps = 0;
  int voice1_leaps = 0;
  int melody_octave_doublings = 0;
  double motion = 0;
};

// Line 0 is the melody, lines 1 to 3 the parts.
std::vector<PerfectFault> detect(const song_model::Timeline& timeline);
// None when some part does not sound at one of the window's melody notes.
std::optional<LocalSummary> local(std::span<const types::Note> melody, std::size_t n, const song_model::Parts& parts,
                                  std::size_t i, const std::array<double, 3>& vertical);
// Mode 0 answers parallels with the melody, 1 replaces an unexplained
// six-four, 2 brings a missing third back. Changes at most the three notes
// that start with melody note i.
void resolve_onset(const song_model::Song& song, song_model::Parts& parts, std::size_t part_count, std::size_t i,
                   int mode);
void apply(song_model::Parts& parts, std::size_t part_count, const std::array<double, 3>& pitches, double t);
bool lt_doubled(const std::array<double, 3>& v, const song_model::Chord& chord, int tonic, double melody);
std::optional<int> tripled_non_root(const std::array<double, 3>& v, const song_model::Chord& chord, double melody);
bool dominant_fourth_doubled(const std::array<double, 3>& v, int bass_code, int tonic, double melody);
int wide_upper_gaps(const std::array<double, 3>& v, double melody);

void run_full_chords_vl1_voicing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      std::size_t voice_count, const FullChordsVl1Args& args);

// Restores the parts' top-to-bottom order at every onset.
void run_full_chords_vl1_part_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                    std::size_t voice_count, const FullChordsVl1Args& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing
