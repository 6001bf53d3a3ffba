/*
 * Keeps a lift mode and a set of guard bits in two thread-local bytes, which scope objects replace
 * for their lifetime and the pitch helpers read at each call. A thread that has installed no scope
 * has 0 in both, so every pitch and ceiling passes through unchanged there, even while another
 * thread runs under a scope.
 */
#include "request/register_policy.hpp"

#include <cmath>

namespace harmony_core::engine::register_policy {

namespace {

thread_local std::uint8_t MODE = 0;
thread_local std::uint8_t GUARDS = 0;

constexpr std::uint8_t kKeyboardCeiling = 1U << 0;
constexpr std::uint8_t kPerNoteContext = 1U << 1;

constexpr double kKeyboardTop = 108;

}  // namespace

Scope::Scope(std::uint8_t new_mode) : ScopedAssign(MODE, new_mode) {}

// Replaces the whole byte: an inner scope built with (false, true) switches the keyboard ceiling
// off until it ends.
GuardScope::GuardScope(bool keyboard_ceiling, bool per_note)
    : ScopedAssign(GUARDS, static_cast<std::uint8_t>((keyboard_ceiling ? kKeyboardCeiling : 0U) |
                                                     (per_note ? kPerNoteContext : 0U))) {}

Scope scope(std::uint8_t new_mode) { return Scope(new_mode); }
GuardScope scope_guards(bool keyboard_ceiling, bool per_note) { return GuardScope(keyboard_ceiling, per_note); }

std::uint8_t mode() { return MODE; }
std::uint8_t guards() { return GUARDS; }

bool on() { return MODE != 0; }
bool song_wide() { return MODE == 1; }

double lift_above(double ceiling, double melody) {
  if (MODE == 0) return ceiling;
  // With melody 60, mode 3 keeps a ceiling of 63 but lifts 62 to 76. A NaN makes the comparison
  // false and goes on to the lift.
  if (MODE == 3 && ceiling >= melody + 3) return ceiling;
  // fmin/fmax pass over a NaN operand, so a NaN melody lifts to the keyboard
  // top and a NaN ceiling takes the lift.
  return std::fmax(ceiling, std::fmin(melody + 16, kKeyboardTop));
}

double lift_context(double ceiling, double melody) {
  return per_note_context() ? lift_above(ceiling, melody) : ceiling;
}

double overflow_cap(double pitch) { return stack_keyboard_ceiling() ? std::fmin(pitch, kKeyboardTop) : pitch; }

bool per_note_context() { return (GUARDS & kPerNoteContext) != 0; }
bool stack_keyboard_ceiling() { return (GUARDS & kKeyboardCeiling) != 0; }

}  // namespace harmony_core::engine::register_policy
