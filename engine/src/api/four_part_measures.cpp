#include "api/four_part_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

#include "tessiro/numeric.hpp"

namespace harmony_core::api {

namespace {

// A note as (start, end, pitch).
struct Span {
  double start;
  double end;
  double pitch;
};

using Line = std::vector<Span>;

// Tolerance of the sounding-note test, in beats.
constexpr double kSoundingTolerance = 0.02;

Line line_of(const std::vector<Note>& notes) {
  Line line;
  line.reserve(notes.size());
  for (const Note& n : notes) line.push_back(Span{n.start, n.start + n.duration, n.pitch});
  return line;
}

Line sorted_line_of(const std::vector<Note>& notes) {
  Line line = line_of(notes);
  tsr::stable_sort_by_key_nan_last(line, [](const Span& s) { return s.start; });
  return line;
}

// The pitch of the last note of the line that sounds at t, rounded to a whole
// number (halves away from zero; NaN gives 0); nothing when none sounds.
std::optional<std::int64_t> sounding_pitch(const Line& line, double t) {
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    if (it->start <= t + kSoundingTolerance && t < it->end - kSoundingTolerance)
      return tsr::saturating_cast<std::int64_t>(std::round(it->pitch));
  }
  return std::nullopt;
}

// `sounding_pitch` of one line, asked at many times. When the starts never
// descend (NaN starts only at the end, where no time reaches them), the notes
// that have started by t are a prefix found by binary search, and the walk
// back from its end stops where no earlier note lasts past t: the running
// largest end says so. Other lines are walked whole.
class SoundingLine {
 public:
  explicit SoundingLine(const Line& line) : line_(line) {
    ordered_ = true;
    bool nan_seen = false;
    double latest_end = -std::numeric_limits<double>::infinity();
    latest_end_.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      const double start = line[i].start;
      if (std::isnan(start)) nan_seen = true;
      else if (nan_seen || (i > 0 && start < line[i - 1].start)) ordered_ = false;
      const double end = line[i].end - kSoundingTolerance;
      if (end > latest_end) latest_end = end;
      latest_end_.push_back(latest_end);
    }
  }

  std::optional<std::int64_t> at(double t) const {
    if (!ordered_) return sounding_pitch(line_, t);
    const double reach = t + kSoundingTolerance;
    auto j = static_cast<std::size_t>(
        std::partition_point(line_.begin(), line_.end(), [&](const Span& s) { return s.start <= reach; }) -
        line_.begin());
    while (j-- > 0) {
      if (!(t < latest_end_[j])) break;
      if (t < line_[j].end - kSoundingTolerance) return tsr::saturating_cast<std::int64_t>(std::round(line_[j].pitch));
    }
    return std::nullopt;
  }

 private:
  const Line& line_;
  std::vector<double> latest_end_;  // [i]: the largest end less the tolerance of notes 0..i, NaN ends left out
  bool ordered_ = false;
};

// |a - b| without overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  return a >= b ? ua - ub : ub - ua;
}

// (a - b) modulo 12, non-negative, without overflow.
std::int64_t difference_mod_12(std::int64_t a, std::int64_t b) {
  return ((a % 12 - b % 12) % 12 + 12) % 12;
}

double mean_pitch(const Line& line) {
  double sum = 0;
  for (const Span& s : line) sum += s.pitch;
  return sum / static_cast<double>(line.size());
}

}  // namespace

std::size_t wide_leaps(const std::vector<OutputHarmonyVoice>& voices) {
  std::size_t count = 0;
  for (const OutputHarmonyVoice& voice : voices) {
    const Line line = sorted_line_of(voice.notes);
    for (std::size_t i = 1; i < line.size(); ++i) {
      const Span& p = line[i - 1];
      const Span& q = line[i];
      if (q.start - p.end <= 1.0 && std::fabs(q.pitch - p.pitch) > 12.5) ++count;
    }
  }
  return count;
}

