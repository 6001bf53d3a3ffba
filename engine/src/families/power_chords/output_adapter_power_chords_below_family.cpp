#include "families/power_chords/output_adapter_power_chords_below_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/intervals/interval_pass_support.hpp"
#include "families/power_chords/power_chords_support.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

namespace cm = output_adapter_chord_metadata;
namespace rp = output_adapter_range_policy;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

// Moves harmony notes off the scale onto in-scale perfect intervals, then
// turns octaves into the fifth below or fourth above where the usual interval
// is off the scale.
void run_output_adapter_power_chords_diatonic_scale_lock_rescue(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                                const PowerChordsDiatonicScaleLockArgs& args) {
  if (!args.preset || *args.preset != "simple-harmony-octaves-fifths") return;
  if (voices.empty() || voices.size() > 2 || args.melodyNotes.empty()) return;
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  if (!scale) return;
  const auto in_scale = [&](double p) { return contains(*scale, pc(p)); };
  const double floor = std::isnan(args.harmonyMinPitchBass) ? 35 : std::max(args.harmonyMinPitchBass, 35.0);
  constexpr double kCeiling = 105;
  constexpr double kIntervals[] = {5, 7, 12, 17, 19, 24, 29, 31, 36};
  std::size_t longest = 0;
  for (const auto& v : voices) longest = std::max(longest, v.notes.size());
  for (std::size_t j = 0; j < longest; ++j) {
    const OutputHarmonyVoice* first = nullptr;
    for (const auto& v : voices)
      if (j < v.notes.size()) {
        first = &v;
        break;
      }
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, j, first->notes[j].start);
    if (!in_scale(m)) continue;
    for (const bool below : {true, false}) {
      std::vector<std::pair<std::size_t, double>> on_side;
      for (std::size_t k = 0; k < voices.size(); ++k) {
        if (j >= voices[k].notes.size()) continue;
        const double x = voices[k].notes[j].pitch;
        if (below ? x < m : x > m) on_side.emplace_back(k, x);
      }
      if (on_side.empty() || std::all_of(on_side.begin(), on_side.end(), [&](const auto& e) { return in_scale(e.second); }))
        continue;
      std::stable_sort(on_side.begin(), on_side.end(),
                       [&](const auto& x, const auto& y) { return std::fabs(x.second - m) < std::fabs(y.second - m); });
      std::vector<double> taken;
      for (const auto& e : on_side)
        if (in_scale(e.second)) taken.push_back(e.second);
      for (const auto& [k, x] : on_side) {
        if (in_scale(x)) continue;
        std::vector<double> cands;
        for (const double d : kIntervals) {
          const double c = below ? m - d : m + d;
          if (c >= floor && c <= kCeiling && in_scale(c) && !contains(taken, c)) cands.push_back(c);
        }
        const double from = x;
        std::stable_sort(cands.begin(), cands.end(), [&](double a, double b) {
          const double da = std::fabs(a - from);
          const double db = std::fabs(b - from);
          if (da != db) return da < db;
          return std::fabs(a - m) < std::fabs(b - m);
        });
        if (cands.empty()) continue;
        voices[k].notes[j].pitch = cands.front();
        taken.push_back(cands.front());
      }
    }
  }
  for (std::size_t v = 0; v < voices.size(); ++v) {
    auto& notes = voices[v].notes;
    for (std::size_t w = 0; w < notes.size(); ++w) {
      const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, w, notes[w].start);
      if (!in_scale(m)) continue;
      const double d = notes[w].pitch - m;
      if (d == 0 || std::fmod(std::fabs(d), 12) != 0) continue;
      const double s = d > 0 ? 1 : -1;
      const double usual = d > 0 ? 7 : 5;
      const double swap = d > 0 ? 5 : 7;
      if (in_scale(m + s * usual)) continue;
      const double c = m + s * swap;
      if (!in_scale(c) || c > kCeiling || c < floor) continue;
      bool neighbour = false;
      for (const long off : {-2L, -1L, 1L, 2L}) {
        const long idx = static_cast<long>(w) + off;
        if (idx < 0 || static_cast<std::size_t>(idx) >= notes.size()) continue;
        const auto& nb = notes[static_cast<std::size_t>(idx)];
        const double mn = interval_pass_support::melody_pitch_at(args.melodyNotes, static_cast<std::size_t>(idx), nb.start);
        const double dn = nb.pitch - mn;
        if (std::fmod(std::fabs(dn), 12) == usual && (s > 0 ? dn > 0 : dn < 0)) {
          neighbour = true;
          break;
        }
      }
      if (!neighbour) continue;
      bool sounded = false;
      for (std::size_t u = 0; u < voices.size(); ++u)
        if (u != v && w < voices[u].notes.size() && voices[u].notes[w].pitch == c) sounded = true;
      if (!sounded) notes[w].pitch = c;
    }
  }
}

std::vector<OutputHarmonyVoice> power_chords_diatonic_scale_lock_rescue_probe(
    const PowerChordsDiatonicScaleLockRescueProbeInput& in) {
  auto voices = in.voices;
  PowerChordsDiatonicScaleLockArgs args;
  if (in.preset) args.preset = *in.preset;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  args.harmonyMinPitchBass = in.harmonyMinPitchBass;
  run_output_adapter_power_chords_diatonic_scale_lock_rescue(voices, voices.size(), args);
  return voices;
}

void run_output_adapter_power_chords_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const PowerChordsBelowArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_single_below_finalization_passes");
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct PairFacts {
  double m = 0;
  double q = 0;
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> tones;
};

struct PairOption {
  double x0 = 0;
  double x1 = 0;
  double cost = 0;
  double m = 0;
};

double pair_upper_floor(double m) {
  if (m <= 41) return 35;
  if (m <= 43) return 36;
  if (m <= 46) return 38;
  if (m <= 50) return 39;
  return 40;
}

double pair_lower_floor(double m, double bass_floor) {
  if (m <= 41) return 28;
  if (m <= 43) return 29;
  if (m <= 46) return 31;
  if (m <= 50) return 33;
  if (m <= 55) return 36;
  return bass_floor;
}

double leap_upper(double e) {
  if (e >= 24) return (e - 23) * 52 + 860;
  if (e >= 19) return (e - 18) * 36 + 540;
  if (e >= 12) return (e - 11) * 30 + 260;
  if (e >= 10) return (e - 9) * 16 + 88;
  return 0;
}

double leap_lower(double e) {
  if (e >= 24) return (e - 23) * 42 + 760;
  if (e >= 19) return (e - 18) * 30 + 460;
  if (e >= 12) return (e - 11) * 24 + 210;
  if (e >= 10) return (e - 9) * 16 + 64;
  return 0;
}

double pair_transition(const PairOption& a, const PairOption& b) {
  const double e0 = std::fabs(b.x0 - a.x0);
  const double e1 = std::fabs(b.x1 - a.x1);
  double t = (1.12 * e0 + 1.02 * e1) + (leap_upper(e0) + leap_lower(e1));
  if (e0 >= 12 && e1 >= 12) t += 220;
  const auto cls = [](double mm, double x) { return std::fmod(std::fabs(mm - x), 12); };
  const double a0 = cls(a.m, a.x0), b0 = cls(b.m, b.x0), a1 = cls(a.m, a.x1), b1 = cls(b.m, b.x1);
  const auto perfect = [](double c) { return c == 0 || c == 5; };
  if (perfect(a0) && perfect(b0)) t -= 18;
  if (perfect(a1) && perfect(b1)) t -= 20;
  if (a0 == b0) t -= 6;
  if (a1 == b1) t -= 6;
  const double s = std::fabs((b.x0 - b.x1) - (a.x0 - a.x1));
  if (s >= 12) t += 180;
  else if (s >= 8) t += 84;
  else if (s >= 5) t += 28;
  const double w = std::fabs(b.x0 - b.x1);
  if (w <= 4 && std::min(b.x0, b.x1) <= 55) t += 160;
  const double wc = std::fmod(w, 12);
  if (w <= 8 && (wc == 1 || wc == 6 || wc == 11)) t += 240;
  if (e0 <= 5 && e1 <= 5) t -= 16;
  return t;
}

struct PairBelow {
  const PowerChordsBelowArgs& args;
  std::optional<std::vector<double>> scale;
  double ceiling[2];

  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }
  double floor_of(int v, double m) const {
    return v == 0 ? pair_upper_floor(m) : pair_lower_floor(m, args.harmonyMinPitchBass);
  }

  std::vector<double> voice_candidates(int v, double m, double p) const {
    std::vector<std::pair<double, double>> keyed;
    const std::vector<double> gaps = v == 0 ? std::vector<double>{5, 12} : std::vector<double>{12, 17, 24};
    for (const double d : gaps) {
      const double x = m - d;
      if (x < floor_of(v, m) || x > ceiling[v]) continue;
      double key = std::fabs(x - p);
      if (v == 0 && d == 12) key += 38;
      if (v == 1) key += d == 12 ? 18 : (d == 17 ? 12 : 42);
      keyed.emplace_back(key, x);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (const auto& k : keyed) out.push_back(k.second);
    if (out.empty()) out.push_back(p);
    return out;
  }

  double pair_cost(double x0, double x1, double r0, double r1, const PairFacts& f) const {
    const double m = f.m;
    const double xs[2] = {x0, x1};
    const double rs[2] = {r0, r1};
    double cost = 0;
    for (int v = 0; v < 2; ++v) {
      const double x = xs[v];
      const double d = std::fabs(x - m);
      const double c = std::fmod(d, 12);
      const bool in_set = v == 0 ? (d == 5 || d == 12) : (d == 12 || d == 17 || d == 24);
      if (x >= m || x < floor_of(v, m) || x > ceiling[v] || !(c == 0 || c == 5) || !in_set) return kInf;
      const double p = pc(x);
      cost += 1.1 * std::fabs(x - rs[v]);
      const double role = v == 0 ? (d == 5 ? 0 : 20) : (d == 12 ? 0 : (d == 17 ? 12 : 24));
      cost += 2 * role;
      cost += c == 5 ? -24 : -18;
      if (scale && !contains(*scale, p)) cost += 18;
      if (f.root && p == *f.root) cost -= 6;
      if (f.fifth && p == *f.fifth) cost -= 6;
      if (!f.tones.empty()) cost += contains(f.tones, p) ? -8 : 16;
    }
    if (x1 >= x0) return kInf;
    const double g = std::fmod(x0 - x1, 12);
    const double p0 = pc(x0);
    const double p1 = pc(x1);
    const double d0 = m - x0;
    const double d1 = m - x1;
    if (g == 0) cost += 36;
    if (g == 5 || g == 7) cost -= 26;
    if (p0 == p1) cost += 240;
    if (p0 == f.q) cost -= 18;
    if (p1 == f.q) cost -= 28;
    if (f.root && f.fifth) {
      const bool on = f.q == *f.root || f.q == *f.fifth;
      if (on && d0 == 5 && d1 == 12) cost -= 72;
      if (on && d0 == 12 && d1 == 17) cost += 96;
      for (const double p : {p0, p1})
        if (p == *f.root || p == *f.fifth) cost -= 6;
    }
    return cost;
  }

  bool searched(double u, double l, double m) const {
    const auto marked = [&](double x, double floor) {
      const double c = std::fmod(std::fabs(x - m), 12);
      return x >= m || x < floor || !in_scale(x) || c == 1 || c == 3 || c == 4 || c == 5 || c == 6 || c == 8 ||
             c == 9 || c == 11;
    };
    const double w = std::fabs(u - l);
    const double wc = std::fmod(w, 12);
    return marked(u, pair_upper_floor(m)) || marked(l, pair_lower_floor(m, args.harmonyMinPitchBass)) || l >= u ||
           (w <= 4 && l <= 55) || (w <= 8 && (wc == 1 || wc == 6 || wc == 11));
  }
};

}  // namespace

