#pragma once
// The voice-leading stage's candidate search: its per-thread outer-hop
// exemption flag.

#include "tessiro/scoped.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// Sets the outer-voice hop exemption of four-part writing on this thread for
// its lifetime and puts the previous value back when destroyed.
class [[nodiscard]] HopExemptScope : public tsr::ScopedAssign<bool> {
 public:
  explicit HopExemptScope(bool exempt);
};

// Whether outer-voice hops are exempted on this thread; false outside a scope.
bool fp_hop_exempt();

}  // namespace harmony_core::engine::voice_leading_stage::search
