/*
 * Answers which note of a part belongs to a time or tune onset, and how strong a time is within
 * its bar. The plain scans run once per part and onset while the index is built; later lookups
 * read the stored note positions if the onset and note counts match, and scan again if not. Only
 * counts are compared, so the index must be rebuilt when starts or durations change. The metric
 * queries parse the meter text on each call and have defaults for text they can't read.
 */
#include "song/onsets.hpp"

#include <cmath>
#include <limits>

#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

namespace {

bool sounds(const StageNote& note, double t) {
  // Shifting the probe instead of widening both ends makes adjoining notes hand over cleanly. With
  // one note ending and the next starting at 1.0, a time of 1.0 - 5e-10 probes just past 1.0 and
  // finds only the later note.
  const double probe = t + kSoundingTolerance;
  return note.start <= probe && probe < note.start + note.duration;
}

// An unsigned 32-bit decimal number, an optional leading "+", surrounded by
// white space.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is dropped, so a bare "+" is rejected too.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `value` within 32 bits before the next multiplication, so
    // the 64-bit sum can't wrap however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

struct Meter {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

std::optional<Meter> read_meter(std::optional<std::string_view> meter) {
  if (!meter) return std::nullopt;
  const std::size_t slash = meter->find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto n = read_u32(meter->substr(0, slash));
  // A second slash stays in this half and fails as a non-digit, so "3/4/4" is unreadable. Zeros do
  // get through; callers test for them.
  const auto d = read_u32(meter->substr(slash + 1));
  if (!n || !d) return std::nullopt;
  return Meter{*n, *d};
}

// The tolerance applies to the quotient, not to time: with a unit of 4, a time may be off by just
// under 4e-6. A NaN quotient compares false and is off the grid.
bool on_grid(double t, double unit) { return std::fabs(t / unit - model::round_half_away(t / unit)) < kMetricTolerance; }

[[noreturn]] void out_of_range() { tsr::panic("sounding_at: a part or onset outside the song"); }

}  // namespace

std::optional<std::size_t> sounding_note_index(std::span<const StageNote> part, double t) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < part.size(); ++k) {
    // The strict comparison leaves the earlier index in place when two sounding notes start
    // together.
    if (sounds(part[k], t) && (!found || part[k].start > part[*found].start)) found = k;
  }
  return found;
}

std::optional<std::size_t> starting_note_index(std::span<const StageNote> part, double t) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (std::fabs(part[k].start - t) < kStartingTolerance && (!found || part[k].start < part[*found].start)) found = k;
  }
  return found;
}

OnsetIndex OnsetIndex::build(std::span<const TuneNote> tune, std::span<const Part> parts) {
  OnsetIndex index;
  index.onset_count = tune.size();
  index.part_lengths.reserve(parts.size());
  index.sounding.resize(parts.size());
  index.starting.resize(parts.size());
  index.struck.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    index.part_lengths.push_back(part.size());
    index.sounding[p].reserve(tune.size());
    index.starting[p].reserve(tune.size());
    index.struck[p].resize(tune.size());
    // Stored per part so that paired_note_index needn't compare all the starts again.
    index.aligned.push_back(index_aligned(tune, part));
    for (std::size_t i = 0; i < tune.size(); ++i) {
      const double t = tune[i].start;
      index.sounding[p].push_back(sounding_note_index(part, t));
      index.starting[p].push_back(starting_note_index(part, t));
      for (std::size_t k = 0; k < part.size(); ++k) {
        if (std::fabs(part[k].start - t) < kStruckTolerance) index.struck[p][i].push_back(k);
      }
    }
  }
  return index;
}

const std::vector<std::vector<std::vector<std::size_t>>>* OnsetIndex::struck_table(std::size_t onsets,
                                                                                   std::span<const Part> parts) const {
  return valid_for(onsets, parts) ? &struck : nullptr;
}

const std::vector<std::vector<std::optional<std::size_t>>>* OnsetIndex::starting_table(
    std::size_t onsets, std::span<const Part> parts) const {
  return valid_for(onsets, parts) ? &starting : nullptr;
}

namespace detail {

std::optional<std::size_t> sounding_index_scanned(const SongView& view, std::span<const Part> parts, std::size_t part,
                                                  std::size_t onset) {
  if (part >= parts.size() || onset >= view.tune.size()) out_of_range();
  return sounding_note_index(parts[part], view.tune[onset].start);
}

const StageNote* sounding_scanned(const SongView& view, std::span<const Part> parts, std::size_t part,
                                  std::size_t onset) {
  const std::optional<std::size_t> k = sounding_index_scanned(view, parts, part, onset);
  return k ? &parts[part][*k] : nullptr;
}

}  // namespace detail

bool index_aligned(std::span<const TuneNote> tune, std::span<const StageNote> part) {
  if (part.size() != tune.size()) return false;
  const auto off = [&](std::size_t i) -> unsigned {
    return std::fabs(part[i].start - tune[i].start) < kStartingTolerance ? 0u : 1u;
  };
  // Four notes per branch: the checks are asked of every part per refusal test.
  std::size_t i = 0;
  // The bitwise `|` evaluates all four checks without short-circuiting, which leaves one branch
  // per group; the loop after it takes the last zero to three notes.
  for (; i + 4 <= tune.size(); i += 4) {
    if ((off(i) | off(i + 1) | off(i + 2) | off(i + 3)) != 0) return false;
  }
  for (; i < tune.size(); ++i) {
    if (off(i) != 0) return false;
  }
  return true;
}

std::optional<std::size_t> paired_note_index(const SongView& view, std::span<const Part> parts, std::size_t part,
                                             std::size_t onset) {
  if (part >= parts.size() || onset >= view.tune.size()) out_of_range();
  if (view.onsets != nullptr && view.onsets->valid_for_part(view.tune.size(), parts, part))
    return view.onsets->aligned[part] ? std::optional<std::size_t>(onset) : view.onsets->sounding[part][onset];
  if (index_aligned(view.tune, parts[part])) return onset;
  return sounding_note_index(parts[part], view.tune[onset].start);
}

double beat_length(std::optional<std::string_view> meter) {
  const std::optional<Meter> m = read_meter(meter);
  if (!m || m->denominator == 0) return 1.0;
  const double d = static_cast<double>(m->denominator);
  // 6/8 gives 3 * (4 / 8) = 1.5. The lower bound on the numerator keeps 3/8 out, whose beat stays
  // 0.5.
  if (m->denominator == 8 && m->numerator >= 4 && m->numerator % 3 == 0) return 3.0 * (4.0 / d);
  return 4.0 / d;
}

std::uint8_t metric_weight(std::optional<std::string_view> meter, double t) {
  const std::optional<Meter> m = read_meter(meter);
  double bar = 4.0;
  if (m && m->numerator != 0 && m->denominator != 0)
    bar = static_cast<double>(m->numerator) * 4.0 / static_cast<double>(m->denominator);
  // The strongest position is tested first, because a bar line also lies on the beat grid.
  if (on_grid(t, bar)) return 3;
  const double beat = beat_length(meter);
  const double beats = model::round_half_away(bar / beat);
  std::uint32_t n = 0;
  // Converting a double beyond the 32-bit range would be undefined, so large counts are capped and
  // non-positive ones stay 0.
  if (beats >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    n = std::numeric_limits<std::uint32_t>::max();
  else if (beats > 0)
    n = static_cast<std::uint32_t>(beats);
  // In 6/8 the bar is 3 and the beat 1.5, so `n` is 2 and time 1.5 weighs 2. In 3/4 `n` is 3, so
  // there is no half bar and time 1.5 weighs 0.
  if (n >= 2 && n % 2 == 0 && on_grid(t, bar / 2.0)) return 2;
  if (on_grid(t, beat)) return 1;
  return 0;
}

std::uint16_t scale_mask(std::span<const double> scale, bool minor, double tonic) {
  if (scale.empty()) return 0;
  std::uint16_t mask = 0;
  for (const double p : scale) mask = static_cast<std::uint16_t>(mask | (1u << model::pc(p)));
  if (minor) {
    const model::PitchClass k = model::pc(tonic);
    // Added to whatever the scale holds: for tonic 9 these are bits 6 and 8.
    mask = static_cast<std::uint16_t>(mask | (1u << ((k + 9) % 12)) | (1u << ((k + 11) % 12)));
  }
  return mask;
}

}  // namespace harmony_core::engine::voice_leading_stage::context
