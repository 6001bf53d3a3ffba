/*
 * Fits two harmony voices around the melody, one a fifth or octave above it and the other a fourth
 * or octave below. The pass builds a short list of priced pitch pairs for each note index, the
 * present pair among them, and a dynamic programme then finds the line with the lowest sum of pair
 * costs and movement costs. Pass holds the cost functions and Position holds the facts and options
 * of one index. The voices are written in one go at the end, after the new line has beaten the
 * present one by 40, so an early return leaves them untouched.
 */
#include "families/power_chords/output_adapter_power_chords_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/power_chords/power_chords_support.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_power_chords_2v_both_cleanup {

namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Being finite, it lets the search cross a position that has no legal pair. The same figure goes
// into the reference total, so keeping such a pair gains nothing.
constexpr double kStuck = 20000;  // the current pair where it breaks the pair rules

// The pitch a belongs to the voice above the melody and b to the voice below, whichever voice
// index each one has.
struct PowerBothPairCandidate {
  double a = 0;
  double b = 0;
  double cost = 0;
};

// The chord at one time: a resolved symbol gives root and fifth (T = both),
// explicit pitch classes give T alone. The latest state taken decides, so a
// later state with only explicit classes clears an earlier root and fifth.
struct ChordFacts {
  // Stays empty when no chord state applies, and the chord terms of the costs are then skipped.
  std::vector<double> tones;
  std::optional<double> root;
  std::optional<double> fifth;
};

// The chord states by time (a state without a start starts at 0), indexed
// once for the pass's lookups.
using ChordTimes = latest_begun::LatestBegunIndex<output_adapter_chord_metadata::MetaChordState>;

ChordFacts chord_facts(const ChordTimes& states, double tonic, double t) {
  // The added 0.01 lets a chord that starts a hair after the note still count as that note's
  // chord.
  return states
      .find(t + 0.01,
            [&](const output_adapter_chord_metadata::MetaChordState& s) -> std::optional<ChordFacts> {
              if (auto triad = output_adapter_chord_metadata::simple_triad_classes(s.chord, tonic))
                return ChordFacts{{(*triad)[0], (*triad)[2]}, (*triad)[0], (*triad)[2]};
              // A state with neither a resolvable symbol nor pitch classes gives no answer, so it
              // does not decide the chord.
              if (!s.voicing || s.voicing->empty()) return std::nullopt;
              ChordFacts facts;
              for (const double p : *s.voicing) append_unique(facts.tones, pc(p));
              return facts;
            })
      .value_or(ChordFacts{});
}

// Needs exactly seven values, since the groups are read by position. Classes 0 and 5 share a value
// here, so the fourth and the octave below weigh the same.
double class_value(double k, std::initializer_list<double> v) {
  // v: values for 7; 0 and 5; 3 and 4; 8 and 9; 2 and 10; 1, 6, 11; other.
  const auto at = [&](std::size_t i) { return *(v.begin() + static_cast<std::ptrdiff_t>(i)); };
  if (k == 7) return at(0);
  if (k == 0 || k == 5) return at(1);
  if (k == 3 || k == 4) return at(2);
  if (k == 8 || k == 9) return at(3);
  if (k == 2 || k == 10) return at(4);
  if (k == 1 || k == 6 || k == 11) return at(5);
  return at(6);
}

// The limit applies to the real distance, so a semitone (1) is harsh within 8 while its compound,
// 13, is not.
bool harsh(double d, double k, double limit) { return d <= limit && (k == 1 || k == 6 || k == 11); }
bool rub(double d, double k, double limit) { return d <= limit && (k == 1 || k == 2 || k == 10 || k == 11); }

// A stepped surcharge on top of the linear movement cost: 8 semitones add nothing, 9 add 60 and 12
// add 220.
double jump(double d) {
  if (d >= 24) return 700;
  if (d >= 19) return 420;
  if (d >= 12) return 220;
  if (d >= 9) return 60;
  return 0;
}

// If the upper voice moves 12 and the lower 2, this gives 10.2 + 1.6 + 220 = 231.8. When both move
// an octave or more, another 220 is added.
double pair_move(double a0, double b0, double a, double b) {
  const double u = std::fabs(a - a0);
  const double v = std::fabs(b - b0);
  return 0.85 * u + 0.8 * v + jump(u) + jump(v) + (u >= 12 && v >= 12 ? 220 : 0);
}

