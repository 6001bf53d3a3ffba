/*
 * Builds test voices and chord states from bare numbers and symbols, and turns a voice back into a
 * pitch list for comparison. Notes and chord states both start at beat 0, and at the default
 * length of 1 entry i of each starts at beat i, so equally long lists line up.
 */
#pragma once
// Small builders shared by the quartal pass tests.

#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace quartal_test {

using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

inline const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Notes of one beat each, starting at 0.
inline std::vector<Note> line(const std::vector<double>& pitches, double length = 1) {
  std::vector<Note> notes;
  double t = 0;
  for (const double p : pitches) {
    notes.push_back(Note{p, t, length, {}, {}});
    // Each note starts where the last one ends: a length of 2 gives starts 0, 2, 4.
    t += length;
  }
  return notes;
}

inline OutputHarmonyVoice voice(const std::vector<double>& pitches, int id = 1) {
  OutputHarmonyVoice v;
  v.id = "harmony-" + std::to_string(id);
  v.notes = line(pitches);
  return v;
}

inline std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const Note& n : v.notes) out.push_back(n.pitch);
  return out;
}

// One chord state per symbol, a beat each.
inline std::vector<MetaChordState> chords(const std::vector<std::string>& symbols) {
  std::vector<MetaChordState> out;
  double t = 0;
  for (const auto& s : symbols) {
    out.push_back(MetaChordState{t, s, std::nullopt});
    t += 1;
  }
  return out;
}

}  // namespace quartal_test
