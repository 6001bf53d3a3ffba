#include "families/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay {

void run_basic_triads_3v_above_cliff_replay(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                            const BasicTriads3vAboveCliffReplayArgs&) {
  TSR_PENDING("run_basic_triads_3v_above_cliff_replay");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay
