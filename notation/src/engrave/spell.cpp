#include "engrave/spell.hpp"

#include <array>
#include <cmath>

#include "engrave/mod.hpp"
#include "tessiro/numeric.hpp"

namespace tsr::json {

using notation_core::pitch::Mode;

Result<Mode> Codec<Mode>::read(const Value& v) {
  if (!v.is_string()) return type_error(v, v.is_object() ? "variant identifier" : "enum Mode");
  if (v.as_string() == "major") return Mode::Major;
  if (v.as_string() == "minor") return Mode::Minor;
  static constexpr std::array<std::string_view, 2> kModes = {"major", "minor"};
  return error(unknown_variant(v.as_string(), kModes));
}

Value Codec<Mode>::write(Mode m) { return Value(std::string(m == Mode::Minor ? "minor" : "major")); }

}  // namespace tsr::json

namespace notation_core::engrave::spell {

namespace {

constexpr double kTimeTolerance = 0.000001;

std::int64_t rounded(double pitch) {
  if (!std::isfinite(pitch)) return 0;
  double whole = std::floor(pitch);
  if (pitch - whole >= 0.5) whole += 1.0;
  return tsr::saturating_cast<std::int32_t>(whole);
}

}  // namespace

Spelled spell_head(const Key& key, const std::vector<Harmony>& chords, double pitch, double t,
                   const std::optional<Source>& source, std::int8_t mark, const std::vector<SourceNote>& notes) {
  const Harmony* active = nullptr;
  for (const auto& chord : chords) {
    if (chord.start - kTimeTolerance <= t && t < chord.end - kTimeTolerance) {
      active = &chord;
      break;
    }
  }
  const Spelled s = spell_in_harmony(key, active ? std::optional<Harmony>(*active) : std::nullopt, pitch);
  if (active) {
    const std::int64_t m = rounded(pitch);
    for (const std::int32_t tone : active->tones) {
      if ((static_cast<std::int64_t>(tone) - m) % 12 == 0) return respell(s, mark, pitch);
    }
  }
  if (source && mark == 0) {
    const SourceNote* previous = nullptr;
    const SourceNote* next = nullptr;
    for (const auto& n : notes) {
      if (n.source_voice != source->first || n.source_index == source->second) continue;
      if (n.onset < t - kTimeTolerance && (!previous || n.onset >= previous->onset)) previous = &n;
      if (n.onset > t + kTimeTolerance && (!next || n.onset < next->onset)) next = &n;
    }
    const std::int8_t d = passing_direction(previous != nullptr, next != nullptr, key, previous ? previous->pitch : 0.0,
                                            pitch, next ? next->pitch : 0.0);
    return d != 0 ? respell(s, d, pitch) : s;
  }
  return respell(s, mark, pitch);
}

}  // namespace notation_core::engrave::spell
