#pragma once
// Re-places the three voices per note as a split geometry.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry {

// The pass's arguments, borrowed for one call.
struct SmoothPopSplit3vAboveGeometryArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double topDefaultCeiling = 84;
  double harmonyMinPitchBass = 28;
  double harmonyMinPitchUpper = 40;
  double harmonyMaxAboveHeadroom = 96;
};

using Stack = std::array<double, 3>;

// The facts of one note that the candidates and the stack cost read.
struct SplitNote {
  Stack current{};
  std::optional<Stack> previous;
  double melody = 0;
  double time = 0;
  std::vector<double> pcs;
  std::optional<double> root, fifth;
  bool clean = false;
  double lowerCeiling = 0;  // voice 0
  double topCeiling = 0;    // voice 1
  double belowCeiling = 0;  // voice 2 before the melody bound
  double floorBass = 28;
  double floorUpper = 40;
  std::optional<std::vector<double>> scale;
};

// d <= 8 in class 1, 6 or 11, or d <= 6 in class 1, 2, 10 or 11.
bool split_harsh_near(double d);

// The leap cost of a move of t semitones.
double split_leap_cost(double t);

// Whether a clean pair fits above the melody M: the lower pitch under `low`,
// the upper under `high`.
bool split_clean_upper_fit(const std::optional<std::vector<double>>& scale, double m, double low, double high);

// At most 18 pitches for voice v, cheapest first.
std::vector<double> split_voice_candidates(const SplitNote& note, std::size_t v);

double split_candidate_key(const SplitNote& note, std::size_t v, double x);

double split_stack_cost(const SplitNote& note, const Stack& x);

// Re-places each stack that breaks the split shape (two voices above the
// melody, one below) by the cheapest stack when it saves at least 10.
void run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSplit3vAboveGeometryArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry
