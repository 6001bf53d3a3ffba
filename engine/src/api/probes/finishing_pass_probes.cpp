#include "api/probes/finishing_pass_probes.hpp"

#include <tuple>
#include <utility>

#include "engine/output_adapter_placement_guard.hpp"

namespace harmony_core::api::finishing_pass_probes {

namespace pg = engine::output_adapter_placement_guard;

ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input) {
  TSR_TRY(args, de<pg::PlacementGuardProbeInput>(std::move(input)));
  return ser(pg::placement_guard_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::finishing_pass_probes
