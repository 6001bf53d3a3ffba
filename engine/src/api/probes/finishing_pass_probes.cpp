#include "api/probes/finishing_pass_probes.hpp"

#include <tuple>
#include <utility>

#include "engine/output_adapter_final_range_floor_guard.hpp"
#include "engine/output_adapter_melody_semitone_safety.hpp"
#include "engine/output_adapter_placement_guard.hpp"

namespace harmony_core::api::finishing_pass_probes {

namespace frf = engine::output_adapter_final_range_floor_guard;
namespace mss = engine::output_adapter_melody_semitone_safety;
namespace pg = engine::output_adapter_placement_guard;

ProbeResult output_adapter_final_range_floor_guard_run_output_adapter_final_range_floor_guard_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<frf::FinalRangeFloorGuardProbeInput>(std::move(input)));
  return ser(frf::final_range_floor_guard_probe(std::get<0>(args)));
}

ProbeResult output_adapter_melody_semitone_safety_run_output_adapter_melody_semitone_safety_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<mss::MelodySemitoneSafetyProbeInput>(std::move(input)));
  return ser(mss::melody_semitone_safety_probe(std::get<0>(args)));
}

ProbeResult output_adapter_placement_guard_run_output_adapter_placement_guard_passes(tsr::json::Value input) {
  TSR_TRY(args, de<pg::PlacementGuardProbeInput>(std::move(input)));
  return ser(pg::placement_guard_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::finishing_pass_probes
