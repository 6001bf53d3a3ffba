#pragma once
// Small voice fixtures for the three-voice basic-triads passes: voices from
// pitch lines of one-beat notes, and their pitches read back.

#include <cstddef>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace three_voice_support {

using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

// One note per pitch, note i from beat i lasting `length` beats.
inline std::vector<Note> line(const std::vector<double>& pitches, double length = 1) {
  std::vector<Note> notes;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    notes.push_back(Note{pitches[i], static_cast<double>(i) * length, length, {}, {}});
  return notes;
}

// Voices from pitch lines, voice 0 first.
inline std::vector<OutputHarmonyVoice> voices_of(const std::vector<std::vector<double>>& lines, double length = 1) {
  std::vector<OutputHarmonyVoice> voices;
  for (const auto& l : lines) voices.push_back(OutputHarmonyVoice{"", line(l, length)});
  return voices;
}

inline std::vector<std::vector<double>> pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<std::vector<double>> out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const Note& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

}  // namespace three_voice_support
