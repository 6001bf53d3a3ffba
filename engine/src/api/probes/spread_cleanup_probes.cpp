/*
 * Decodes a tier-3 result and a request, lets the cleanup edit the decoded result in place, and
 * serializes that same object, which is why the bindings are mutable references and not const
 * ones.
 */
#include "api/probes/spread_cleanup_probes.hpp"

#include <tuple>
#include <utility>

#include "repair/apply_chord_bed_spread_cleanup.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"

namespace harmony_core::api::spread_cleanup_probes {

ProbeResult apply_chord_bed_spread_cleanup_apply_chord_bed_spread_cleanup(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::tier3_types::Tier3Output, engine::input_adapter::OracleInput>(std::move(input))));
  auto& [output, request] = args;
  engine::apply_chord_bed_spread_cleanup::apply_chord_bed_spread_cleanup(output, request);
  return ser(output);
}

}  // namespace harmony_core::api::spread_cleanup_probes
