#pragma once
// The pedal bass under the melody: an octave drop when the line sits too
// close, tonic and dominant anchoring by a best-path search, a rewrite in the
// melody's rhythm, repeat merging, short-note smoothing and the optional
// pedal hold.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization {

// The pass's arguments, borrowed for one call.
struct PedalBassBelowFinalizationArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  std::optional<std::span<const double>> strongPhraseStartTimes;  // pedal-hold times
};

// The chord facts at a time: root and fifth classes and the chord's classes.
struct PedalChordFacts {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> classes;
  friend bool operator==(const PedalChordFacts&, const PedalChordFacts&) = default;
};

// The last chord state at or before `time` + 0.01 whose symbol is known.
PedalChordFacts chord_info_at(std::span<const output_adapter_pass_values::ChordStateRecord> states,
                              std::optional<double> tonic, double time, double fallback_tonic);
// The chord states by time, indexed once for a pass's lookups, and the same
// lookup through the index.
using PedalChordTimes = latest_begun::LatestBegunIndex<output_adapter_pass_values::ChordStateRecord>;
PedalChordTimes pedal_chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states);
PedalChordFacts chord_info_at(const PedalChordTimes& states, std::optional<double> tonic, double time,
                              double fallback_tonic);

// The cost of changing the bass pitch at time `t`: cheap on strong beats, dear off the beat.
double onset_change_cost(double t);

// What the later steps share.
struct PedalContext {
  std::span<const types::Note> melody;
  double T = 0;  // tonic class
  double D = 7;  // dominant class
  double floor = 0;
  double meanPitch = 0;  // of the line when the pass began
  std::span<const std::vector<double>> chordClassesByMelodyNote;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<double> tonic;
};

// A new line with one pitch per melody note, kept when its pedal summary is no worse and better somewhere.
void run_melody_identity_rewrite(std::vector<types::Note>& notes, const PedalContext& ctx);

// One inner note of the line with its neighbours' pitches.
struct ShortSegment {
  double pitch = 0;
  double previous = 0;
  double next = 0;
  double start = 0;
  double nextStart = 0;
  double duration = 0;
};

// The keep cost, the cost of the first and second alternative and the pitch chosen.
struct ShortSegmentChoice {
  double keep = 0;
  double first = 0;
  std::optional<double> second;
  double pitch = 0;
};

// Keep the note's pitch or take a neighbour's; `seg` prices holding a pitch over the note.
ShortSegmentChoice choose_short_segment_pitch(const ShortSegment& note, const std::function<double(double)>& seg);

// Short inner notes take a neighbour's pitch when that is cheaper.
void run_short_segment_smoothing(std::vector<types::Note>& notes, const PedalContext& ctx);

// One held note per pedal segment on the class that sounded longest there.
void apply_pedal_hold(std::vector<types::Note>& notes, std::span<const types::Note> melody,
                      std::span<const double> hold_times, double T, double D, double ceiling, double floor);

// Re-chooses and merges the held bass notes.
void run_output_adapter_pedal_bass_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PedalBassBelowFinalizationArgs& args);

// An octave drop of the whole line is applied when its cost `best` is finite and at least
// 24 under the cost `unshifted` of the line where it stands.
bool octave_drop_pays(double unshifted, double best);

}  // namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization
