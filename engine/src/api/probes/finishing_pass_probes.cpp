#include "api/probes/finishing_pass_probes.hpp"

#include <tuple>
#include <utility>

#include "engine/output_adapter_hotspot_harshness_smoother.hpp"
#include "engine/output_adapter_placement_guard.hpp"
#include "engine/output_adapter_single_below_severe_cleanup.hpp"

namespace harmony_core::api::finishing_pass_probes {

namespace hs = engine::output_adapter_hotspot_harshness_smoother;
namespace pg = engine::output_adapter_placement_guard;
namespace sb = engine::output_adapter_single_below_severe_cleanup;

ProbeResult output_adapter_hotspot_harshness_smoother_run_output_adapter_hotspot_harshness_smoother(
    tsr::json::Value input) {
  TSR_TRY(args, de<hs::HotspotHarshnessProbeInput>(std::move(input)));
  return ser(hs::hotspot_harshness_smoother_probe(std::get<0>(args)));
}

ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input) {
  TSR_TRY(args, de<pg::PlacementGuardProbeInput>(std::move(input)));
  return ser(pg::placement_guard_probe(std::get<0>(args)));
}

ProbeResult output_adapter_single_below_severe_cleanup_run_output_adapter_single_below_severe_cleanup_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<sb::SingleBelowSevereProbeInput>(std::move(input)));
  return ser(sb::single_below_severe_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::finishing_pass_probes
