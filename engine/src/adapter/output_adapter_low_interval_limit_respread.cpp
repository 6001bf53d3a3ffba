#include "adapter/output_adapter_low_interval_limit_respread.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_low_interval_limit_respread {

void run_low_interval_limit_respread_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                          const LowIntervalLimitRespreadArgs&) {
  TSR_PENDING("run_low_interval_limit_respread_pass");
}

}  // namespace harmony_core::engine::output_adapter_low_interval_limit_respread
