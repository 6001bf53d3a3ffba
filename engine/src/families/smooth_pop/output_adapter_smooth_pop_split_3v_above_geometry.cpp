#include "families/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry {

void run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const SmoothPopSplit3vAboveGeometryArgs&) {
  TSR_PENDING("run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry
