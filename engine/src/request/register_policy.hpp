#pragma once
// Register policy: how far the ceiling for harmony voices above the melody
// may be lifted, and two guards. The request chain installs both from the
// request's register lane switches for its run; the range context, the
// adaptive ceiling resolvers and several finishing passes read them.
//
// Modes: 0 = no lift; 1 = song-wide lift (the range context raises the upper
// ceiling once for the whole song; the per-note lift also applies); 2 =
// per-note lift at every note; 3 = per-note lift only where the ceiling lies
// less than 3 semitones above the melody note.
//
// Guards: bit 0 = stacked voices are capped at the keyboard top (108);
// bit 1 = the per-note lift applies where a pass asks for a ceiling in the
// context of one melody note.

#include "tessiro/scoped.hpp"

#include <cstdint>

namespace harmony_core::engine::register_policy {

// Installs a mode on this thread for its lifetime; the previous mode comes
// back when it is destroyed (also during stack unwinding).
class [[nodiscard]] Scope : public tsr::ScopedAssign<std::uint8_t> {
 public:
  explicit Scope(std::uint8_t mode);
};

// Installs the two guard bits on this thread for its lifetime; the previous
// guards come back when it is destroyed.
class [[nodiscard]] GuardScope : public tsr::ScopedAssign<std::uint8_t> {
 public:
  GuardScope(bool keyboard_ceiling, bool per_note_context);
};

[[nodiscard]] Scope scope(std::uint8_t mode);
[[nodiscard]] GuardScope scope_guards(bool keyboard_ceiling, bool per_note_context);

// The mode and the guard bits in force on this thread.
std::uint8_t mode();
std::uint8_t guards();

// Mode is not 0.
bool on();
// Mode is 1.
bool song_wide();

// The ceiling `ceiling` for a voice above melody pitch `melody`, lifted to at
// least min(melody + 16, 108) as the mode allows.
double lift_above(double ceiling, double melody);
// `lift_above` when the per-note-context guard is set, else the ceiling.
double lift_context(double ceiling, double melody);
// min(pitch, 108) when the keyboard-ceiling guard is set (NaN gives 108),
// else the pitch.
double overflow_cap(double pitch);

bool per_note_context();
bool stack_keyboard_ceiling();

}  // namespace harmony_core::engine::register_policy