// Holds the two voices below the melody on fourths and octaves under it.
void run_output_adapter_power_chords_pair_below_finalization_passes(std::vector<OutputHarmonyVoice>& voices,
                                                                    std::size_t voice_count,
                                                                    const PowerChordsBelowArgs& args) {
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "below", voices.size(),
                                               2) ||
      voice_count != 2 || args.chordStates.empty())
    return;
  auto& up = voices[0].notes;
  auto& low = voices[1].notes;
  const std::size_t n = std::min(up.size(), low.size());
  if (n == 0) return;
  const PairBelow pass{args,
                       interval_pass_support::reduced_scale(args.scalePitchClasses),
                       {rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0),
                        rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1)}};
  const std::vector<cm::MetaChordState> states(args.chordStates.begin(), args.chordStates.end());
  const double tonic = args.tonic.value_or(0);
  const auto facts_at = [&](std::size_t t) {
    PairFacts f;
    f.m = interval_pass_support::melody_pitch_at(args.melodyNotes, t, up[t].start);
    f.q = pc(f.m);
    const auto info = cm::resolve_chord_info_at_time_or_index(states, 0, up[t].start, tonic);
    f.root = info.rootPc;
    f.fifth = info.fifthPc;
    f.tones = (f.root && f.fifth) ? std::vector<double>{*f.root, *f.fifth} : info.pcs;
    return f;
  };
  for (std::size_t t = 0; t < n; ++t) {
    const PairFacts f = facts_at(t);
    const double u = up[t].pitch;
    const double l = low[t].pitch;
    if (!pass.searched(u, l, f.m)) continue;
    const double current = pass.pair_cost(u, l, u, l, f);
    double best = current;
    std::pair<double, double> pick{u, l};
    for (const double x0 : pass.voice_candidates(0, f.m, u))
      for (const double x1 : pass.voice_candidates(1, f.m, l)) {
        const double k = pass.pair_cost(x0, x1, u, l, f);
        if (std::isfinite(k) && k + 1e-6 < best) {
          best = k;
          pick = {x0, x1};
        }
      }
    if (pick != std::pair{u, l} && current - best >= 14) {
      up[t].pitch = pick.first;
      low[t].pitch = pick.second;
    }
  }
  if (n < 2) return;
  std::vector<std::vector<PairOption>> options(n);
  std::vector<double> reference(n);
  std::vector<PairOption> current(n);
  for (std::size_t t = 0; t < n; ++t) {
    const PairFacts f = facts_at(t);
    const double u = up[t].pitch;
    const double l = low[t].pitch;
    const double c = pass.pair_cost(u, l, u, l, f);
    reference[t] = std::isfinite(c) ? c : 20000;
    current[t] = {u, l, c, f.m};
    for (const double x0 : pass.voice_candidates(0, f.m, u))
      for (const double x1 : pass.voice_candidates(1, f.m, l)) {
        const double k = pass.pair_cost(x0, x1, u, l, f);
        if (std::isfinite(k)) options[t].push_back({x0, x1, k, f.m});
      }
    std::stable_sort(options[t].begin(), options[t].end(),
                     [](const PairOption& a, const PairOption& b) { return a.cost < b.cost; });
    if (options[t].empty()) return;
  }
  std::vector<std::vector<double>> cost(n);
  std::vector<std::vector<std::optional<std::size_t>>> back(n);
  for (std::size_t t = 0; t < n; ++t) {
    cost[t].assign(options[t].size(), kInf);
    back[t].assign(options[t].size(), std::nullopt);
  }
  for (std::size_t k = 0; k < options[0].size(); ++k) cost[0][k] = options[0][k].cost;
  for (std::size_t t = 1; t < n; ++t)
    for (std::size_t k = 0; k < options[t].size(); ++k)
      for (std::size_t j = 0; j < options[t - 1].size(); ++j) {
        if (!std::isfinite(cost[t - 1][j])) continue;
        const double total = (cost[t - 1][j] + options[t][k].cost) + pair_transition(options[t - 1][j], options[t][k]);
        if (cost[t][k] > total + 1e-6) {
          cost[t][k] = total;
          back[t][k] = j;
        }
      }
  std::optional<std::size_t> end;
  double best = kInf;
  for (std::size_t k = 0; k < options[n - 1].size(); ++k)
    if (cost[n - 1][k] + 1e-6 < best) {
      best = cost[n - 1][k];
      end = k;
    }
  if (!end || !std::isfinite(best)) return;
  std::vector<std::pair<double, double>> path(n);
  std::size_t k = *end;
  for (std::size_t t = n; t-- > 0;) {
    path[t] = {options[t][k].x0, options[t][k].x1};
    if (t > 0) {
      if (!back[t][k]) return;
      k = *back[t][k];
    }
  }
  double total = reference[0];
  for (std::size_t t = 1; t < n; ++t) total = (total + reference[t]) + pair_transition(current[t - 1], current[t]);
  if (!(total - best >= 26)) return;
  for (std::size_t t = 0; t < n; ++t) {
    up[t].pitch = path[t].first;
    low[t].pitch = path[t].second;
  }
}

double power_chords_pair_below_cost(double x0, double x1, double melody, std::optional<double> root,
                                    std::optional<double> fifth) {
  PowerChordsBelowArgs args;
  args.harmonyMinPitchBass = 28;
  const PairBelow pass{args, std::nullopt, {84, 84}};
  PairFacts f;
  f.m = melody;
  f.q = pc(melody);
  f.root = root;
  f.fifth = fifth;
  if (root && fifth) f.tones = {*root, *fifth};
  return pass.pair_cost(x0, x1, x0, x1, f);
}

double power_chords_pair_below_step(double a0, double a1, double am, double b0, double b1, double bm) {
  return pair_transition({a0, a1, 0, am}, {b0, b1, 0, bm});
}

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family
