/*
 * Turns short JSON texts or pitch lists into the notes and voices that guard tests work on, and
 * turns voices back into plain pitches and ids for comparison. Text goes through one parsing
 * helper that records a test failure when it is malformed. Builders either read full [pitch,
 * start, duration] triples or take bare pitches and lay them on successive beats, and they number
 * voices from "harmony-1".
 */
#pragma once
// Small JSON fixtures for the guard tests: voices and melodies written as
// arrays of [pitch, start, duration] notes.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "tessiro/json/parse.hpp"

namespace guard_test {

using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using Pitches = std::vector<std::vector<double>>;

inline std::vector<Note> notes_of(const tsr::json::Value& array) {
  std::vector<Note> out;
  for (const auto& n : array.as_array()) {
    const auto& f = n.as_array();
    // Entries are read by position as pitch, start and duration, so each note needs all three;
    // further entries are ignored.
    out.push_back(Note{f.at(0).as_double(), f.at(1).as_double(), f.at(2).as_double(), {}, {}});
  }
  return out;
}

inline tsr::json::Value parsed(std::string_view text) {
  auto v = tsr::json::parse(text);
  // ADD_FAILURE marks the test as failed but doesn't stop it, so a default value is still returned
  // to the caller.
  if (!v.ok()) ADD_FAILURE() << "bad fixture: " << text;
  return v.ok() ? v.value() : tsr::json::Value();
}

// "[[60,0,1],[62,1,1]]"
inline std::vector<Note> melody(std::string_view text) {
  const tsr::json::Value all = parsed(text);
  return notes_of(all);
}

// "[[[48,0,1]],[[55,0,1]]]": one array of notes per voice.
inline std::vector<OutputHarmonyVoice> voices(std::string_view text) {
  std::vector<OutputHarmonyVoice> out;
  // Kept in a named variable because, before C++23, a range-for over parsed(text).as_array() would
  // destroy the parsed value before the loop body ran.
  const tsr::json::Value all = parsed(text);
  for (const auto& v : all.as_array())
    out.push_back(OutputHarmonyVoice{"harmony-" + std::to_string(out.size() + 1), notes_of(v)});
  return out;
}

// Notes on beats 0, 1, 2, ... lasting one beat each, from a pitch array.
inline std::vector<Note> line(std::string_view pitches) {
  std::vector<Note> out;
  double start = 0;
  const tsr::json::Value all = parsed(pitches);
  // The post-increment hands over the old value, so the first note starts at 0 and the next at 1.
  for (const auto& p : all.as_array()) out.push_back(Note{p.as_double(), start++, 1, {}, {}});
  return out;
}

// The same from a list of pitches.
inline std::vector<Note> line(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  double t = 0;
  for (double p : pitches) notes.push_back(Note{p, t++, 1, {}, {}});
  return notes;
}

// One pitch list per voice, notes on beats 0, 1, 2, ...
inline std::vector<OutputHarmonyVoice> voices_of(const Pitches& lines) {
  std::vector<OutputHarmonyVoice> out;
  for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({"harmony-" + std::to_string(i + 1), line(lines[i])});
  return out;
}

// One pitch array per voice, notes on beats 0, 1, 2, ...
inline std::vector<OutputHarmonyVoice> lines(std::string_view text) {
  std::vector<OutputHarmonyVoice> out;
  const tsr::json::Value all = parsed(text);
  for (const auto& v : all.as_array()) {
    // The voice is added before its notes so that out.back() refers to it below; its number is
    // worked out before the push, which makes the first one 1.
    out.push_back(OutputHarmonyVoice{"harmony-" + std::to_string(out.size() + 1), {}});
    // Restarts for each voice, so all voices begin together on beat 0.
    double start = 0;
    for (const auto& p : v.as_array()) out.back().notes.push_back(Note{p.as_double(), start++, 1, {}, {}});
  }
  return out;
}

inline std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

inline Pitches pitches(const std::vector<OutputHarmonyVoice>& vs) {
  Pitches out;
  for (const auto& v : vs) {
    // Added before the notes are read, so a voice without notes still yields an empty list and
    // indexes stay aligned with the voices.
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

inline std::vector<std::string> ids(const std::vector<OutputHarmonyVoice>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(v.id);
  return out;
}

}  // namespace guard_test
