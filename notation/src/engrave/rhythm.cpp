#include "engrave/rhythm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace notation_core::engrave::rhythm {

namespace {

constexpr double kEps = 1e-6;

struct ValueInfo {
  NoteValue value;
  double beats;
  std::string_view name;
};

constexpr std::array<ValueInfo, 7> kValues = {{
    {NoteValue::Whole, 4.0, "whole"},
    {NoteValue::Half, 2.0, "half"},
    {NoteValue::Quarter, 1.0, "quarter"},
    {NoteValue::Eighth, 0.5, "eighth"},
    {NoteValue::Sixteenth, 0.25, "16th"},
    {NoteValue::ThirtySecond, 0.125, "32nd"},
    {NoteValue::SixtyFourth, 0.0625, "64th"},
}};

// Half-up rounding: floor plus one when the fraction is at least one half.
double round_half_up(double x) {
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1.0 : f;
}

std::string_view trim_ascii(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

double beats(NoteValue v) { return kValues[static_cast<std::size_t>(v)].beats; }
std::string_view name(NoteValue v) { return kValues[static_cast<std::size_t>(v)].name; }

std::vector<Notated> all_symbols() {
  std::vector<Notated> out;
  out.reserve(21);
  for (const auto& info : kValues) {
    constexpr std::array<double, 3> kDotFactor = {1.0, 1.5, 1.75};
    for (std::uint8_t dots = 0; dots < 3; ++dots) out.push_back({info.beats * kDotFactor[dots], std::nullopt, info.value, dots});
  }
  std::stable_sort(out.begin(), out.end(), [](const Notated& a, const Notated& b) { return a.beats > b.beats; });
  return out;
}

const std::vector<Notated>& symbols() {
  thread_local const std::vector<Notated> table = all_symbols();
  return table;
}

std::optional<Notated> to_notated(double x) {
  for (const auto& s : symbols())
    if (std::fabs(s.beats - x) < kEps) return s;
  return std::nullopt;
}

std::optional<Notated> triplet_value(double d, double unit) {
  if (std::fabs(d - 3.0 * unit) < kEps) return to_notated(d);
  for (const auto& s : symbols()) {
    if (std::fabs(s.beats - 1.5 * d) < kEps) return Notated{d, kTriplet, s.value, s.dots};
  }
  return std::nullopt;
}

std::optional<std::vector<Notated>> decompose(std::size_t max_parts, double x) {
  std::vector<Notated> out;
  // A length that is not a finite number never fits anything.
  if (!std::isfinite(x)) return std::nullopt;
  while (x > kEps) {
    if (out.size() >= max_parts) return std::nullopt;
    const auto& table = symbols();
    const auto it = std::find_if(table.begin(), table.end(), [&](const Notated& s) { return s.beats <= x + kEps; });
    if (it == table.end()) return std::nullopt;
    out.push_back(*it);
    x -= it->beats;
  }
  return out;
}

std::vector<BarPiece> split_at_barlines(double x, double d, double bar) {
  std::vector<BarPiece> out;
  if (d <= kEps) return out;
  // A bar that is not a positive finite length cannot be cut at; the span
  // stays one piece (the loop below would never advance otherwise).
  if (!(bar > 0.0) || !std::isfinite(bar)) {
    out.push_back({x, d, false, false});
    return out;
  }
  while (true) {
    double distance = (std::floor(x / bar) + 1.0) * bar - x;
    if (std::fabs(distance) < kEps) distance = bar;
    const double length = std::isnan(d) ? distance : std::min(distance, d);
    out.push_back({x, length, !out.empty(), false});
    const double next = x + length;
    d -= length;
    // A length that is not finite gives one piece up to the barline; a
    // position so large that it no longer advances ends the cutting.
    if (!(d > kEps) || std::isinf(d) || !(next > x) || !std::isfinite(next)) break;
    x = next;
  }
  for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i].tie_next = true;
  return out;
}

double choose_grid(const std::vector<std::vector<double>>& onsets, double start, double finest) {
  const double limit = finest + 1e-9;
  double grid = start;
  if (!(grid > limit)) return grid;
  std::vector<std::vector<double>> lists;
  lists.reserve(onsets.size());
  for (const auto& list : onsets) {
    std::vector<double> finite;
    for (const double t : list)
      if (std::isfinite(t)) finite.push_back(t);
    std::sort(finite.begin(), finite.end());
    lists.push_back(std::move(finite));
  }
  while (true) {
    bool collision = false;
    for (const auto& list : lists) {
      // The onsets are ascending and snapping is monotone, so a slot taken
      // twice is always taken by the previous kept onset.
      std::optional<double> previous_slot;
      double last = -std::numeric_limits<double>::infinity();
      for (const double t : list) {
        if (t - last <= 0.05) continue;
        last = t;
        const double snapped = round_half_up(t / grid) * grid;
        if (previous_slot && *previous_slot == snapped) {
          collision = true;
          break;
        }
        previous_slot = snapped;
      }
      if (collision) break;
    }
    if (!collision) return grid;
    grid *= 0.5;
    if (!(grid > limit)) return grid;
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_meter(std::string_view text) {
  const std::string_view s = trim_ascii(text);
  const auto slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = parse_u32(trim_ascii(s.substr(0, slash)));
  const auto den = parse_u32(trim_ascii(s.substr(slash + 1)));
  if (!num || !den || *num == 0 || *den == 0) return std::nullopt;
  // A meter outside 1 to 64 beats of a whole note down to a 64th reads as one that does not parse:
  // a bar of a million beats would be laid out tick by tick.
  if (*num > kMaxMeter || *den > kMaxMeter || (*den & (*den - 1)) != 0) return std::nullopt;
  return std::pair{*num, *den};
}

double beats_per_bar(std::string_view text) {
  const auto m = parse_meter(text);
  if (!m) return 4.0;
  return static_cast<double>(m->first) * (4.0 / static_cast<double>(m->second));
}

}  // namespace notation_core::engrave::rhythm

namespace tsr::json {

using notation_core::engrave::rhythm::NoteValue;

Result<NoteValue> Codec<NoteValue>::read(const Value& v) {
  if (!v.is_string()) return type_error(v, "enum NoteValue");
  for (std::uint8_t i = 0; i < 7; ++i) {
    const auto value = static_cast<NoteValue>(i);
    if (v.as_string() == notation_core::engrave::rhythm::name(value)) return value;
  }
  return error("unknown variant `" + v.as_string() +
               "`, expected one of `whole`, `half`, `quarter`, `eighth`, `16th`, `32nd`, `64th`");
}

Value Codec<NoteValue>::write(NoteValue v) { return Value(std::string(notation_core::engrave::rhythm::name(v))); }

}  // namespace tsr::json
