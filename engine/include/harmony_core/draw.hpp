#pragma once
// The engine's random-source interface.

namespace harmony_core::engine::stochastic_sampling {

class Draw {
 public:
  virtual ~Draw() = default;
  // A number in [0, 1); may advance the source.
  virtual double draw() = 0;
};

}  // namespace harmony_core::engine::stochastic_sampling