struct Position {
  double m = 0;
  // a0 and b0 keep the pitches found before the search. Movement within a pair and the reference
  // total are both measured from them.
  double a0 = 0;
  double b0 = 0;
  ChordFacts chord;
  std::vector<PowerBothPairCandidate> options;
};

struct Pass {
  // Held by reference, so the arguments must outlive the Pass.
  const PowerChords2vBothArgs& args;
  std::optional<std::vector<double>> scale;

  // Ranks one voice's pitch x against its present pitch c, for sorting candidates. With melody 60
  // and an upper voice at 72, the fifth 67 scores 0 + 5 - 24 = -19 and the octave 72 scores 24 -
  // 24 = 0, so the fifth comes first.
  double score(double x, double c, double m, bool upper, const ChordFacts& chord) const {
    const double d = std::fabs(x - m);
    const double k = jsmath::js_rem12(d);
    double s = class_value(k, {0, 24, 72, 96, 144, 216, 120}) + std::fabs(x - c);
    if (upper ? (k == 0 || k == 7) : (k == 0 || k == 5)) s -= 24;
    s += 36 * (upper ? std::min(std::fabs(d - 7), std::fabs(d - 12)) : std::min(std::fabs(d - 5), std::fabs(d - 12)));
    if (harsh(d, k, 8)) s += 900;
    if (rub(d, k, 5)) s += 220;
    if (d < 3) s += upper ? 700 : 600;
    if (d > 12) s += 28 * (d - 12);
    if (!chord.tones.empty() && !contains(chord.tones, pc(x))) s += 18;
    return s;
  }

  // Prices a pair, with +inf for a forbidden one. With melody 60, no movement, no scale and no
  // chord, 67/55 costs -106, 72/55 costs -18, 67/48 costs 50 and 72/48 costs 202, so fifth plus
  // fourth is the favourite and two octaves come last.
  double pair_cost(double a, double b, const Position& p) const {
    const double m = p.m;
    const double da = a - m;
    const double db = m - b;
    const double dd = jsmath::js_rem12(da);
    const double e = jsmath::js_rem12(db);
    const double s = a - b;
    const double f = jsmath::js_rem12(s);
    // Written as a negated conjunction, so a NaN pitch fails the test and is refused as well.
    if (!(b < a && m < a && b < m && da <= 12 && db <= 12)) return kInf;
    if (!((dd == 0 || dd == 7) && (da == 7 || da == 12) && (e == 0 || e == 5) && (db == 5 || db == 12))) return kInf;
    double c = 1.05 * std::fabs(a - p.a0) + 0.95 * std::fabs(b - p.b0);
    c += class_value(dd, {0, 28, 84, 112, 168, 252, 140}) + class_value(e, {0, 20, 60, 80, 120, 180, 100});
    c += 56 * std::min(std::fabs(da - 7), std::fabs(da - 12)) + 56 * std::min(std::fabs(db - 5), std::fabs(db - 12));
    if (dd == 0 || dd == 7) c -= 28;
    if (e == 0 || e == 5) c -= 18;
    if (scale) {
      if (!contains(*scale, pc(a))) c += 18;
      if (!contains(*scale, pc(b))) c += 18;
    }
    if (harsh(da, dd, 8)) c += 1400;
    if (rub(da, dd, 5)) c += 320;
    if (harsh(db, e, 8)) c += 900;
    if (rub(db, e, 5)) c += 180;
    if (da < 3) c += 1000;
    if (db < 3) c += 840;
    // The floor is a soft limit here: the present pair is not filtered by range, and b pays 6 for
    // each semitone it lies under the bass floor.
    if (b < args.harmonyMinPitchBass) c += 6 * (args.harmonyMinPitchBass - b);
    if (harsh(s, f, 8)) c += 820;
    if (rub(s, f, 6)) c += 240;
    if (std::min(a, b) <= 55 && s <= 4) c += 420;
    if (s >= 12 && s <= 26) c -= 20;
    // Fifth plus fourth spans 12 and pays 80, which the next terms more than give back. Two
    // octaves span 24 and pay 220.
    if (pc(a) == pc(b)) c += s == 12 ? 80 : 220;
    const auto& t = p.chord.tones;
    if (!t.empty()) {
      c += contains(t, pc(a)) ? -8 : 8;
      c += contains(t, pc(b)) ? -8 : 8;
    }
    if (da == 7) {
      if (db == 5 && pc(a) == pc(b)) c -= 140;
      if (db == 12 && pc(b) == pc(m)) c += 96;
    }
    if (p.chord.root && p.chord.fifth) {
      // True when the melody itself is the chord's root or fifth. Then 7 above with 5 below earns
      // another 120, and the shapes with an octave on one side pay extra.
      const bool on = pc(m) == *p.chord.root || pc(m) == *p.chord.fifth;
      if (!on && pc(a) == *p.chord.root) c -= 18;
      if (on && da == 7 && db == 5 && pc(a) == pc(b)) c -= 120;
      if (on && da == 12 && db == 5 && pc(a) == pc(m) && pc(b) != pc(m)) c += 72;
      if (on && da == 7 && db == 12 && pc(b) == pc(m)) c += 96;
    }
    return c;
  }

