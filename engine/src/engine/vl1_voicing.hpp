#pragma once
// The full-chords voicing switch set.

namespace harmony_core::engine::vl1_voicing {

struct Vl1Voicing {
  friend bool operator==(const Vl1Voicing&, const Vl1Voicing&) = default;
};

}  // namespace harmony_core::engine::vl1_voicing
