#include "families/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup {

void run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
    const Counterpoint2vAboveUpperAnswerVariationArgs&) {
  TSR_PENDING("run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass");
}

}  // namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup
