/*
 * Returns a value-initialized envelope after the pending marker, without reading the windows,
 * voice sides or flags of its input.
 */
#include "engine/voice_leading_machine_clear.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::voice_leading_machine_clear {

VoiceLeadingMachineClearEnvelope analyze_voice_leading_machine_clear(const VoiceLeadingMachineClearAnalysisInput&) {
  TSR_PENDING("analyze_voice_leading_machine_clear");
  return {};
}

}  // namespace harmony_core::engine::voice_leading_machine_clear
