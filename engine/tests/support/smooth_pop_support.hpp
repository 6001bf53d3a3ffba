#pragma once
// Voices written as lists of pitches, one-beat notes from 0, for the tests
// of the smooth-pop passes, and the pitches read back.

#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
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

inline const std::vector<double> kCMajorScale = {0, 2, 4, 5, 7, 9, 11};

// The request fields that the smooth-pop passes share, in C major.
template <class Args, class Chords>
void fill_request(Args& a, const Chords& chords, const std::string& preset, const std::string& placement,
                  std::span<const harmony_core::types::Note> melody) {
  a.tonic = 0;
  a.chordStates = chords;
  a.preset = preset;
  a.placement = placement;
  a.melodyNotes = melody;
  a.scalePitchClasses = std::span<const double>(kCMajorScale);
}

// One call of a smooth-pop pass over written-out voices, in C major.
struct PassRequest {
  std::vector<double> melody;
  Lines lines;
  std::vector<harmony_core::engine::output_adapter_chord_metadata::MetaChordState> chords = {{0, "I", {}}};
  std::string preset = "smooth-pop-chords";
  std::string placement = "above";
  std::size_t voice_count = 2;
};

// Runs `pass` with an `Args` record filled from `r`, after `setup` has set
// the pass's own fields; returns the pitches.
template <class Args, class Pass, class Setup>
Lines run_pass(const PassRequest& r, Pass pass, Setup setup) {
  auto voices = voices_of(r.lines);
  const std::vector<harmony_core::types::Note> mel = voices_of({r.melody})[0].notes;
  Args a;
  fill_request(a, r.chords, r.preset, r.placement, mel);
  setup(a);
  pass(voices, r.voice_count, a);
  return pitches(voices);
}

}  // namespace smooth_pop_support