  // Returns the one or two target pitches inside floor and ceiling, best score first. For melody
  // 60 the targets are 67 and 72 above, 55 and 48 below.
  std::vector<double> voice_candidates(double c, double m, double floor, double ceiling, bool upper,
                                       const ChordFacts& chord) const {
    constexpr double kOffsets[] = {-24, -19, -14, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                   1,   2,   3,   4,   5,  7,  8,  9,  12, 14, 19, 24};
    const double first = upper ? m + 7 : m - 5;
    const double octave = upper ? m + 12 : m - 12;
    const auto target = [&](double x) { return (x == first || x == octave) && floor <= x && x <= ceiling; };
    std::vector<double> order;
    append_unique(order, c);
    for (const double o : kOffsets) append_unique(order, c + o);
    append_unique(order, first);
    append_unique(order, octave);
    std::vector<double> out;
    for (const double x : order)
      if (target(x)) out.push_back(x);
    std::stable_sort(out.begin(), out.end(), [&](double x, double y) {
      return score(x, c, m, upper, chord) < score(y, c, m, upper, chord);
    });
    // Keeps the list from being empty. This pitch has not been checked against the range, and
    // pair_cost decides whether a pair may use it.
    if (out.empty()) out.push_back(c);
    return out;
  }
};

}  // namespace

double power_chords_both_pair_cost(double a, double b, double melody, double bass_floor, std::vector<double> tones,
                                   std::optional<double> root, std::optional<double> fifth) {
  PowerChords2vBothArgs args;
  args.harmonyMinPitchBass = bass_floor;
  const Pass pass{args, std::nullopt};
  Position p;
  p.m = melody;
  // Using the pair as its own reference makes both movement terms zero.
  p.a0 = a;
  p.b0 = b;
  p.chord = {std::move(tones), root, fifth};
  return pass.pair_cost(a, b, p);
}

