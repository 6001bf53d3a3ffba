/*
 * Runs the quartal cleanup pass from JSON: the input is read as a one-element argument list, and a
 * failed read returns its error before the pass starts.
 */
#include "api/probes/quartal_probes.hpp"

#include <tuple>
#include <utility>

#include "families/quartal/output_adapter_quartal_1v_above_cleanup.hpp"

namespace harmony_core::api::quartal_probes {

namespace q1 = engine::output_adapter_quartal_1v_above_cleanup;

ProbeResult output_adapter_quartal_1v_above_cleanup_run_output_adapter_quartal_1v_above_cleanup_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<q1::Quartal1vAboveProbeInput>(std::move(input)));
  return ser(q1::quartal_1v_above_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::quartal_probes
