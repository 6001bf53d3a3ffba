#include "adapter/output_adapter_crowding_relief.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_crowding_relief {

namespace {

using pitch_arithmetic::pitch_class;

bool held_by_other(const std::vector<OutputHarmonyVoice>& voices, std::size_t self, std::size_t i, double g) {
  for (std::size_t k = 0; k < voices.size(); ++k)
    if (k != self && voices[k].notes[i].pitch == g) return true;
  return false;
}

// First free octave of p above it, up to the ceiling.
std::optional<double> octave_lift(const std::vector<OutputHarmonyVoice>& voices, std::size_t j, std::size_t i,
                                  double p, double ceiling) {
  for (double g = p + 12; std::isfinite(g) && g <= ceiling; g += 12)
    if (!held_by_other(voices, j, i, g)) return g;
  return std::nullopt;
}

// Lowest free chord tone at least a fourth above the melody, up to the ceiling.
std::optional<double> chord_tone_lift(const std::vector<OutputHarmonyVoice>& voices, std::size_t j, std::size_t i,
                                      double m, std::span<const double> chord, double ceiling) {
  std::optional<double> best;
  const double base = m + 5;
  if (!std::isfinite(base)) return best;
  for (const double raw : chord) {
    if (!std::isfinite(raw)) continue;
    const double pc = pitch_class(raw);
    double g = pc + 12 * std::ceil((base - pc) / 12);
    while (g < base) g += 12;
    while (g < 0) g += 12;
    for (; g <= ceiling; g += 12) {
      if (held_by_other(voices, j, i, g)) continue;
      if (!best || g < *best) best = g;
      break;
    }
  }
  return best;
}

}  // namespace

std::vector<LineOrderRecord> run_crowding_relief_pass(std::vector<OutputHarmonyVoice>& voices,
                                                      const CrowdingReliefArgs& args) {
  std::vector<std::vector<double>> snapshot;
  for (const auto& v : voices) {
    std::vector<double> pitches;
    for (const auto& note : v.notes) pitches.push_back(note.pitch);
    snapshot.push_back(std::move(pitches));
  }
  const double ceiling = std::min(args.ceiling, 127.0);
  if (args.enabled && !args.melodyNotes.empty() && !voices.empty()) {
    // Lifts harmony notes one to four semitones above the melody clear of it.
    std::size_t n = std::min(args.melodyNotes.size(), args.chordPitchClasses.size());
    for (const auto& v : voices) n = std::min(n, v.notes.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto& chord = args.chordPitchClasses[i];
      if (chord.empty()) continue;
      const double m = args.melodyNotes[i].pitch;
      if (!(m >= 0 && m <= 127)) continue;  // pitch walks stay in 0..127
      if (args.loneCompanionSkip) {
        std::size_t above = 0;
        for (const auto& v : voices)
          if (v.notes[i].pitch > m) ++above;
        if (voices.size() == 1 || above < 2) continue;
      }
      for (std::size_t j = 0; j < voices.size(); ++j) {
        const double p = voices[j].notes[i].pitch;
        const double d = p - m;
        if (!(d > 0 && d <= 4)) continue;
        const double pc = pitch_class(p);
        bool shared = false;
        for (std::size_t k = 0; k < voices.size(); ++k)
          if (k != j && pitch_class(voices[k].notes[i].pitch) == pc) shared = true;
        const bool chord_tone = pc == pitch_class(m) || !args.keepUniquePitchClass || shared;
        const auto lifted =
            chord_tone ? chord_tone_lift(voices, j, i, m, chord, ceiling) : octave_lift(voices, j, i, p, ceiling);
        if (lifted) voices[j].notes[i].pitch = *lifted;
      }
    }
  }

  std::vector<LineOrderRecord> records;
  std::size_t positions = voices.empty() ? 0 : voices.front().notes.size();
  for (const auto& v : voices) positions = std::min(positions, v.notes.size());
  for (std::size_t i = 0; i < positions; ++i) {
    bool changed = false;
    for (std::size_t j = 0; j < voices.size(); ++j) {
      const double now = voices[j].notes[i].pitch;
      const double was = snapshot[j][i];
      if (!(now == was || (std::isnan(now) && std::isnan(was)))) changed = true;
    }
    if (!changed) continue;
    LineOrderRecord record;
    record.time = voices.front().notes[i].start;
    for (std::size_t j = 0; j < voices.size(); ++j) record.order.push_back(j);
    tsr::stable_sort_by_key_nan_last(record.order, [&](std::size_t j) { return snapshot[j][i]; });
    records.push_back(std::move(record));
  }
  return records;
}

void restore_line_order(std::vector<OutputHarmonyVoice>& voices, const std::vector<LineOrderRecord>& records) {
  // Each voice's notes by start, then place (NaN starts equal nothing): the
  // notes starting exactly at a time are one run of it. Only pitches change
  // below.
  std::vector<std::vector<std::pair<double, std::size_t>>> by_start;
  if (!records.empty()) {
    for (const auto& v : voices) {
      auto& starts = by_start.emplace_back();
      for (std::size_t n = 0; n < v.notes.size(); ++n)
        if (!std::isnan(v.notes[n].start)) starts.emplace_back(v.notes[n].start, n);
      std::sort(starts.begin(), starts.end());
    }
  }
  for (const auto& record : records) {
    // Hands a recorded position's pitches back to the voices in their old line order.
    if (record.order.size() != voices.size()) continue;
    std::vector<std::size_t> at;
    bool single = true;
    for (const auto& starts : by_start) {
      // The one note starting at the time, or 0 when none or several do.
      const auto [from, to] = std::equal_range(
          starts.begin(), starts.end(), std::pair<double, std::size_t>{record.time, 0},
          [](const auto& a, const auto& b) { return a.first < b.first; });
      const std::size_t count = std::isnan(record.time) ? 0 : static_cast<std::size_t>(to - from);
      if (count != 1) single = false;
      at.push_back(count == 0 ? 0 : (to - 1)->second);
    }
    if (!single) continue;
    bool valid = true;
    for (const std::size_t j : record.order)
      if (j >= voices.size()) valid = false;
    if (!valid) continue;
    std::vector<double> pitches;
    for (std::size_t j = 0; j < voices.size(); ++j) pitches.push_back(voices[j].notes[at[j]].pitch);
    tsr::stable_sort_by_key_nan_last(pitches, [](double p) { return p; });
    for (std::size_t k = 0; k < record.order.size(); ++k) {
      const std::size_t j = record.order[k];
      voices[j].notes[at[j]].pitch = pitches[k];
    }
  }
}

std::vector<NotePitch> pitches_starting_at(const std::vector<OutputHarmonyVoice>& voices,
                                           std::span<const double> times) {
  constexpr double kTolerance = 1e-6;
  std::vector<NotePitch> found;
  if (times.empty()) return found;
  // The times in order (a NaN time is near nothing): |start - t| grows as t
  // moves away from the start on either side, so the times next to it on
  // each side are the nearest there.
  std::vector<double> sorted;
  for (const double t : times)
    if (!std::isnan(t)) sorted.push_back(t);
  std::sort(sorted.begin(), sorted.end());
  const auto near_one = [&](double start) {
    const auto near = [&](double t) { return std::fabs(start - t) <= kTolerance; };
    if (std::isnan(start)) return false;
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), start);
    return (at != sorted.end() && near(*at)) || (at != sorted.begin() && near(*(at - 1)));
  };
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    for (std::size_t n = 0; n < notes.size(); ++n)
      if (near_one(notes[n].start)) found.push_back(NotePitch{v, n, notes[n].pitch});
  }
  return found;
}

}  // namespace harmony_core::engine::output_adapter_crowding_relief