std::size_t outer_leap_perfects(const std::vector<Note>& melody, const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<Line> lines;
  lines.reserve(voices.size() + 1);
  lines.push_back(sorted_line_of(melody));
  for (const OutputHarmonyVoice& voice : voices) lines.push_back(sorted_line_of(voice.notes));

  // Outer lines among those with at least two notes: highest mean (the last
  // on ties) and lowest mean (the first on ties).
  std::size_t candidates = 0;
  std::size_t top = 0;
  std::size_t bottom = 0;
  double top_mean = 0;
  double bottom_mean = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() < 2) continue;
    const double m = mean_pitch(lines[i]);
    if (candidates == 0 || m >= top_mean) {
      top = i;
      top_mean = m;
    }
    if (candidates == 0 || m < bottom_mean) {
      bottom = i;
      bottom_mean = m;
    }
    ++candidates;
  }
  if (candidates < 2 || top == bottom) return 0;

  // Onset times of every line, merged where they lie within the tolerance.
  std::vector<double> starts;
  for (const Line& line : lines)
    for (const Span& s : line) starts.push_back(s.start);
  tsr::stable_sort_by_key_nan_last(starts, [](double d) { return d; });
  std::vector<double> times;
  for (const double t : starts) {
    if (!times.empty() && t - times.back() <= kSoundingTolerance) continue;
    times.push_back(t);
  }
  if (times.size() < 2) return 0;

  std::vector<std::optional<std::int64_t>> upper;
  std::vector<std::optional<std::int64_t>> lower;
  upper.reserve(times.size());
  lower.reserve(times.size());
  const SoundingLine top_line(lines[top]);
  const SoundingLine bottom_line(lines[bottom]);
  for (const double t : times) {
    upper.push_back(top_line.at(t));
    lower.push_back(bottom_line.at(t));
  }

  std::size_t count = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (!upper[i - 1] || !upper[i] || !lower[i - 1] || !lower[i]) continue;
    const std::int64_t a0 = *upper[i - 1];
    const std::int64_t a1 = *upper[i];
    const std::int64_t b0 = *lower[i - 1];
    const std::int64_t b1 = *lower[i];
    if (a1 == a0 || b1 == b0) continue;
    if ((a1 > a0) != (b1 > b0)) continue;
    const std::int64_t interval = difference_mod_12(a1, b1);
    if (interval != 0 && interval != 7) continue;
    if (distance(a1, a0) >= 3) ++count;
  }
  return count;
}

