#include "stage/search.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

thread_local bool FP_HOP_EXEMPT = false;

}  // namespace

HopExemptScope::HopExemptScope(bool exempt) : ScopedAssign(FP_HOP_EXEMPT, exempt) {}

bool fp_hop_exempt() { return FP_HOP_EXEMPT; }

}  // namespace harmony_core::engine::voice_leading_stage::search
