#pragma once
// What the planning and the stages after it count against the request's work
// budget for the chord positions they walk.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace harmony_core::api {

// The work of walking `positions` chord positions: each position once for
// each voice and once for the melody, weighted so that a unit takes about as
// long as one candidate pair of the search. (A validated request has at most
// six voices; a skeleton request has none.)
inline std::uint64_t position_work(std::size_t positions, double voice_count) {
  constexpr std::uint64_t kUnitsPerPosition = 256;
  const double voices = voice_count > 0 ? std::min(std::floor(voice_count), 64.0) : 0.0;
  return static_cast<std::uint64_t>(positions) * (static_cast<std::uint64_t>(voices) + 1) * kUnitsPerPosition;
}

}  // namespace harmony_core::api
