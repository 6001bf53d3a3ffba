#pragma once
// Small builders of melodies and harmony voices for the full-chords tests.

#include <initializer_list>
#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace full_chords_test {

using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

inline Note note(double pitch, double start, double duration = 1) { return {pitch, start, duration, std::nullopt, std::nullopt}; }

// One note per pitch, each one beat long, starting at 0.
inline std::vector<Note> line(std::initializer_list<double> pitches, double duration = 1) {
  std::vector<Note> out;
  double t = 0;
  for (const double p : pitches) {
    out.push_back(note(p, t, duration));
    t += duration;
  }
  return out;
}

inline OutputHarmonyVoice voice(int index, std::vector<Note> notes) {
  return {"harmony-" + std::to_string(index), std::move(notes)};
}

inline std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

}  // namespace full_chords_test
