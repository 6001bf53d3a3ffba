#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_strict_interval_identity_lock {

void run_output_adapter_strict_interval_identity_lock_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                           std::size_t, const StrictIntervalIdentityLockArgs&) {
  TSR_PENDING("run_output_adapter_strict_interval_identity_lock_pass");
}

}  // namespace harmony_core::engine::output_adapter_strict_interval_identity_lock
