#pragma once
// Small helpers the files of the below hotspot guard share.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_optional_text.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard::detail {

using output_adapter_optional_text::is;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

inline void remove_value(std::vector<double>& list, double x) { std::erase(list, x); }

inline bool has_notes(const Voices& voices, std::size_t n, std::size_t v) {
  return v < n && v < voices.size() && !voices[v].notes.empty();
}

// The note of voice v sounding at t; none when the voice is missing or empty.
inline types::Note* note_at(Voices& voices, std::size_t n, std::size_t v, double t) {
  if (!has_notes(voices, n, v)) return nullptr;
  const auto i = find_voice_note_at(voices[v], t);
  return i ? &voices[v].notes[*i] : nullptr;
}

inline const types::Note* note_at(const Voices& voices, std::size_t n, std::size_t v, double t) {
  if (!has_notes(voices, n, v)) return nullptr;
  const auto i = find_voice_note_at(voices[v], t);
  return i ? &voices[v].notes[*i] : nullptr;
}

// The pitch of the melody note whose start is nearest t.
inline std::optional<double> nearest_melody_pitch(std::span<const types::Note> melody, double t) {
  const auto i = nearest_melody_note(melody, t);
  if (!i) return std::nullopt;
  return melody[*i].pitch;
}

// Stable ascending sort of candidates by a key, NaN keys last.
template <class Key>
void sort_by(std::vector<double>& list, Key key) {
  tsr::stable_sort_by_key_nan_last(list, key);
}

inline double ceiling_of(const BelowHotspotGuardArgs& args, std::size_t v, std::string_view side) {
  return args.voiceMaxPitch ? args.voiceMaxPitch(v, side) : INFINITY;
}

// Whether x is a MIDI pitch; no step writes a pitch outside 0..127, whatever
// floors and ceilings the request brings.
inline bool midi_pitch(double x) { return x >= 0 && x <= 127; }

// Whether a melody note starting at t falls on a beat.
inline bool on_beat(double t) { return std::fabs(t - std::round(t)) <= 0.05; }

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard::detail
