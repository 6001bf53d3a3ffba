#include "families/intervals/output_adapter_interval_ending_home.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_ending_home {

void run_interval_ending_home_pass(double, double, const output_adapter_range_policy::OutputAdapterRangeContext&,
                                   std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                   const std::vector<types::Note>&, const std::vector<std::int64_t>&, std::int64_t,
                                   bool) {
  TSR_PENDING("run_interval_ending_home_pass");
}

}  // namespace harmony_core::engine::output_adapter_interval_ending_home
