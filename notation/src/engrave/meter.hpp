#pragma once
// Beat grouping of a meter on an integer tick grid inside one bar, and the
// spelling of note and rest spans as values that respect the beat and, in
// bars of four beats, the middle of the bar.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engrave/rhythm.hpp"

namespace notation_core::engrave::meter {

inline constexpr std::int64_t TICKS_PER_QUARTER = 6720;

struct MeterInfo {
  std::optional<std::int64_t> half_bar;  // only when the bar holds exactly four beats
  std::int64_t bar_ticks = 4 * TICKS_PER_QUARTER;
  std::int64_t beat_ticks = TICKS_PER_QUARTER;  // at least 1
  bool compound = false;
  bool simple_duple_or_triple = false;
  bool common_time = false;

  static MeterInfo of(std::string_view text);
  friend bool operator==(const MeterInfo&, const MeterInfo&) = default;
};

using rhythm::Notated;
using rhythm::TimedValue;

std::optional<Notated> symbol(std::int64_t ticks);
std::vector<TimedValue> greedy(std::int64_t a, std::int64_t b);
std::vector<TimedValue> spell_note(std::int64_t a, std::int64_t b, const MeterInfo& m);
std::vector<TimedValue> spell_rest(std::int64_t a, std::int64_t b, const MeterInfo& m);

}  // namespace notation_core::engrave::meter
