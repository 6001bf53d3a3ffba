#pragma once
// Rhythm primitives of the engraver: note values and their lengths in beats,
// the table of writable values, tied decompositions, cutting spans at
// barlines, meter text and the choice of the quantisation grid.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessiro/json/record.hpp"

namespace notation_core::engrave::rhythm {

enum class NoteValue : std::uint8_t { Whole, Half, Quarter, Eighth, Sixteenth, ThirtySecond, SixtyFourth };

// Length of a note value in quarter-note beats.
double beats(NoteValue v);
// JSON text of a note value ("whole" ... "64th").
std::string_view name(NoteValue v);

// `actual` notes in the time of `normal` notes.
struct TupletRatio {
  std::uint32_t actual = 3;
  std::uint32_t normal = 2;
  friend bool operator==(const TupletRatio&, const TupletRatio&) = default;
};

inline constexpr TupletRatio kTriplet{3, 2};

// One writable value; `beats` is the sounding length, dots and tuplet included.
struct Notated {
  double beats = 0;
  std::optional<TupletRatio> tuplet;
  NoteValue value = NoteValue::Quarter;
  std::uint8_t dots = 0;
  friend bool operator==(const Notated&, const Notated&) = default;
};

// One piece of a span cut at barlines.
struct BarPiece {
  double start = 0;
  double length = 0;
  bool tie_prev = false;
  bool tie_next = false;
  friend bool operator==(const BarPiece&, const BarPiece&) = default;
};

// A value at a position (ticks in the bar from the meter module).
struct TimedValue {
  std::int64_t at = 0;
  Notated value;
  friend bool operator==(const TimedValue&, const TimedValue&) = default;
};

// The 21 plain values (every note value with 0, 1 and 2 dots), longest first.
std::vector<Notated> all_symbols();
// The per-thread table built from all_symbols on first use.
const std::vector<Notated>& symbols();

std::optional<Notated> to_notated(double beats);
std::optional<Notated> triplet_value(double beats, double unit);
std::optional<std::vector<Notated>> decompose(std::size_t max_parts, double beats);
std::vector<BarPiece> split_at_barlines(double start, double length, double bar);
double choose_grid(const std::vector<std::vector<double>>& onsets, double start_grid, double finest_grid);
// The most beats to a bar and the shortest beat (a 64th) a meter may have.
inline constexpr std::uint32_t kMaxMeter = 64;
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_meter(std::string_view text);
double beats_per_bar(std::string_view text);

}  // namespace notation_core::engrave::rhythm

namespace tsr::json {

template <>
struct Codec<notation_core::engrave::rhythm::NoteValue> {
  static Result<notation_core::engrave::rhythm::NoteValue> read(const Value& v);
  static Value write(notation_core::engrave::rhythm::NoteValue v);
};

template <>
struct RecordDef<notation_core::engrave::rhythm::TupletRatio> {
  using T = notation_core::engrave::rhythm::TupletRatio;
  static constexpr std::string_view name = "struct TupletRatio";
  static constexpr auto fields = std::make_tuple(field("actual", &T::actual), field("normal", &T::normal));
};

}  // namespace tsr::json

namespace notation_core::engrave {
using rhythm::BarPiece;
using rhythm::Notated;
using rhythm::TimedValue;
}  // namespace notation_core::engrave
