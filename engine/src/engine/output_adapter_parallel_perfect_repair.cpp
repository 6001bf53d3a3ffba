/*
 * Holds the parallel-perfect repair entry point, which passes its name to TSR_PENDING, and an
 * environment switch for the close-harmony break.
 */
#include "engine/output_adapter_parallel_perfect_repair.hpp"

#include <cstdlib>
#include <string_view>

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_parallel_perfect_repair {

void run_parallel_perfect_repair_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                      const ParallelPerfectRepairArgs&) {
  TSR_PENDING("run_parallel_perfect_repair_pass");
}

bool close_harmony_parallel_break_enabled() {
  // The static is initialized once, on the first call, so later changes to the variable have no
  // effect in this process.
  static const bool enabled = [] {
    const char* v = std::getenv("QV_NO_CLOSE_PARALLEL_BREAK");
    // Only the exact value "1" disables it; unset, empty, "0" and "true" all leave it enabled.
    return !(v != nullptr && std::string_view(v) == "1");
  }();
  return enabled;
}

}  // namespace harmony_core::engine::output_adapter_parallel_perfect_repair
