// Cadence planning, until it is built: an empty plan.

#include "engine/cadence_detector.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::cadence_detector {

CadencePlanResult plan_cadences(const std::vector<types::Note>&, const std::vector<PhraseBoundary>&,
                                const std::vector<double>&, std::optional<double>) {
  TSR_PENDING("plan_cadences");
  return CadencePlanResult{};
}

}  // namespace harmony_core::engine::cadence_detector
