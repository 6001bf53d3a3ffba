/*
 * Moves harmony notes that start with the last melody note onto the tonic triad when at least one
 * of them lies outside it. The pass first checks scale, melody and cell, then collects what each
 * voice sounds at that moment. A single voice, or any voices in cell 1, are corrected one after
 * another, each seeing the moves made before it. Two or more voices in cell 0 are chosen together
 * by trying every combination of candidates and ranking those that are not refused. Pitches are
 * written straight into the caller's voices, and notes held over from earlier are never moved.
 */
#include "families/intervals/output_adapter_interval_ending_home.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "request/defaults.hpp"

namespace harmony_core::engine::output_adapter_interval_ending_home {

using output_adapter_types::OutputHarmonyVoice;

int cell_for(std::string_view preset, std::optional<std::string_view> placement) {
  if (!placement) return 2;
  if (preset == "simple-harmony-3rds" && *placement == "below") return 0;
  if (preset == "simple-harmony-6ths" && *placement == "above") return 1;
  return 2;
}

bool interval_ending_home_enabled() { return !defaults::switches::no_interval_ending_home(); }

namespace {

constexpr double kEps = 1e-6;

// Rounded half away from zero; NaN reads as 0, the ends of the range saturate.
std::int64_t round_int(double x) {
  // Converting NaN or an out-of-range double to an integer is undefined behaviour, so these cases
  // are settled before the cast. The upper test includes equality because the limit, 2 to the
  // power of 63, is one more than the largest 64-bit value.
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t pc_of(double x) {
  // The remainder keeps the sign of its left operand, so -1 gives -1 and needs 12 added to become
  // 11.
  const std::int64_t r = round_int(x) % 12;
  return r < 0 ? r + 12 : r;
}

// Refers to a note by indices into the voices; `together` marks a note that starts with the last
// melody note and may therefore be moved.
struct Sounding {
  std::size_t voice = 0;
  std::size_t note = 0;
  bool together = false;
};

// The last note of `voice` sounding at t.
std::optional<std::size_t> sounding_at(const OutputHarmonyVoice& voice, double t) {
  for (std::size_t k = voice.notes.size(); k-- > 0;) {
    const auto& n = voice.notes[k];
    // A note counts from its start up to, but not including, its end, with the tolerance shifting
    // both limits slightly earlier. A note from 4 with duration 1 sounds at 4 but no longer at 5.
    if (n.start <= t + kEps && t + kEps < n.start + n.duration) return k;
  }
  return std::nullopt;
}

// Rank of one combination, smaller being better. The fields are compared in this order, so less
// motion never makes up for a worse bass or a missing third.
struct Key {
  int bass = 3;
  int missing13 = 0;
  int missing135 = 0;
  std::int64_t motion = 0;
  std::vector<std::int64_t> pitches;
};

// Element by element; the pitch lists compare lexicographically.
bool ending_home_combination_less(const Key& a, const Key& b) {
  if (a.bass != b.bass) return a.bass < b.bass;
  if (a.missing13 != b.missing13) return a.missing13 < b.missing13;
  if (a.missing135 != b.missing135) return a.missing135 < b.missing135;
  if (a.motion != b.motion) return a.motion < b.motion;
  return std::lexicographical_compare(a.pitches.begin(), a.pitches.end(), b.pitches.begin(), b.pitches.end());
}

}  // namespace

// Moves the final harmony notes onto tones of the tonic triad.
IntervalEndingHomeReport run_interval_ending_home_pass(std::vector<OutputHarmonyVoice>& voices,
                                                       const std::vector<types::Note>& melody,
                                                       const std::vector<std::int64_t>& scale_pitch_classes,
                                                       double floor, double ceiling, std::int64_t tonic_pc, int cell) {
  IntervalEndingHomeReport report;
  if (melody.empty() || scale_pitch_classes.empty() || (cell != 0 && cell != 1)) return report;
  std::vector<std::int64_t> degrees = scale_pitch_classes;
  std::sort(degrees.begin(), degrees.end());
  degrees.erase(std::unique(degrees.begin(), degrees.end()), degrees.end());
  if (degrees.size() != 7 || degrees[0] != tonic_pc) return report;
  // Entries 0, 2 and 4 are root, third and fifth because the sorted list was checked to start on
  // the tonic: 0 2 4 5 7 9 11 gives 0, 4 and 7.
  const std::int64_t home[] = {degrees[0], degrees[2], degrees[4]};
  const auto is_home = [&](std::int64_t q) { return q == home[0] || q == home[1] || q == home[2]; };
  const double big_m = melody.back().pitch;
  const double t_last = melody.back().start;
  const std::int64_t m_pc = pc_of(big_m);
  if (!is_home(m_pc)) return report;

  std::vector<Sounding> sounding;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    if (const auto k = sounding_at(voices[v], t_last))
      sounding.push_back({v, *k, std::fabs(voices[v].notes[*k].start - t_last) < kEps});
  }
  // Returns a reference into `voices`, so assigning through it changes the output and later reads
  // see the new pitch.
  const auto pitch_of = [&](const Sounding& s) -> double& { return voices[s.voice].notes[s.note].pitch; };
  std::vector<Sounding> targets;
  for (const auto& s : sounding)
    if (s.together && !is_home(pc_of(pitch_of(s)))) targets.push_back(s);
  // `ran` stays false when every movable note is already at home; once set, it stays true even if
  // no better pitch is found.
  if (targets.empty()) return report;
  report.ran = true;
  const std::optional<double> t_prev =
      melody.size() >= 2 ? std::optional<double>(melody[melody.size() - 2].start) : std::nullopt;

  if (!(voices.size() >= 2 && cell == 0)) {
    for (const auto& target : targets) {
      const double p0 = pitch_of(target);
      std::vector<double> others;
      for (const auto& s : sounding)
        if (s.voice != target.voice) others.push_back(pitch_of(s));
      std::vector<double> cands;
      const std::int64_t r = round_int(p0);
      for (std::int64_t a = r - 12; a <= r + 12; ++a) {
        const double x = static_cast<double>(a);
        if (!is_home(pc_of(x))) continue;
        // Cell 0 stays strictly below the melody and cell 1 strictly above it.
        if (cell == 0 ? !(x < big_m - kEps) : !(x > big_m + kEps)) continue;
        if (!(floor <= x && x <= ceiling) || !(std::fabs(x - p0) <= 12.000001) || !(std::fabs(x - big_m) > kEps))
          continue;
        bool ok = true;
        for (const double f : others)
          if (!(std::fabs(x - f) > kEps) || ((f < p0) != (f < x))) ok = false;
        if (ok) cands.push_back(x);
      }
      // Nearest first, and the lower pitch on a tie: from 62, both 60 and 64 are 2 away and 60
      // comes first.
      std::stable_sort(cands.begin(), cands.end(), [&](double a, double b) {
        const double da = std::fabs(a - p0);
        const double db = std::fabs(b - p0);
        if (da != db) return da < db;
        return a < b;
      });
      const auto shares_class = [&](double x) {
        for (const double f : others)
          if (pc_of(f) == pc_of(x)) return true;
        return false;
      };
      std::optional<double> pick;
      // The wishes are dropped step by step: first the interval to the melody, then a class
      // different from the melody's. Sharing a class with another voice is never accepted. With
      // melody 60 in C major and one voice at 57 in cell 0, the candidates are 55, 52 and 48; 55
      // is nearest, but 52 lies 8 below the melody and is picked.
      for (const double x : cands) {
        const std::int64_t d = round_int(std::fabs(x - big_m));
        const bool interval_ok = cell == 0 ? (d == 8 || d == 9) : (d == 3 || d == 4);
        if (interval_ok && !shares_class(x) && pc_of(x) != m_pc) {
          pick = x;
          break;
        }
      }
      if (!pick) {
        for (const double x : cands)
          if (!shares_class(x) && pc_of(x) != m_pc) {
            pick = x;
            break;
          }
      }
      if (!pick) {
        for (const double x : cands)
          if (!shares_class(x)) {
            pick = x;
            break;
          }
      }
      if (pick) {
        pitch_of(target) = *pick;
        ++report.changed;
      } else {
        ++report.unchanged;
      }
    }
    return report;
  }

  // Joint search over the finals of two or more thirds lines.
  std::vector<Sounding> finals;
  std::vector<Sounding> held;
  // Finals already at home join the search too and may move; held notes only constrain it.
  for (const auto& s : sounding) (s.together ? finals : held).push_back(s);
  std::vector<std::optional<double>> at_prev(voices.size());
  if (t_prev) {
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (const auto k = sounding_at(voices[v], *t_prev)) at_prev[v] = voices[v].notes[*k].pitch;
  }
  std::vector<double> previous;
  std::vector<std::vector<double>> cands;
  for (const auto& f : finals) {
    // Candidates are centred on the pitch the voice had at the previous melody note, not on its
    // present final, so the search measures real motion. A voice silent then, or a melody of one
    // note, falls back to the present pitch.
    const double prev = at_prev[f.voice].value_or(pitch_of(f));
    previous.push_back(prev);
    std::vector<double> list;
    const std::int64_t r = round_int(prev);
    for (std::int64_t a = r - 12; a <= r + 12; ++a) {
      const double x = static_cast<double>(a);
      if (is_home(pc_of(x)) && x < big_m - kEps && floor <= x && x <= ceiling) list.push_back(x);
    }
    // One voice without candidates ends the whole search before anything is written.
    if (list.empty()) {
      report.unchanged = targets.size();
      return report;
    }
    cands.push_back(std::move(list));
  }
  const std::int64_t leading = (tonic_pc + 11) % 12;
  const std::int64_t minor_sixth = (tonic_pc + 8) % 12;
  std::vector<std::size_t> idx(finals.size(), 0);
  std::optional<Key> best;
  std::vector<double> best_pitches;
  struct Part {
    std::size_t voice;
    double pitch;
  };
  while (true) {
    std::vector<Part> voicing;
    for (std::size_t q = 0; q < finals.size(); ++q) voicing.push_back({finals[q].voice, cands[q][idx[q]]});
    for (const auto& h : held) voicing.push_back({h.voice, pitch_of(h)});
    std::vector<double> stack;
    for (const auto& p : voicing) stack.push_back(p.pitch);
    stack.push_back(big_m);
    std::sort(stack.begin(), stack.end());
    bool refused = false;
    for (std::size_t q = 1; q < stack.size() && !refused; ++q) {
      if (std::fabs(stack[q] - stack[q - 1]) <= kEps) refused = true;
      // Only the gap between the two lowest pitches may exceed an octave: 40, 55, 60 passes, while
      // 40, 45, 60 is refused.
      if (q >= 2 && stack[q] - stack[q - 1] > 12.000001) refused = true;
    }
    for (std::size_t a = 0; a < voicing.size() && !refused; ++a) {
      for (std::size_t b = 0; b < voicing.size() && !refused; ++b) {
        // Takes each pair of voices once. Their order at the previous melody note must not be
        // reversed; equal pitches there, or a voice silent then, set no condition.
        if (voicing[a].voice >= voicing[b].voice) continue;
        const auto pa = at_prev[voicing[a].voice];
        const auto pb = at_prev[voicing[b].voice];
        if (!pa || !pb) continue;
        const double na = voicing[a].pitch;
        const double nb = voicing[b].pitch;
        if ((*pa < *pb - kEps && na > nb + kEps) || (*pa > *pb + kEps && na < nb - kEps)) refused = true;
      }
    }
    for (std::size_t q = 0; q < finals.size() && !refused; ++q) {
      const double x = cands[q][idx[q]];
      const std::int64_t d = round_int(std::fabs(x - previous[q]));
      const std::int64_t a = pc_of(previous[q]);
      const std::int64_t b = pc_of(x);
      if (d == 6 || d > 12 ||
          (d == 3 && ((a == leading && b == minor_sixth) || (a == minor_sixth && b == leading))))
        refused = true;
    }
    if (!refused) {
      Key key;
      double lowest = voicing.front().pitch;
      for (const auto& p : voicing) lowest = std::min(lowest, p.pitch);
      const std::int64_t bass = pc_of(lowest);
      key.bass = bass == home[0] ? 0 : (bass == home[1] ? 1 : (bass == home[2] ? 2 : 3));
      const auto has = [&](std::int64_t q) {
        return std::any_of(stack.begin(), stack.end(), [&](double s) { return pc_of(s) == q; });
      };
      // `stack` includes the melody, so its class counts as present. With melody 60 in C major and
      // voices coming from 59 and 55, finals 52 and 48 beat 55 and 48: both have the root in the
      // bass, but only the first has a third, although it moves 14 instead of 11.
      key.missing13 = (!has(home[0]) || !has(home[1])) ? 1 : 0;
      key.missing135 = (!has(home[0]) || !has(home[1]) || !has(home[2])) ? 1 : 0;
      for (std::size_t q = 0; q < finals.size(); ++q) {
        key.motion += round_int(std::fabs(cands[q][idx[q]] - previous[q]));
        key.pitches.push_back(round_int(cands[q][idx[q]]));
      }
      if (!best || ending_home_combination_less(key, *best)) {
        best = std::move(key);
        best_pitches.clear();
        for (std::size_t q = 0; q < finals.size(); ++q) best_pitches.push_back(cands[q][idx[q]]);
      }
    }
    // Counts through the combinations like an odometer with the first voice fastest; a wrapped
    // index carries into the next, and the loop ends when all have wrapped. This relies on every
    // candidate list being non-empty.
    std::size_t q = 0;
    while (q < idx.size() && ++idx[q] == cands[q].size()) idx[q++] = 0;
    if (q == idx.size()) break;
  }
  if (!best) {
    report.unchanged = targets.size();
    return report;
  }
  // Writing waits until the search is over, since `pitch_of` would otherwise show altered pitches.
  // A final that keeps its pitch is not counted as changed.
  for (std::size_t q = 0; q < finals.size(); ++q) {
    double& p = pitch_of(finals[q]);
    if (std::fabs(p - best_pitches[q]) > kEps) {
      p = best_pitches[q];
      ++report.changed;
    }
  }
  return report;
}

}  // namespace harmony_core::engine::output_adapter_interval_ending_home
