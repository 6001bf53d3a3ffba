/*
 * Passes its name to TSR_PENDING and returns a default tier-2 output; neither the draw nor the
 * clock is used.
 */
#include "engine/generate_voices.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::generate_voices {

tier2_types::Tier2Output generate_voices(const tier2_types::Tier2Input&, stochastic_sampling::Draw&,
                                         const std::function<double()>&) {
  TSR_PENDING("generate_voices");
  return tier2_types::Tier2Output{};
}

}  // namespace harmony_core::engine::generate_voices
