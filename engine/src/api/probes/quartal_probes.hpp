#pragma once
// Probes of the quartal finishing passes: each reads the pass's probe record,
// runs the pass once on a copy of the voices and writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::quartal_probes {

// [Quartal1vAboveProbeInput] -> voices.
ProbeResult output_adapter_quartal_1v_above_cleanup_run_output_adapter_quartal_1v_above_cleanup_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::quartal_probes
