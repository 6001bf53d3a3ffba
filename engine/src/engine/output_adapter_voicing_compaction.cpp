/*
 * Reaches the pending marker and leaves the voice list alone; the voice count and the arguments
 * are not read.
 */
#include "engine/output_adapter_voicing_compaction.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_voicing_compaction {

void run_voicing_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                 const VoicingCompactionArgs&) {
  TSR_PENDING("run_voicing_compaction_pass");
}

}  // namespace harmony_core::engine::output_adapter_voicing_compaction
