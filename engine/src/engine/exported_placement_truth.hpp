/*
 * Carries melody and voice notes into the placement analysis and its result back out. The inputs
 * are spans, so the caller owns their storage and must keep it alive during the call, while the
 * result owns its text and per-voice stats.
 */
#pragma once
// Where each exported voice actually lies: its notes above and below the
// melody note sounding with them.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace harmony_core::engine::exported_placement_truth {

struct PlacementNote {
  double pitch = 0;
  // Both times are optional, so a note may carry either, both or neither.
  std::optional<double> start;
  std::optional<double> startTime;
  double duration = 0;
};

struct PlacementVoice {
  std::vector<PlacementNote> notes;
};

struct ExportedPlacementStats {
  double aboveCount = 0;
  double belowCount = 0;
};

struct ExportedPlacementTruth {
  std::optional<std::string> actualPlacement;
  // Absent differs from a count of zero.
  std::optional<double> actualAboveVoiceCount;
  std::vector<ExportedPlacementStats> voiceStats;
  double totalAboveNotes = 0;
  double totalBelowNotes = 0;
  double fullyAboveVoices = 0;
  double fullyBelowVoices = 0;
  double mixedVoices = 0;
};

ExportedPlacementTruth resolve_exported_placement_truth(std::span<const PlacementNote> melody,
                                                        std::span<const PlacementVoice> voices);

}  // namespace harmony_core::engine::exported_placement_truth
