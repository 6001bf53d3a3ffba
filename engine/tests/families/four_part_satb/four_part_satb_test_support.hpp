#pragma once
// A small four-part setting for the tests of the integrity pass's pieces:
// melody, one chord for every position, harmony voices whose notes sound
// with the melody notes, and a working context over them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace four_part_satb_test {

namespace satb = harmony_core::engine::output_adapter_four_part_satb_integrity;
using harmony_core::types::Note;
using Voice = harmony_core::engine::output_adapter_types::OutputHarmonyVoice;

inline Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

struct Chorale {
  std::vector<Note> melody;
  std::vector<std::optional<double>> roots;
  std::vector<std::optional<std::string>> qualities;
  std::vector<std::vector<double>> pcs;
  std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
  satb::Voices voices;
  double above_ceiling = 96;
  double below_ceiling = 72;
  double hmb = 28;
  double hmu = 40;
  std::size_t bass = 99;

  // A melody of one-beat notes.
  explicit Chorale(const std::vector<double>& pitches) {
    for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
    chord(0, "major");
  }
  // The same chord at every position.
  Chorale& chord(double root, std::string quality) {
    roots.assign(melody.size(), root);
    qualities.assign(melody.size(), std::move(quality));
    return *this;
  }
  // Chord pitch classes only, no root.
  Chorale& pitch_classes(std::vector<double> list) {
    roots.clear();
    qualities.clear();
    pcs.assign(melody.size(), std::move(list));
    return *this;
  }
  // A voice with one note per melody note.
  Chorale& voice(const std::vector<double>& pitches) {
    Voice v;
    v.id = "harmony-" + std::to_string(voices.size() + 1);
    for (std::size_t i = 0; i < pitches.size(); ++i)
      v.notes.push_back(note(pitches[i], melody[i].start, melody[i].duration));
    voices.push_back(std::move(v));
    return *this;
  }

  satb::Ctx ctx(std::string_view placement, std::optional<double> above, std::optional<std::string_view> role) {
    satb::Ctx c(satb::resolve_layout(voices.size(), placement, above, role), voices);
    c.melody_notes = melody;
    c.chord_pcs_by_position = pcs;
    if (!roots.empty()) c.chord_roots_by_position = std::span<const std::optional<double>>(roots);
    if (!qualities.empty()) c.chord_qualities_by_position = std::span<const std::optional<std::string>>(qualities);
    c.scale_pitch_classes = std::span<const double>(scale);
    const double a = above_ceiling;
    const double b = below_ceiling;
    c.voice_max_pitch = [a, b](std::size_t, std::string_view side) { return side == "above" ? a : b; };
    c.bass_voice_index = bass;
    c.harmony_min_pitch_bass = hmb;
    c.harmony_min_pitch_upper = hmu;
    return c;
  }

  double pitch(std::size_t v, std::size_t i) const { return voices[v].notes[i].pitch; }
};

// One case of a table: a melody, the voices' pitches note by note, and the
// layout and below-ceiling of its context.
struct Setting {
  const char* name;
  std::vector<double> melody;
  std::vector<std::vector<double>> voices;
  const char* placement;
  std::optional<double> above;
  const char* role;
  double below_ceiling = 72;

  Chorale chorale() const {
    Chorale c(melody);
    for (const auto& v : voices) c.voice(v);
    c.below_ceiling = below_ceiling;
    return c;
  }
  satb::Ctx ctx(Chorale& c) const { return c.ctx(placement, above, role); }
};

}  // namespace four_part_satb_test
