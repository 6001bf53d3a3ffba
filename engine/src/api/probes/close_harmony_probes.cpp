/*
 * Decodes the one probe record of the close-harmony cleanup pass, hands it to the engine's probe
 * entry point and encodes the voices that come back; a record that cannot be read returns its
 * error instead.
 */
#include "api/probes/close_harmony_probes.hpp"

#include <tuple>
#include <utility>

#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"

namespace harmony_core::api::close_harmony_probes {

namespace c2 = engine::output_adapter_close_harmony_2v_both_cleanup;

ProbeResult output_adapter_close_harmony_2v_both_cleanup_run_output_adapter_close_harmony_2v_both_cleanup_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<c2::CloseHarmony2vBothProbeInput>(std::move(input)));
  return ser(c2::close_harmony_2v_both_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::close_harmony_probes
