#pragma once
// Probes of the close-harmony finishing passes: each reads the pass's probe
// record, runs the pass once on a copy of the voices and writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::close_harmony_probes {

// [CloseHarmony2vBothProbeInput] -> voices.
ProbeResult output_adapter_close_harmony_2v_both_cleanup_run_output_adapter_close_harmony_2v_both_cleanup_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::close_harmony_probes
