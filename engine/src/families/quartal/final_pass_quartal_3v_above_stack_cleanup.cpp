/*
 * Repairs the two upper voices of a three-voice setting and treats the third as a fixed lower
 * bound. At each position with a readable chord, a test decides whether either upper voice needs a
 * change. Voices are then moved one at a time; if the pair still clashes, both are searched
 * together, and if that finds nothing, a wider joint search follows. All stages price pitches
 * through stack_voice_cost, where infinity means forbidden, and each starts from the pitches the
 * stage before it wrote.
 */
#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup {

// A best cost of 38 does not replace a current cost of 50, but 37 does. An infinite current cost
// lets any finite one win.
bool single_voice_change_pays(double current, double best) { return best + 12 < current; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kCandidates = 16;

// 0, or within 8 a semitone, tritone or major seventh, or within 6 a whole tone.
bool harsh(double d) {
  const double a = std::abs(d), r = interval_class(a);
  return d == 0 || (a <= 8 && is_harsh_class(r)) || (a <= 6 && (r == 2 || r == 10));
}

// The limit depends on the interval: a minor ninth of 13 still clashes, a tritone only up to 8 and
// a whole tone only up to 6. A unison passes here and is priced in stack_voice_cost instead.
bool against_melody(double a) {
  const double r = interval_class(a);
  return (a <= 13 && (r == 1 || r == 11)) || (a <= 8 && r == 6) || (a <= 6 && (r == 2 || r == 10));
}

// Holds a reference to the arguments, so it must not outlive the call it was built in.
struct Pass {
  const Quartal3vAboveSoftRedistributedStackCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  double floor(std::size_t v) const {
    // A negative index means that no voice is the bass. A fraction is cut off, so 1.5 names voice
    // 1.
    const double b = args.bassVoiceIdx;
    const bool bass = b >= 0 && std::trunc(b) == static_cast<double>(v);
    return bass ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  }
  // Asks for the ceiling as for a voice above the melody, whatever side the voice is on;
  // side_ceiling asks with the voice's real side. Costs use this one, the candidate filter uses
  // the other.
  double above_ceiling(std::size_t v) const {
    return args.voiceCeilingCallback ? args.voiceCeilingCallback(v, false) : kInf;
  }
  double side_ceiling(std::size_t v) const {
    const bool below = args.voiceSideCallback ? args.voiceSideCallback(v) : false;
    return args.voiceCeilingCallback ? args.voiceCeilingCallback(v, below) : kInf;
  }

  std::vector<double> candidates(std::size_t v, double c, double m, bool high, const std::array<double, 3>& triad) const {
    std::vector<double> raw{c};
    for (const double d : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
      push_unique(raw, c + d);
    // Each anchor picks an octave, and the triad tones are added from two octaves below it to two
    // above. With high set, the anchors lie under the melody, because there is little room over
    // it.
    std::vector<double> anchors{c, m + 3, m + 6};
    if (high) {
      for (const double d : {-2.0, -5.0, -8.0, -12.0}) anchors.push_back(m + d);
    } else {
      anchors.push_back(m + 9);
    }
    for (const double s : anchors) {
      const double o = std::floor(s / 12);
      for (const double p : triad)
        for (double k = -2; k <= 2; ++k) push_unique(raw, 12 * (o + k) + p);
    }
    return filter_and_order_candidates(raw, c, floor(v), side_ceiling(v), scale);
  }

  double voice_cost(std::size_t v, double x, double c, double m, const std::array<double, 3>& triad,
                    const std::vector<Neighbour>& neighbours) const {
    return stack_voice_cost(x, c, m, floor(v), above_ceiling(v), triad, neighbours, scale);
  }
};

std::optional<std::array<double, 3>> triad_at(const Quartal3vAboveSoftRedistributedStackCleanupArgs& a, double t) {
  std::optional<std::array<double, 3>> triad;
  double best = -kInf;
  const double tonic = a.tonic.value_or(0);
  for (const auto& s : a.chordStates) {
    const double time = s.position.value_or(0);
    // States that start together are settled by list order, the later one winning. One with an
    // unreadable symbol is skipped and leaves the earlier triad in place.
    if (time > t + 0.01 || time < best) continue;
    const auto r = chord_metadata::chord_root_interval(s.chord);
    const auto q = chord_metadata::chord_quality(s.chord);
    if (!r || !q) continue;
    const double root = pc(*r + tonic);
    const bool minor = *q == "minor" || *q == "diminished";
    const double fifth = *q == "diminished" ? 6 : *q == "augmented" ? 8 : 7;
    triad = std::array<double, 3>{root, pc(root + (minor ? 3 : 4)), pc(root + fifth)};
    best = time;
  }
  return triad;
}

}  // namespace

double stack_voice_cost(double x, double c, double m, double floor, double ceiling, const std::array<double, 3>& triad,
                        const std::vector<Neighbour>& neighbours, const std::optional<std::vector<double>>& scale) {
  // When the melody is within 4 of the ceiling there is hardly room above it, so pitches at or
  // under the melody are priced below instead of being forbidden.
  const bool near_top = m >= ceiling - 4;
  const double a = std::abs(x - m), r = interval_class(a);
  if (x < floor || x > ceiling) return kInf;
  if (scale && !contains(*scale, pc(x))) return kInf;
  if (x <= m && !near_top) return kInf;
  if (against_melody(a)) return kInf;
  const bool in_triad = contains(triad, pc(x));
  for (const auto& nb : neighbours) {
    // The third voice must stay strictly below x, while an upper neighbour may be on either side
    // as long as it doesn't clash.
    if (!nb.upper && nb.pitch >= x) return kInf;
    if (nb.upper) {
      const double e = std::abs(x - nb.pitch), re = interval_class(e);
      if (x == nb.pitch || (e <= 8 && is_harsh_class(re)) || (e <= 6 && (re == 2 || re == 10))) return kInf;
    }
  }
  if (m >= 78 && !in_triad) return kInf;
  // Costs can be negative. With x = 67, c = 65, m = 60, triad {0, 4, 7} and no neighbours, the
  // move adds 2.7 and the triad terms take off 10 and 22, giving -29.3.
  double cost = 1.35 * std::abs(x - c);
  if (in_triad) {
    cost -= 10;
    bool shared = false;
    for (const auto& nb : neighbours)
      if (pc(nb.pitch) == pc(x)) shared = true;
    // Favours a triad tone that no neighbour has yet, so that the voices cover more of the chord.
    if (!shared) cost -= 22;
  } else {
    cost += 90;
  }
  if (x == m) cost += 260;
  if (x > m && x - m < 3) cost += 180;
  // The charge falls with distance under the melody: 5 below costs 184, and 9 or more below costs
  // 80.
  if (x <= m) cost += 80 + 26 * (9 - std::min(m - x, 9.0));
  // Grows with height: 79 costs 60 and 81 costs 96.
  if (x >= 79) cost += 60 + 18 * (x - 79);
  if (a > 13 && (r == 1 || r == 11)) cost += 260;
  for (const auto& nb : neighbours) {
    const double e = std::abs(x - nb.pitch), re = interval_class(e);
    if (!nb.upper) {
      if ((re == 1 || re == 11) && e <= 8) cost += 200;
      if ((re == 1 || re == 11) && e > 8) cost += 140;
      if (e <= 8 && re == 6) cost += 170;
      if (e <= 6 && (re == 2 || re == 10)) cost += 90;
    } else {
      // Closer clashes with an upper neighbour have already returned infinity, so only the wide
      // ones are priced here.
      if ((re == 1 || re == 11) && e > 8) cost += 260;
      if (e <= 3 && std::max(x, nb.pitch) >= 74) cost += 240;
      if (re == 5 || re == 7) cost -= 16;
    }
  }
  return cost;
}

std::vector<Neighbour> other_voices(const std::vector<OutputHarmonyVoice>& voices, std::size_t v, std::size_t h) {
  std::vector<Neighbour> out;
  // Voices 0 and 1 are marked as upper and voice 2 as the lower bound. A voice with no note at h
  // is left out.
  for (std::size_t w = 0; w < voices.size() && w < 3; ++w)
    if (w != v && h < voices[w].notes.size()) out.push_back({voices[w].notes[h].pitch, w < 2});
  return out;
}

std::vector<double> filter_and_order_candidates(const std::vector<double>& candidates, double current, double floor,
                                                double ceiling, const std::optional<std::vector<double>>& scale) {
  std::vector<std::pair<double, double>> keyed;
  for (const double x : candidates) {
    if (!(floor <= x && x <= ceiling)) continue;
    if (scale && !contains(*scale, pc(x))) continue;
    keyed.emplace_back(std::abs(x - current), x);
  }
  // The list is never empty: with nothing in range and scale it holds the current pitch, even if
  // that one fails the filter itself.
  if (keyed.empty()) return {current};
  if (keyed.size() >= 2) {
    sort_by_key(keyed);
    // Sorting comes first, so the cut drops the candidates farthest from the current pitch.
    if (keyed.size() > kCandidates) keyed.resize(kCandidates);
  }
  std::vector<double> out;
  for (const auto& e : keyed) out.push_back(e.second);
  return out;
}

void apply_quartal_3v_above_soft_redistributed_stack_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                             std::size_t voice_count,
                                                             const Quartal3vAboveSoftRedistributedStackCleanupArgs& args) {
  if (!args.placement || voice_count != 3 || voices.size() < 3 || args.melodyNotes.empty() || args.chordStates.empty())
    return;
  // A missing count becomes 3 or 1, and neither passes the test for 2 below, so the pass runs only
  // when the count is given.
  double above = 0;
  if (*args.placement == "above") above = args.aboveVoiceCount.value_or(3);
  else if (*args.placement == "both") above = args.aboveVoiceCount.value_or(1);
  else return;
  if (std::clamp(above, 0.0, 3.0) != 2) return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    const auto triad_opt = triad_at(args, t);
    if (!triad_opt) continue;
    const auto& triad = *triad_opt;
    // A fault in either voice opens the repair for both. Being at or under the melody counts as
    // one only while there is room above, more than 4 below the ceiling.
    const auto needs_repair = [&](std::size_t v) {
      const double p = voices[v].notes[i].pitch, q = voices[1 - v].notes[i].pitch;
      if (pass.scale && !contains(*pass.scale, pc(p))) return true;
      if (!contains(triad, pc(p)) || p >= 79) return true;
      if (against_melody(std::abs(p - m)) || harsh(p - q)) return true;
      return p <= m && m < pass.above_ceiling(v) - 4;
    };
    if (!needs_repair(0) && !needs_repair(1)) continue;

    // Voice 1 is priced against the pitch voice 0 has just taken, so a second sweep lets voice 0
    // answer that move.
    for (int sweep = 0; sweep < 2; ++sweep) {
      bool wrote = false;
      for (std::size_t v = 0; v < 2; ++v) {
        const double p = voices[v].notes[i].pitch;
        const auto nbs = other_voices(voices, v, i);
        // This is infinite when the present pitch is itself forbidden, and then any candidate with
        // a finite cost is accepted.
        const double current = pass.voice_cost(v, p, p, m, triad, nbs);
        double best = current, best_pitch = p;
        for (const double x : pass.candidates(v, p, m, m >= pass.above_ceiling(v) - 4, triad)) {
          const double cost = pass.voice_cost(v, x, p, m, triad, nbs);
          if (!std::isfinite(cost)) continue;
          if (best > cost + 1e-6) {
            best = cost;
            best_pitch = x;
          }
        }
        if (best_pitch != p && single_voice_change_pays(current, best)) {
          voices[v].notes[i].pitch = best_pitch;
          wrote = true;
        }
      }
      double& a = voices[0].notes[i].pitch;
      double& b = voices[1].notes[i].pitch;
      // Single moves may cross the voices, so the order is restored before the next sweep or the
      // joint search.
      if (b < a) std::swap(a, b);
      if (!wrote) break;
    }

    const double p0 = voices[0].notes[i].pitch, p1 = voices[1].notes[i].pitch, p2 = voices[2].notes[i].pitch;
    if (!harsh(p1 - p0)) continue;
    const auto pair_cost = [&](std::size_t v, double x, double other, double current) {
      return pass.voice_cost(v, x, current, m, triad, {{other, true}, {p2, false}});
    };
    const auto l0 = pass.candidates(0, p0, m, m >= pass.above_ceiling(0) - 4, triad);
    const auto l1 = pass.candidates(1, p1, m, m >= pass.above_ceiling(1) - 4, triad);
    // The pair is harsh at this point, which stack_voice_cost forbids, so this sum is infinite and
    // the cheapest finite pair in rising order wins without a minimum saving.
    double best = pair_cost(0, p0, p1, p0) + pair_cost(1, p1, p0, p1);
    double ba = p0, bb = p1;
    for (const double a : l0)
      for (const double b : l1) {
        if (!(a < b)) continue;
        const double c0 = pair_cost(0, a, b, p0);
        if (!std::isfinite(c0)) continue;
        const double c1 = pair_cost(1, b, a, p1);
        if (!std::isfinite(c1)) continue;
        if (best > c0 + c1 + 1e-6) {
          best = c0 + c1;
          ba = a;
          bb = b;
        }
      }
    if (ba != p0 || bb != p1) {
      voices[0].notes[i].pitch = ba;
      voices[1].notes[i].pitch = bb;
    }
    const double q0 = voices[0].notes[i].pitch, q1 = voices[1].notes[i].pitch;
    // A pair found above can't be harsh, so going on from here means that none was found and the
    // pitches are unchanged.
    if (!harsh(q1 - q0)) continue;
    // Adds triad tones in the octaves around the melody, with no cut to the 16 nearest. They skip
    // the candidate filter, but the cost still rejects those outside the floor, ceiling or scale.
    std::vector<double> la, lb;
    for (const double x : l0) push_unique(la, x);
    for (const double x : l1) push_unique(lb, x);
    for (const double p : triad)
      for (const double s : {m - 12, m - 9, m - 7, m - 5, m - 3, m + 3, m + 5, m + 7}) {
        const double o = std::floor(s / 12);
        for (double k = -2; k <= 2; ++k) {
          push_unique(la, 12 * (o + k) + p);
          push_unique(lb, 12 * (o + k) + p);
        }
      }
    double fb = kInf, fa = q0, fbb = q1;
    for (const double a : la)
      for (const double b : lb) {
        if (!(a < b)) continue;
        const double c0 = pair_cost(0, a, b, q0);
        if (!std::isfinite(c0)) continue;
        const double c1 = pair_cost(1, b, a, q1);
        if (!std::isfinite(c1) || harsh(b - a)) continue;
        // Adds 0.35 per semitone to the 1.35 already in each cost, so far moves weigh more in this
        // wider search.
        const double total = c0 + c1 + 0.35 * std::abs(a - q0) + 0.35 * std::abs(b - q1);
        if (fb > total + 1e-6) {
          fb = total;
          fa = a;
          fbb = b;
        }
      }
    // If no pair was allowed, both notes keep their pitches.
    if (std::isfinite(fb)) {
      voices[0].notes[i].pitch = fa;
      voices[1].notes[i].pitch = fbb;
    }
  }
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup
