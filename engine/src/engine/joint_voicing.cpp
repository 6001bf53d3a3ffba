/*
 * Passes its name to TSR_PENDING and leaves the voices as they are, whatever count and context are
 * given.
 */
#include "engine/joint_voicing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::joint_voicing {

void run_joint_voicing_stage(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                             const JointVoicingContext&) {
  TSR_PENDING("run_joint_voicing_stage");
}

}  // namespace harmony_core::engine::joint_voicing
