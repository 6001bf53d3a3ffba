#pragma once
// Whole-voicing voice generation: chooses one voicing per melody position
// with the Viterbi search and returns the harmony voices.

#include <functional>

#include "engine/tier2_types.hpp"
#include "harmony_core/draw.hpp"

namespace harmony_core::engine::generate_voices {

tier2_types::Tier2Output generate_voices(const tier2_types::Tier2Input& input, stochastic_sampling::Draw& draw,
                                         const std::function<double()>& clock);

}  // namespace harmony_core::engine::generate_voices
