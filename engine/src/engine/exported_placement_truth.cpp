/*
 * Marks the placement result as pending and returns it empty: no placement, no above-voice count,
 * no per-voice stats and zero totals.
 */
#include "engine/exported_placement_truth.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::exported_placement_truth {

ExportedPlacementTruth resolve_exported_placement_truth(std::span<const PlacementNote>,
                                                        std::span<const PlacementVoice>) {
  TSR_PENDING("resolve_exported_placement_truth");
  return {};
}

}  // namespace harmony_core::engine::exported_placement_truth
