#pragma once
// Fixtures of the interval-family pass tests: a line of one-beat notes.

#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace interval_pass_fixture {

// One note per pitch, note i starting at beat i, one beat long.
inline std::vector<harmony_core::types::Note> line(const std::vector<double>& pitches) {
  std::vector<harmony_core::types::Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back({pitches[i], static_cast<double>(i), 1, 0.8, {}});
  return out;
}

// The pitches of each voice, in voice order.
inline std::vector<std::vector<double>> voice_pitches(
    const std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>& voices) {
  std::vector<std::vector<double>> out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

}  // namespace interval_pass_fixture
