#pragma once
// Builders for the repair tests: voices and melodies from pitch lists, and
// the pitches of a voice list back for comparison.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "repair/post_generation_repair.hpp"

namespace repair_test {

namespace pgr = harmony_core::engine::post_generation_repair;
using harmony_core::types::Note;

inline Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

// Notes on beats 0, 1, 2, ... lasting one beat each.
inline std::vector<Note> line(std::initializer_list<double> pitches) {
  std::vector<Note> out;
  double start = 0;
  for (double p : pitches) out.push_back(note(p, start++));
  return out;
}

inline pgr::RepairHarmonyVoice voice(std::string id, std::vector<Note> notes) {
  return pgr::RepairHarmonyVoice{std::move(id), std::move(notes)};
}

// Voices "v0", "v1", ... each on beats 0, 1, 2, ...
inline pgr::Voices voices(std::initializer_list<std::initializer_list<double>> lines) {
  pgr::Voices out;
  for (const auto& l : lines) out.push_back(voice("v" + std::to_string(out.size()), line(l)));
  return out;
}

inline std::vector<std::vector<double>> pitches(const pgr::Voices& vs) {
  std::vector<std::vector<double>> out;
  for (const auto& v : vs) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

inline harmony_core::engine::harmonic_skeleton::SkeletonChord chord(std::string symbol, double position) {
  harmony_core::engine::harmonic_skeleton::SkeletonChord c;
  c.chord = std::move(symbol);
  c.position = position;
  return c;
}

// A chord plan in C (tonic 0) from (symbol, position) pairs.
inline pgr::ChordCompletenessConfig plan(std::vector<harmony_core::engine::harmonic_skeleton::SkeletonChord> chords,
                                         double tonic = 0) {
  pgr::ChordCompletenessConfig c;
  c.skeleton = std::move(chords);
  c.tonic = tonic;
  return c;
}

using Pitches = std::vector<std::vector<double>>;

}  // namespace repair_test
