/*
 * Passes its name to TSR_PENDING and returns a default envelope that reads as not evaluated.
 */
#include "engine/melody_clarity_analysis.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::melody_clarity_analysis {

MelodyClarityEnvelope analyze_melody_clarity(const MelodyClarityAnalysisInput&) {
  TSR_PENDING("analyze_melody_clarity");
  return {};
}

}  // namespace harmony_core::engine::melody_clarity_analysis
