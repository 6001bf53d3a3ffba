#pragma once
// Voices written as lists of pitches, one-beat notes from 0, for the tests
// of the smooth-pop passes, and the pitches read back.

#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace smooth_pop_support {

using Lines = std::vector<std::vector<double>>;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;

inline std::vector<OutputHarmonyVoice> voices_of(const Lines& lines) {
  std::vector<OutputHarmonyVoice> out;
  for (const auto& line : lines) {
    OutputHarmonyVoice v;
    v.id = "harmony-" + std::to_string(out.size() + 1);
    double t = 0;
    for (const double p : line) v.notes.push_back(harmony_core::types::Note{p, t++, 1, {}, {}});
    out.push_back(v);
  }
  return out;
}

inline Lines pitches(const std::vector<OutputHarmonyVoice>& voices) {
  Lines out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

}  // namespace smooth_pop_support
