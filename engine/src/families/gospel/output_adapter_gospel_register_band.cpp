#include "families/gospel/output_adapter_gospel_register_band.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_gospel_register_band {

void run_gospel_extension_color_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                     const GospelExtensionColorArgs&) {
  TSR_PENDING("run_gospel_extension_color_pass");
}

void run_gospel_sub_bass_floor_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                    const GospelSubBassFloorArgs&) {
  TSR_PENDING("run_gospel_sub_bass_floor_pass");
}

void run_gospel_above_honor_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                 const GospelAboveHonorArgs&) {
  TSR_PENDING("run_gospel_above_honor_pass");
}

void run_gospel_low_cluster_spread_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                        const GospelLowClusterSpreadArgs&) {
  TSR_PENDING("run_gospel_low_cluster_spread_pass");
}

}  // namespace harmony_core::engine::output_adapter_gospel_register_band