FpLines fp_lines(const std::vector<Note>& melody, const std::vector<OutputHarmonyVoice>& voices) {
  FpLines out;
  std::vector<double> onsets;
  onsets.reserve(melody.size());
  bool has_end = false;
  double last_end = 0;
  for (const Note& n : melody) {
    onsets.push_back(n.start);
    const double e = n.start + n.duration;
    if (std::isnan(e)) continue;
    last_end = has_end ? std::max(last_end, e) : e;
    has_end = true;
  }
  const double end = (has_end ? last_end : 0.0) + 1e-9;

  const Line melody_line = line_of(melody);
  std::vector<Line> harmony;
  harmony.reserve(voices.size());
  for (const OutputHarmonyVoice& voice : voices) harmony.push_back(line_of(voice.notes));

  // sounding[v][k]: voice v's sounding pitch at onset k.
  std::vector<std::vector<std::optional<std::int64_t>>> sounding(harmony.size());
  for (std::size_t v = 0; v < harmony.size(); ++v) {
    sounding[v].reserve(onsets.size());
    const SoundingLine line(harmony[v]);
    for (const double t : onsets) sounding[v].push_back(line.at(t));
  }

  // 1. Per onset: silent voices, unisons, wide spacing of the upper parts.
  const SoundingLine melody_sounding(melody_line);
  for (std::size_t k = 0; k < onsets.size(); ++k) {
    std::vector<std::int64_t> pitches;
    for (const auto& voice : sounding) {
      if (voice[k]) pitches.push_back(*voice[k]);
      else ++out.silent_voices;
    }
    std::sort(pitches.begin(), pitches.end());
    if (std::adjacent_find(pitches.begin(), pitches.end()) != pitches.end()) ++out.unison_onsets;

    if (const auto m = melody_sounding.at(onsets[k])) pitches.push_back(*m);
    std::sort(pitches.begin(), pitches.end(), std::greater<>());
    // Adjacent pairs from the top down; the lowest pair is not looked at.
    for (std::size_t i = 0; i + 2 < pitches.size(); ++i) {
      if (distance(pitches[i], pitches[i + 1]) >= 13) {
        ++out.wide_spacing_onsets;
        break;
      }
    }
  }

  // 2. Static voices. The windows are [w - 1e-9, w + 32 - 1e-9) for
  // w = 0, 4, 8, ...; w = 0 is always examined and a later one only while
  // w + 32 does not exceed the end. Only windows that hold an onset can
  // count, so just those are visited (at most ten per onset), which keeps a
  // far-away end or onset from walking through empty windows.
  std::vector<std::size_t> by_time;  // indices of the finite onsets, by time
  for (std::size_t k = 0; k < onsets.size(); ++k)
    if (std::isfinite(onsets[k])) by_time.push_back(k);
  std::stable_sort(by_time.begin(), by_time.end(),
                   [&](std::size_t a, std::size_t b) { return onsets[a] < onsets[b]; });

  std::set<double> windows;
  for (const std::size_t k : by_time) {
    const double base = std::floor(onsets[k] / 4.0);
    for (int j = -8; j <= 1; ++j) {
      const double index = base + static_cast<double>(j);
      if (index < 0) continue;
      const double w = 4.0 * index;
      if (index == 0 || w + 32.0 <= end) windows.insert(w);
    }
  }

  std::vector<bool> is_static(harmony.size(), false);
  for (const double w : windows) {
    const double lo = w - 1e-9;
    const double hi = w + 32.0 - 1e-9;
    const auto first = std::partition_point(by_time.begin(), by_time.end(),
                                            [&](std::size_t k) { return onsets[k] < lo; });
    const auto last = std::partition_point(first, by_time.end(), [&](std::size_t k) { return onsets[k] < hi; });
    if (std::distance(first, last) < 4) continue;
    for (std::size_t v = 0; v < harmony.size(); ++v) {
      if (is_static[v]) continue;
      std::set<std::int64_t> distinct;
      for (auto it = first; it != last && distinct.size() < 3; ++it)
        if (const auto& p = sounding[v][*it]) distinct.insert(*p);
      if (distinct.size() < 3) is_static[v] = true;
    }
  }
  out.static_lines = static_cast<std::size_t>(std::count(is_static.begin(), is_static.end(), true));

  // 3. High notes of the lowest voice when it lies below the melody.
  if (!harmony.empty()) {
    const auto mean_or_highest = [](const Line& line) {
      return line.empty() ? std::numeric_limits<double>::infinity() : mean_pitch(line);
    };
    std::size_t lowest = 0;
    double lowest_mean = mean_or_highest(harmony[0]);
    for (std::size_t v = 1; v < harmony.size(); ++v) {
      const double m = mean_or_highest(harmony[v]);
      if (m < lowest_mean) {
        lowest = v;
        lowest_mean = m;
      }
    }
    const double melody_mean = melody_line.empty() ? std::numeric_limits<double>::max() : mean_pitch(melody_line);
    if (!harmony[lowest].empty() && melody_mean > lowest_mean) {
      for (const Span& s : harmony[lowest])
        if (s.pitch > 62.5) ++out.high_bass_notes;
    }
  }
  return out;
}

namespace detail {

std::vector<std::optional<std::int64_t>> walked_sounding_pitches(const std::vector<Note>& notes,
                                                                 const std::vector<double>& times, bool sorted) {
  const Line line = sorted ? sorted_line_of(notes) : line_of(notes);
  std::vector<std::optional<std::int64_t>> out;
  for (const double t : times) out.push_back(sounding_pitch(line, t));
  return out;
}

std::vector<std::optional<std::int64_t>> indexed_sounding_pitches(const std::vector<Note>& notes,
                                                                  const std::vector<double>& times, bool sorted) {
  const Line line = sorted ? sorted_line_of(notes) : line_of(notes);
  const SoundingLine index(line);
  std::vector<std::optional<std::int64_t>> out;
  for (const double t : times) out.push_back(index.at(t));
  return out;
}

}  // namespace detail

}  // namespace harmony_core::api
