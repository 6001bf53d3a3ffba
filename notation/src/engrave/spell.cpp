/*
 * Converts the mode to and from its JSON text and picks the spelling of a single notehead. The
 * chord list is indexed once at construction, so that spell_head can ask for the chord sounding at
 * the head's time. That chord shapes a first spelling, which is then turned by the head's mark or,
 * for an unmarked head outside the chord, by the step between its neighbours.
 */
#include "engrave/spell.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engrave/part_notes.hpp"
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

// Rounds half up: 60.5 gives 61 and -0.5 gives 0. A pitch that is not finite gives 0.
std::int64_t rounded(double pitch) {
  if (!std::isfinite(pitch)) return 0;
  double whole = std::floor(pitch);
  if (pitch - whole >= 0.5) whole += 1.0;
  return tsr::saturating_cast<std::int32_t>(whole);
}

}  // namespace

ChordTimeline::ChordTimeline(std::vector<Harmony> chords) : chords_(std::move(chords)) {
  // A NaN start would break the ordering that the sort and the bisection in at() need, so at()
  // never finds such a chord.
  for (std::size_t i = 0; i < chords_.size(); ++i)
    if (!std::isnan(chords_[i].start - kTimeTolerance)) by_start_.push_back(i);
  std::stable_sort(by_start_.begin(), by_start_.end(), [&](std::size_t a, std::size_t b) {
    return chords_[a].start - kTimeTolerance < chords_[b].start - kTimeTolerance;
  });
  std::vector<double> ends;
  for (const std::size_t i : by_start_) {
    starts_.push_back(chords_[i].start - kTimeTolerance);
    ends.push_back(chords_[i].end - kTimeTolerance);
  }
  ends_ = MaxTree(ends);
}

const Harmony* ChordTimeline::at(double t) const {
  const auto begun = std::partition_point(starts_.begin(), starts_.end(), [&](double s) { return s <= t; });
  // Where chords overlap, the smallest list index wins, not the latest start.
  std::size_t first = chords_.size();
  ends_.each_above(static_cast<std::size_t>(begun - starts_.begin()), t,
                   [&](std::size_t k) { first = std::min(first, by_start_[k]); });
  return first < chords_.size() ? &chords_[first] : nullptr;
}

Spelled spell_head(const Key& key, const ChordTimeline& chords, double pitch, double t,
                   const std::optional<Source>& source, std::int8_t mark, const PartNotes& notes) {
  const Harmony* active = chords.at(t);
  const Spelled s = spell_in_harmony(key, active ? std::optional<Harmony>(*active) : std::nullopt, pitch);
  if (active) {
    const std::int64_t m = rounded(pitch);
    for (const std::int32_t tone : active->tones) {
      // Only a zero remainder counts, so negative differences work: tone 64 against pitch 76 gives
      // -12, the same pitch class. Chord tones return before the neighbours are consulted.
      if ((static_cast<std::int64_t>(tone) - m) % 12 == 0) return respell(s, mark, pitch);
    }
  }
  if (source && mark == 0) {
    const auto [previous, next] = notes.neighbours(source->first, source->second, t);
    const std::int8_t d = passing_direction(previous != nullptr, next != nullptr, key, previous ? previous->pitch : 0.0,
                                            pitch, next ? next->pitch : 0.0);
    return d != 0 ? respell(s, d, pitch) : s;
  }
  return respell(s, mark, pitch);
}

}  // namespace notation_core::engrave::spell
