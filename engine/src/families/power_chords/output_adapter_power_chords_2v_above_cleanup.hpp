#pragma once
// Re-chooses the pair above the melody from perfect-interval pairs.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_power_chords_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct PowerChords2vAboveArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// One pair of the path: voice 0's and voice 1's pitch, the cost it was built
// with, its melody pitch and which of its pitches stand above the melody.
struct PowerAbovePairCandidate {
  double first = 0;
  double second = 0;
  double cost = 0;
  double melody = 0;
  bool firstAbove = false;
  bool secondAbove = false;
};

// Re-chooses the pair above the melody from perfect-interval pairs.
void run_output_adapter_power_chords_2v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChords2vAboveArgs& args);

// The facts of one position that the costs read.
struct PowerAbovePosition {
  double melody = 0;
  double slots = 2;  // how many of the two voices stand above the melody
  std::vector<double> chord;
  bool relief = false;  // scale misses cost little here
  std::optional<std::vector<double>> scale;
};

// The rank of one voice's pitch x against its present pitch c.
double power_above_pitch_rank_cost(double x, double c, const PowerAbovePosition& at);

// The cost of the pair (o below t) against the reference pitches e and f;
// +inf where the pair is forbidden.
double power_above_pair_node_cost(double o, double t, double e, double f, const PowerAbovePosition& at);

// The cost of moving from pair a to the next pair b.
double power_above_pair_step_cost(const PowerAbovePairCandidate& a, const PowerAbovePairCandidate& b);

// Whether the searched path replaces the present pairs: it must save at least 42.
bool adopts_path(double current_total, double path_total);

}  // namespace harmony_core::engine::output_adapter_power_chords_2v_above_cleanup
