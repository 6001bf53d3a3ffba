#pragma once
// The voice-leading stage's position pass: after a level run it moves the
// notes that start together toward the open or close chord position the
// request's spread asks for, without breaking any of the stage's rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "song/model.hpp"
#include "stage/scope.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::position {

inline constexpr std::uint8_t kClose = 0;
inline constexpr std::uint8_t kOpen = 1;
inline constexpr std::uint8_t kNone = 2;

// A group stops after this many combinations and keeps its best so far;
// groups of up to three movers (19^3 = 6,859) are never cut.
inline constexpr std::uint64_t kCombinationCap = 20000;

// False when QV_NO_SPACING_POSITION is "1"; read once per process.
bool position_enabled();

// 0 close, 1 open, 2 none: with `flag` set, the pass switched on and a
// "basic-triads" or "smooth-pop-chords" request, a spread of at most 0.35
// asks for close and one of at least 0.65 for open.
std::uint8_t position_target(const input_adapter::OracleInput& request, bool flag);

struct Limits {
  double lower = 0;
  double ceiling_above = 0;
  double ceiling_below = 0;
  std::uint8_t target = kClose;
};

// The limits of a request's range context for `parts` harmony parts.
Limits limits_for(const input_adapter::OracleInput& request, std::size_t parts, std::uint8_t target);

// 1 when a chord tone fits between two neighbouring pitches above the
// lowest, 0 when none does, 2 with fewer than two part pitches.
std::uint8_t is_open(std::span<const double> parts, std::span<const model::PitchClass> chord, double tune);
// A bass gap over 24 semitones and every further gap over 12.
std::uint64_t p96_breaks(std::span<const double> parts, double tune);
// Root missing, third missing, leading tone doubled, seventh doubled.
std::array<bool, 4> chord_marks(std::span<const double> vertical, model::PitchClass tonic,
                                const model::PlannedChord& chord);
// Parallel perfects by part identity between neighbouring onsets of from..to.
std::uint64_t identity_parallels_window(const model::SongView& song, std::span<const model::Part> parts,
                                        std::size_t from, std::size_t to);

// (groups changed, notes changed).
std::pair<std::uint64_t, std::uint64_t> run_position_pass(const model::SongView& song,
                                                          std::vector<model::Part>& parts,
                                                          const context::Scope& scope, const Limits& limits,
                                                          std::uint64_t combination_cap = kCombinationCap);

// Combinations this thread's position passes have tried since the last reset.
std::uint64_t combinations_tried();
void reset_combinations_tried();

}  // namespace harmony_core::engine::voice_leading_stage::position
