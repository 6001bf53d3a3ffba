#pragma once
// Rhythm, beam and rest rules of the "check" operation: bar arithmetic (R1),
// the middle of a 4/4 bar (R4), syncopations (R5), beam grouping (R2, R3)
// and rests (RS1 to RS4).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace notation_core::check::rhythm {

// R1, R4 and R5, bar by bar, staff by staff, voice by voice, event by event.
void check_rhythm(const model::DrawnScore& score, std::vector<Finding>& findings);

// R2 or R3: beams that cross the beat grouping, and neighbours within one
// group that are not beamed together.
void check_beams(const model::DrawnScore& score, std::vector<Finding>& findings);

// RS1 to RS4.
void check_rests(const model::DrawnScore& score, std::vector<Finding>& findings);

// The short-long-short exemption of R5 for event j (eighth, quarter, eighth
// in 2/4): never in a compound meter, nor for the first or last event.
bool is_short_long_short(std::span<const model::Event> events, std::span<const std::optional<std::uint32_t>> lengths,
                         std::size_t j, std::uint32_t beat, bool compound);

// The tick length of every event of a voice.
std::vector<std::optional<std::uint32_t>> lengths_of(const model::Voice& voice, std::uint32_t ticks_per_quarter);

}  // namespace notation_core::check::rhythm
