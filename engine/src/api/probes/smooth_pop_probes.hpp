#pragma once
// Probes of the smooth-pop finishing passes: each reads the pass's probe
// record, runs the pass once on a copy of the voices and writes them.

#include "api/probes/convert.hpp"

namespace harmony_core::api::smooth_pop_probes {

// [SmoothPopCommonToneRetentionProbeInput] -> voices.
ProbeResult output_adapter_smooth_pop_common_tone_retention_run_smooth_pop_common_tone_retention_pass(
    tsr::json::Value input);

}  // namespace harmony_core::api::smooth_pop_probes
