// Song-level interval checks, until they are built: no issues added.

#include "engine/sonority_fit.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::sonority_fit {

void detect_interval_inconsistencies(std::string_view, std::vector<SonorityAssessment>&) {
  TSR_PENDING("detect_interval_inconsistencies");
}

}  // namespace harmony_core::engine::sonority_fit