// Re-chooses the voice above and the voice below as fifths (or octaves) above
// and fourths (or octaves) below the melody along the cheapest line.
void run_output_adapter_power_chords_2v_both_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count, const PowerChords2vBothArgs& args) {
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "both", voices.size(),
                                               2) ||
      voice_count != 2)
    return;
  const auto d0 = rp::get_voice_dir(args.rangeContext, 0);
  const auto d1 = rp::get_voice_dir(args.rangeContext, 1);
  if (d0 == d1) return;
  // The sides come from the range context, so voice 0 may be either the upper or the lower one.
  const std::size_t up = d0 == rp::VoiceDir::Above ? 0 : 1;
  const std::size_t down = 1 - up;
  auto& un = voices[up].notes;
  auto& ln = voices[down].notes;
  // Notes past the end of the shorter voice keep their pitch.
  const std::size_t n = std::min(un.size(), ln.size());
  if (n == 0) return;
  const Pass pass{args, interval_pass_support::reduced_scale(args.scalePitchClasses)};
  const double tonic = args.tonic.value_or(0);
  const auto bounds = [&](std::size_t k, rp::VoiceDir side, double m) {
    const double floor = static_cast<double>(k) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
    const double base = rp::get_voice_max_pitch(args.rangeContext, side, k);
    const double own = side == rp::VoiceDir::Above ? std::min(m + 12, 126.0) : std::min(m - 5, 108.0);
    // The configured ceiling is widened where the melody needs it: above melody 60, a ceiling of
    // 70 becomes 72. If it is NaN, the melody-based limit stands alone.
    return std::pair{floor, std::isnan(base) ? own : std::max(base, own)};
  };
  const ChordTimes chords(args.chordStates, [](const output_adapter_chord_metadata::MetaChordState& s) {
    return s.position.value_or(0);
  });
  std::vector<Position> positions(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& p = positions[i];
    p.m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, un[i].start);
    p.a0 = un[i].pitch;
    p.b0 = ln[i].pitch;
    p.chord = chord_facts(chords, tonic, un[i].start);
    const auto ub = bounds(up, rp::VoiceDir::Above, p.m);
    const auto lb = bounds(down, rp::VoiceDir::Below, p.m);
    const auto uc = pass.voice_candidates(p.a0, p.m, ub.first, ub.second, true, p.chord);
    const auto lc = pass.voice_candidates(p.b0, p.m, lb.first, lb.second, false, p.chord);
    // Keeps each pair once, at its lower cost.
    const auto add = [&](double a, double b, double cost) {
      for (auto& o : p.options) {
        if (o.a == a && o.b == b) {
          o.cost = std::min(o.cost, cost);
          return;
        }
      }
      p.options.push_back({a, b, cost});
    };
    for (const double a : uc)
      for (const double b : lc) {
        const double cost = pass.pair_cost(a, b, p);
        if (std::isfinite(cost)) add(a, b, cost);
      }
    // The present pair is an option at every index, so the present line is itself one of the paths
    // searched.
    const double current = pass.pair_cost(p.a0, p.b0, p);
    add(p.a0, p.b0, std::isfinite(current) ? current : kStuck);
    std::stable_sort(p.options.begin(), p.options.end(),
                     [](const PowerBothPairCandidate& x, const PowerBothPairCandidate& y) { return x.cost < y.cost; });
    if (p.options.size() > 64) p.options.resize(64);
  }
  std::vector<std::vector<double>> cost(n);
  // cost[i][k] is the cheapest total of a line ending in option k at index i, and back[i][k] is
  // the option before it on that line.
  std::vector<std::vector<std::optional<std::size_t>>> back(n);
  for (std::size_t i = 0; i < n; ++i) {
    cost[i].assign(positions[i].options.size(), kInf);
    back[i].assign(positions[i].options.size(), std::nullopt);
  }
  for (std::size_t k = 0; k < positions[0].options.size(); ++k) cost[0][k] = positions[0].options[k].cost;
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t k = 0; k < positions[i].options.size(); ++k) {
      const auto& ok = positions[i].options[k];
      for (std::size_t j = 0; j < positions[i - 1].options.size(); ++j) {
        if (!std::isfinite(cost[i - 1][j])) continue;
        const auto& oj = positions[i - 1].options[j];
        const double total = cost[i - 1][j] + ok.cost + pair_move(oj.a, oj.b, ok.a, ok.b);
        // The strict comparison keeps the earlier, cheaper-sorted predecessor on a tie.
        if (total < cost[i][k]) {
          cost[i][k] = total;
          back[i][k] = j;
        }
      }
    }
  }
  std::optional<std::size_t> end;
  double best = kInf;
  for (std::size_t k = 0; k < positions[n - 1].options.size(); ++k) {
    if (cost[n - 1][k] < best) {
      best = cost[n - 1][k];
      end = k;
    }
  }
  if (!end || !std::isfinite(best)) return;
  // Prices the present line with the same pair and movement costs, so that the two totals can be
  // compared.
  double reference = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = positions[i];
    const double c = pass.pair_cost(p.a0, p.b0, p);
    reference += std::isfinite(c) ? c : kStuck;
    if (i > 0) reference += pair_move(positions[i - 1].a0, positions[i - 1].b0, p.a0, p.b0);
  }
  // Savings under 40 are not worth a rewrite, and a NaN difference also ends here.
  if (!(reference - best >= 40)) return;
  std::vector<std::pair<double, double>> path(n);
  std::size_t k = *end;
  for (std::size_t i = n; i-- > 0;) {
    path[i] = {positions[i].options[k].a, positions[i].options[k].b};
    if (i > 0) {
      // A broken chain returns before any note has been written.
      if (!back[i][k]) return;
      k = *back[i][k];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    un[i].pitch = path[i].first;
    ln[i].pitch = path[i].second;
  }
}

}  // namespace harmony_core::engine::output_adapter_power_chords_2v_both_cleanup
