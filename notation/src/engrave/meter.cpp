/*
 * Splits spans of integer ticks within a bar into written note and rest values. A meter text first
 * becomes a MeterInfo, whose beat, half bar and compound flag steer the spelling. Notes are cut
 * recursively and rests by a forward cursor; both look for one exact symbol and fall back to
 * greedy decomposition. The pieces come out in time order, and the functions share no state.
 */
#include "engrave/meter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tessiro/numeric.hpp"

namespace notation_core::engrave::meter {

namespace {

using rhythm::NoteValue;

// Integer division and remainder rounding toward minus infinity, so that
// positions before the downbeat still step forward to the next multiple.
std::int64_t div_floor(std::int64_t a, std::int64_t b) {
  // Built-in division truncates toward zero, so -1 / 6720 gives 0; the correction makes it -1, and
  // mod_floor then yields 6719 instead of -1.
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t mod_floor(std::int64_t a, std::int64_t b) { return a - div_floor(a, b) * b; }

// The next multiple of u after a; none when it does not fit 64 bits.
std::optional<std::int64_t> next_multiple(std::int64_t a, std::int64_t u) {
  // Strictly after a: a position already on a multiple moves a whole u further, which gives the
  // callers a step forward.
  std::int64_t q = div_floor(a, u);
  std::int64_t p = 0;
  if (__builtin_add_overflow(q, 1, &q) || __builtin_mul_overflow(q, u, &p)) return std::nullopt;
  return p;
}

// Subdivisions of the beat, coarsest first: a quarter beat of 6720 gives 3360, 1680, 840, 420.
// Empty when the first would be below 420.
std::vector<std::int64_t> levels(const MeterInfo& m) {
  std::vector<std::int64_t> out;
  std::int64_t first = m.compound ? m.beat_ticks / 3 : m.beat_ticks / 2;
  if (first < 420) return out;
  out.push_back(first);
  while (out.back() % 2 == 0 && out.back() > 838) out.push_back(out.back() / 2);
  return out;
}

void append(std::vector<TimedValue>& out, std::vector<TimedValue> more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

MeterInfo MeterInfo::of(std::string_view text) {
  const auto parsed = rhythm::parse_meter(text);
  std::int64_t numerator = 4;
  std::int64_t unit = TICKS_PER_QUARTER;
  std::int64_t beat = unit;
  MeterInfo info;
  if (!parsed) {
    info.common_time = true;
  } else {
    numerator = parsed->first;
    const std::int64_t denominator = parsed->second;
    unit = 26880 / denominator;
    beat = unit;
    // 6/8 gets beats of 10080 ticks, while 3/8 is not compound and keeps its 3360-tick eighths.
    if ((denominator == 8 || denominator == 16) && numerator % 3 == 0) {
      info.compound = numerator >= 4;
      if (info.compound) beat = 3 * unit;
    }
    info.simple_duple_or_triple = denominator == 4 && (numerator == 2 || numerator == 3);
    info.common_time = numerator == 4 && denominator == 4;
  }
  // A 32-bit numerator times at most 26880 ticks fits 64 bits.
  info.bar_ticks = numerator * unit;
  // A denominator above 26880 makes the unit 0; a beat of 1 keeps the divisions by the beat
  // defined.
  info.beat_ticks = beat == 0 ? 1 : beat;
  if (info.bar_ticks / info.beat_ticks == 4) info.half_bar = info.bar_ticks / 2;
  return info;
}

std::optional<Notated> symbol(std::int64_t ticks) {
  struct Entry {
    std::int64_t ticks;
    NoteValue value;
    std::uint8_t dots;
  };
  static constexpr std::array<Entry, 14> kTable = {{
      {40320, NoteValue::Whole, 1},      {26880, NoteValue::Whole, 0},        {20160, NoteValue::Half, 1},
      {13440, NoteValue::Half, 0},       {10080, NoteValue::Quarter, 1},      {6720, NoteValue::Quarter, 0},
      {5040, NoteValue::Eighth, 1},      {3360, NoteValue::Eighth, 0},        {2520, NoteValue::Sixteenth, 1},
      {1680, NoteValue::Sixteenth, 0},   {1260, NoteValue::ThirtySecond, 1},  {840, NoteValue::ThirtySecond, 0},
      {630, NoteValue::SixtyFourth, 1},  {420, NoteValue::SixtyFourth, 0},
  }};
  for (const auto& e : kTable) {
    if (e.ticks == ticks)
      return Notated{static_cast<double>(e.ticks) / static_cast<double>(TICKS_PER_QUARTER), std::nullopt, e.value, e.dots};
  }
  return std::nullopt;
}

// Start ticks are rebuilt by adding up the rounded lengths. When decompose gives nothing, the span
// yields no values.
std::vector<TimedValue> greedy(std::int64_t a, std::int64_t b) {
  std::vector<TimedValue> out;
  const auto values =
      rhythm::decompose(4, static_cast<double>(b - a) / static_cast<double>(TICKS_PER_QUARTER));
  if (!values) return out;
  std::int64_t at = a;
  for (const auto& v : *values) {
    out.push_back({at, v});
    at += tsr::saturating_cast<std::int64_t>(std::round(v.beats * static_cast<double>(TICKS_PER_QUARTER)));
  }
  return out;
}

std::vector<TimedValue> spell_note(std::int64_t a, std::int64_t b, const MeterInfo& m) {
  if (b <= a) return {};
  const std::int64_t beat = m.beat_ticks;
  const bool crosses_middle = m.half_bar && a < *m.half_bar && *m.half_bar < b;
  // One symbol is enough when it starts off the beat and ends by the next one, or starts on a beat
  // without crossing the middle, the bar start excepted. A 4/4 quarter from 3360 to 10080
  // therefore becomes two eighths, cut at 6720.
  if (const auto s = symbol(b - a)) {
    bool single = false;
    if (mod_floor(a, beat) != 0) {
      const auto next_beat = next_multiple(a, beat);
      single = next_beat && b <= *next_beat;
    } else {
      single = !(crosses_middle && a != 0);
    }
    if (single) return {{a, *s}};
  }
  std::optional<std::int64_t> point;
  if (crosses_middle) {
    point = *m.half_bar;
  } else {
    // The beat comes before its subdivisions, so the cut falls on the strongest boundary inside
    // the span. It lies strictly between a and b, so both recursive spans are shorter and the
    // recursion ends.
    std::vector<std::int64_t> units{beat};
    for (const std::int64_t u : levels(m)) units.push_back(u);
    for (const std::int64_t u : units) {
      const auto p = next_multiple(a, u);
      if (p && *p < b) {
        point = p;
        break;
      }
    }
  }
  if (!point) return greedy(a, b);
  auto out = spell_note(a, *point, m);
  append(out, spell_note(*point, b, m));
  return out;
}

std::vector<TimedValue> spell_rest(std::int64_t a, std::int64_t b, const MeterInfo& m) {
  std::vector<TimedValue> out;
  const std::int64_t beat = m.beat_ticks;
  const auto subdivisions = levels(m);
  while (a < b) {
    const std::int64_t r = mod_floor(a, beat);
    const std::int64_t rem = b - a;
    std::int64_t length = 0;
    if (r == 0 && rem >= beat) {
      length = beat;
      // A half-bar rest may start only at the bar start or the middle: an empty 4/4 bar becomes
      // two rests of 13440.
      if (m.half_bar && (a == 0 || a == *m.half_bar) && rem >= *m.half_bar && symbol(*m.half_bar))
        length = *m.half_bar;
    } else {
      const auto next_beat = next_multiple(a, beat);
      const std::int64_t end = next_beat ? std::min(*next_beat, b) : b;
      std::vector<std::int64_t> units;
      // In 6/8 a rest on the beat that is too short for the whole beat first tries 6720, two
      // thirds of 10080.
      if (m.compound && r == 0) units.push_back(2 * beat / 3);
      units.insert(units.end(), subdivisions.begin(), subdivisions.end());
      // Kept when no unit both fits and divides the position; greedy then spells it if no symbol
      // matches. It is above zero, so the loop advances.
      length = end - a;
      for (const std::int64_t u : units) {
        if (u > 0 && u <= end - a && mod_floor(a, u) == 0) {
          length = u;
          break;
        }
      }
    }
    if (const auto s = symbol(length)) out.push_back({a, *s});
    else append(out, greedy(a, a + length));
    a += length;
  }
  return out;
}

}  // namespace notation_core::engrave::meter
