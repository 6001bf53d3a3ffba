#pragma once
// Probes of the adapter's finishing passes: each reads the pass's probe
// record, runs the pass once on a copy of the voices and writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::finishing_pass_probes {

// [HotspotHarshnessProbeInput] -> voices.
ProbeResult output_adapter_hotspot_harshness_smoother_run_output_adapter_hotspot_harshness_smoother(
    tsr::json::Value input);

// [PlacementGuardProbeInput] -> voices.
ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input);

// [SingleBelowSevereProbeInput] -> voices.
ProbeResult output_adapter_single_below_severe_cleanup_run_output_adapter_single_below_severe_cleanup_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::finishing_pass_probes
