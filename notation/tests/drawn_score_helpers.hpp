/*
 * Builds scores from the inside out: a note goes into an event, then a voice, a staff, a bar and a
 * score, and each step takes its parts by value. The functions that add a stem, tuplet or
 * accidental return the changed copy, so calls can be nested in one expression. At the other end,
 * findings become strings. Nothing is validated on the way, which lets tests build scores that
 * break the rules.
 */
#pragma once
// Small builders of drawn scores for the check tests, and a one-line text
// form of findings so that a test compares whole finding lists at once.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace drawn {

using namespace notation_core::model;
using notation_core::check::Finding;

// Octave and alteration are narrowed to 8 bits, so they must lie within -128 to 127. The step may
// be any character, also one outside A to G.
inline Note note(char32_t step, int octave, int alter = 0) {
  Note n;
  n.step = Step{step};
  n.octave = static_cast<std::int8_t>(octave);
  n.alter = static_cast<std::int8_t>(alter);
  return n;
}
inline Note with_accidental(Note n, Accidental a) {
  n.accidental = a;
  return n;
}

// The onset is in ticks from the start of the bar.
inline Event chord_at(std::uint32_t onset, Base base, std::vector<Note> notes, std::uint8_t dots = 0) {
  Event e;
  e.onset = onset;
  e.duration = Duration{base, dots};
  e.notes = std::move(notes);
  return e;
}
inline Event note_at(std::uint32_t onset, Base base, Note n = note('C', 5), std::uint8_t dots = 0) {
  return chord_at(onset, base, {std::move(n)}, dots);
}
inline Event rest_at(std::uint32_t onset, Base base, std::uint8_t dots = 0) {
  Event e;
  e.onset = onset;
  e.duration = Duration{base, dots};
  e.rest = true;
  return e;
}
inline Event stemmed(Event e, Stem s) {
  e.stem = s;
  return e;
}
// `actual` notes take the time of `normal`: with 3 and 2 an eighth of 240 ticks becomes 160.
inline Event in_tuplet(Event e, std::uint32_t actual, std::uint32_t normal) {
  e.tuplet = Tuplet{actual, normal};
  return e;
}

inline Voice voice(std::vector<Event> events, std::vector<std::vector<std::uint64_t>> beams = {}) {
  return Voice{std::move(events), std::move(beams)};
}
inline Staff staff(std::vector<Voice> voices, Clef clef = Clef::Treble) { return Staff{clef, std::move(voices)}; }
inline Bar bar(std::vector<Staff> staves, std::uint32_t length, std::uint64_t index = 1) {
  Bar b;
  b.index = index;
  b.length = length;
  b.staves = std::move(staves);
  return b;
}
inline DrawnScore score(std::vector<Bar> bars, Meter meter = {4, 4}, std::uint32_t tpq = 480, int key = 0) {
  return DrawnScore{tpq, meter, static_cast<std::int8_t>(key), std::move(bars)};
}
// A whole note is 4 * tpq ticks, so 6/8 at 480 gives 6 * 1920 / 8 = 1440. The denominator must not
// be 0.
inline std::uint32_t bar_length(Meter m, std::uint32_t tpq = 480) { return m.num * 4 * tpq / m.den; }
// One bar of one treble staff with one voice.
inline DrawnScore one_voice(std::vector<Event> events, Meter meter = {4, 4},
                            std::vector<std::vector<std::uint64_t>> beams = {}) {
  // The bar length and the score both rely on the default of 480 ticks per quarter, so the two
  // defaults have to stay equal.
  return score({bar({staff({voice(std::move(events), std::move(beams))})}, bar_length(meter))}, meter);
}

// "R1 error 1/0/0/2: message" (bar index/staff/voice/event, "-" for no event).
inline std::string line(const Finding& f) {
  // The severity's numeric value is the index, so this order must follow the enum's.
  static const char* const severities[] = {"error", "convention", "style"};
  return f.rule + " " + severities[static_cast<int>(f.severity)] + " " + std::to_string(f.bar) + "/" +
         std::to_string(f.staff) + "/" + std::to_string(f.voice) + "/" +
         (f.event ? std::to_string(*f.event) : std::string("-")) + ": " + f.message;
}
inline std::vector<std::string> lines(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(line(f));
  return out;
}
// The findings of the named rules only.
inline std::vector<std::string> lines(const std::vector<Finding>& findings, std::initializer_list<std::string_view> rules) {
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    // Findings keep their order, whatever the order of `rules`; a rule named twice would list its
    // findings twice.
    for (const std::string_view r : rules) {
      if (f.rule == r) out.push_back(line(f));
    }
  }
  return out;
}

}  // namespace drawn
