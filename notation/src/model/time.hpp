#pragma once
// Tick arithmetic of written note values and beats.

#include <cstdint>
#include <optional>

#include "model/model.hpp"

namespace notation_core::time {

// The tick length of a written value: the base as a fraction of a quarter,
// dotted (more than four dots count as four), scaled by the tuplet ratio.
// No value when the tuplet plays 0 notes, when the length is not a whole
// number of ticks, or when it does not fit 32 bits.
std::optional<std::uint32_t> ticks(model::Base base, std::uint8_t dots, const std::optional<model::Tuplet>& tuplet,
                                   std::uint32_t ticks_per_quarter);

// The same for an event's written value.
std::optional<std::uint32_t> ticks(const model::Event& event, std::uint32_t ticks_per_quarter);

// The beat of a meter: the unit (4 x ticks per quarter) / den (den 0
// counting as 1), tripled in a compound meter. No value when it does not fit
// 32 bits.
std::optional<std::uint32_t> beat(std::uint32_t num, std::uint32_t den, std::uint32_t ticks_per_quarter);

}  // namespace notation_core::time
