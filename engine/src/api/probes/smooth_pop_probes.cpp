/*
 * Decodes one probe record, passes it to the smooth-pop common-tone retention probe and serializes
 * the outcome; a record that does not decode returns its error before the pass runs.
 */
#include "api/probes/smooth_pop_probes.hpp"

#include "families/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"

namespace harmony_core::api::smooth_pop_probes {

namespace ctr = engine::output_adapter_smooth_pop_common_tone_retention;

ProbeResult output_adapter_smooth_pop_common_tone_retention_run_smooth_pop_common_tone_retention_pass(
    tsr::json::Value input) {
  TSR_TRY(args, de<ctr::SmoothPopCommonToneRetentionProbeInput>(std::move(input)));
  return ser(ctr::smooth_pop_common_tone_retention_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::smooth_pop_probes
