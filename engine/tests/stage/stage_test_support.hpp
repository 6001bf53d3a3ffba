#pragma once
// Small builders shared by the voice-leading stage tests.

#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request/input_adapter.hpp"
#include "song/model.hpp"
#include "stage/voice_leading_stage.hpp"
#include "tessiro/panic.hpp"

namespace stage_test {

// The text of the engine exception that `f` throws; empty when it throws none.
inline std::string panic_text(const auto& f) {
  try {
    f();
  } catch (const tsr::Panic& p) {
    return p.what();
  }
  return "";
}

namespace vm = harmony_core::engine::voice_leading_stage::model;
using harmony_core::engine::input_adapter::OracleInput;

inline OracleInput request(std::string preset, double voices, std::optional<std::string> placement = std::nullopt,
                           std::optional<std::string> pace = std::nullopt) {
  OracleInput r;
  r.preset = std::move(preset);
  r.voiceCount = voices;
  r.placement = std::move(placement);
  r.harmonicPace = std::move(pace);
  return r;
}

inline vm::PlannedChord chord(std::vector<double> pcs, std::optional<double> root,
                              std::optional<std::string_view> quality = std::nullopt) {
  return vm::PlannedChord::make(pcs, root, quality);
}

// One beat per note from time 0.
inline std::vector<vm::TuneNote> tune(std::initializer_list<double> pitches, double length = 1) {
  std::vector<vm::TuneNote> t;
  double start = 0;
  for (const double p : pitches) {
    t.push_back({p, start, length});
    start += length;
  }
  return t;
}

inline vm::Part part(std::initializer_list<double> pitches, double length = 1) {
  vm::Part notes;
  double start = 0;
  for (const double p : pitches) {
    notes.push_back({p, start, length});
    start += length;
  }
  return notes;
}

// The production switches without the kept rules that need a request's song
// rules.
inline harmony_core::engine::voice_leading_stage::VlStage bare_stage() {
  auto stage = harmony_core::engine::voice_leading_stage::VlStage::production();
  stage.engine_range = false;
  stage.engine_split = false;
  stage.guarantees = false;
  stage.confirmed_passes = false;
  stage.risers = false;
  stage.final_chord_tones = false;
  stage.respread_floors_on = false;
  return stage;
}

// A song over the tune and chords with no flags set, 4/4 unless given.
inline vm::Song song(std::vector<vm::TuneNote> notes, std::vector<vm::PlannedChord> chords,
                     std::optional<std::string> meter = std::string("4/4"), vm::PitchClass tonic = 0) {
  vm::Song s;
  s.embellished.assign(notes.size(), 0);
  s.tune = std::move(notes);
  s.chords = std::move(chords);
  s.meter = std::move(meter);
  s.tonic = tonic;
  return s;
}

// A pitch lookup over rows of pitches, one row per voice and one entry per
// onset; `kRest` marks silence.
inline constexpr double kRest = std::numeric_limits<double>::quiet_NaN();
inline std::function<std::optional<double>(std::size_t, std::size_t)> rows(std::vector<std::vector<double>> voices) {
  return [voices = std::move(voices)](std::size_t v, std::size_t i) -> std::optional<double> {
    if (v >= voices.size() || i >= voices[v].size() || std::isnan(voices[v][i])) return std::nullopt;
    return voices[v][i];
  };
}

}  // namespace stage_test
