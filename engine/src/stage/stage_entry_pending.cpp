// The stage entry, until the stage is built: it declines every request, and
// the one-voice ending pass changes nothing.

#include "stage/voice_leading_stage.hpp"
#include "tessiro/pending.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage {

bool apply(const OracleInput&, output_adapter_types::OracleOutputHashed&, const VlStage&,
           const std::vector<tier2_types::ChordState>&) {
  TSR_PENDING("voice_leading_stage::apply");
  return false;
}

void ends_1v_post(const OracleInput&, output_adapter_types::OracleOutputHashed&, const VlStage&,
                  const std::vector<tier2_types::ChordState>&) {
  TSR_PENDING("ends_1v_post");
}

}  // namespace harmony_core::engine::voice_leading_stage
