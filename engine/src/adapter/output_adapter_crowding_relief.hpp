#pragma once
// Crowding relief (harmony voices crowding the melody from below are lifted
// or spread) and the restore of the voices' line order afterwards; also the
// pitch snapshot the request chain takes around passes that must not move
// notes at given times.

#include <cstddef>
#include <span>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_crowding_relief {

using output_adapter_types::OutputHarmonyVoice;

// The relief's arguments, borrowed for one call.
struct CrowdingReliefArgs {
  std::span<const types::Note> melodyNotes;
  std::span<const std::vector<double>> chordPitchClasses;  // per melody note
  double ceiling = 0;
  bool enabled = false;
  bool loneCompanionSkip = false;
  bool keepUniquePitchClass = false;
};

// The order of the voices at one position that the relief changed.
struct LineOrderRecord {
  double time = 0;                 // start of the first voice's note there
  std::vector<std::size_t> order;  // voice indices from the lowest pitch up, before the relief
  friend bool operator==(const LineOrderRecord&, const LineOrderRecord&) = default;
};

// Returns the line-order records of the positions it changed, in position order.
std::vector<LineOrderRecord> run_crowding_relief_pass(std::vector<OutputHarmonyVoice>& voices,
                                                      const CrowdingReliefArgs& args);

// Hands the sounding pitches of each recorded position back in its line order.
void restore_line_order(std::vector<OutputHarmonyVoice>& voices, const std::vector<LineOrderRecord>& records);

// One harmony note's pitch, by voice and note index.
struct NotePitch {
  std::size_t voice = 0;
  std::size_t note = 0;
  double pitch = 0;
  friend bool operator==(const NotePitch&, const NotePitch&) = default;
};

// Every note, voice by voice in note order, whose start lies within 1e-6 of
// one of the times.
std::vector<NotePitch> pitches_starting_at(const std::vector<OutputHarmonyVoice>& voices,
                                           std::span<const double> times);

}  // namespace harmony_core::engine::output_adapter_crowding_relief
