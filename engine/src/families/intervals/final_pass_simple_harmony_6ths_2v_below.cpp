/*
 * Moves the two voices below a melody onto sixth-based pitches, with voice 0 as the upper and
 * voice 1 as the lower. The stages run in a fixed order over the same voices, and each reads the
 * pitches the one before it left: single positions are repaired, one run is chosen over all
 * positions, then pitches off the scale or over a ceiling are replaced. The run's rows keep chord,
 * melody and start for the repairs that follow, while the pitches are read again from the voices.
 * Costs are sums in which lower is better, and infinity marks a pair that may not be chosen.
 */
#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below {

namespace cm = output_adapter_chord_metadata;
namespace fps = final_pass_sequence_optimizer;
namespace rp = output_adapter_range_policy;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::held_pair;
using interval_pass_support::kStepOffsets;
using interval_pass_support::pc;
using interval_pass_support::write_pair;
using output_adapter_types::OutputHarmonyVoice;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Semitones below the melody. The order counts too: candidates are gathered in it, and the stable
// sort leaves equal keys in the order gathered.
constexpr double kUpperDistances[] = {8, 9, 7, 5, 4, 3, 12};
constexpr double kLowerDistances[] = {15, 16, 12, 19, 9, 8, 7};
// Distances of the upper voice from the melody, each a minor or major sixth plus zero to two
// octaves. The lower voice goes 12 further down, so melody 72 with distance 8 gives 64 and 52.
constexpr double kParallelSixths[] = {8, 9, 20, 21, 32, 33};

std::span<const double> distances(int voice) {
  return voice == 0 ? std::span<const double>(kUpperDistances) : std::span<const double>(kLowerDistances);
}

bool harsh_class(double a) { return a == 1 || a == 6 || a == 11; }
// Seconds and sevenths of both sizes. Classes 1 and 11 are harsh as well, so a semitone can be
// charged under both tests.
bool close_class(double a) { return a == 1 || a == 2 || a == 10 || a == 11; }

double ceiling(const Args& args, int voice) {
  return rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, static_cast<std::size_t>(voice));
}

// Holds the caller's arguments by reference and must not outlive them. With no scale, in_scale
// accepts any pitch.
struct Values {
  const Args& args;
  std::optional<std::vector<double>> scale;
  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }
};

std::optional<std::vector<double>> scale_of(const Args& args) {
  return interval_pass_support::reduced_scale(args.scalePitchClasses);
}

// The triad the truth contract states for the position, when it is a
// sixth-anchored triad below the melody: (sixth, triad gap).
std::optional<std::pair<double, double>> triad_truth(const Args& args, std::span<const double> chord_pcs, double m,
                                                     bool* rescue_below = nullptr) {
  const auto truth = six::resolve_wide_harmony_sixths_preferred_truth_impl(
      "below", args.scalePitchClasses, chord_pcs, 2, m, six::wide_harmony_sixths_fifth_rescue_active());
  // Set before the early returns, so the caller gets an answer even when the function itself
  // returns nothing.
  if (rescue_below) {
    const auto* r = truth ? std::get_if<six::AboveSupportRescue>(&*truth) : nullptr;
    *rescue_below = r && r->side == "below";
  }
  if (!truth) return std::nullopt;
  const auto* t = std::get_if<six::SixthAnchoredTriad>(&*truth);
  if (!t || t->side != "below") return std::nullopt;
  return std::pair<double, double>{t->sixthGap, t->supportGap};
}

// The second result tells whether any sixth or triad pair fitted. If none did, the list is just
// the present pair, so a caller still has something to keep.
std::pair<std::vector<Pair>, bool> pair_candidates(const Values& v, const Pair& present,
                                                   std::span<const double> chord_pcs,
                                                   const std::optional<std::pair<double, double>>& triad, double m,
                                                   double s) {
  const double fu = sixths_pair_below_floor(v.args, 0, m);
  const double fl = sixths_pair_below_floor(v.args, 1, m);
  const double cu = ceiling(v.args, 0);
  const double cl = ceiling(v.args, 1);
  std::vector<Pair> pairs;
  for (const double g : kParallelSixths) {
    const double x = m - g;
    const double y = x - 12;
    if (fu <= x && x <= cu && fl <= y && y <= cl && x < m && y < m && v.in_scale(x) && v.in_scale(y))
      append_unique(pairs, Pair{x, y});
  }
  // Triads are a fallback: a single parallel pair that fits keeps them out. Their pitches must be
  // chord tones, which is not asked of the parallel sixths.
  if (pairs.empty() && triad) {
    const double x = m - triad->first;
    // The truth's own gap goes first, then both thirds and the fourth. Melody 60 with the triad
    // (8, 4) puts the upper voice at 52 and tries 48, 49 and 47 below it.
    for (const double k : {triad->second, 3.0, 4.0, 5.0}) {
      const double y = x - k;
      if (fu <= x && x <= cu && fl <= y && y <= cl && y < x && x < m && y < m && v.in_scale(x) && v.in_scale(y) &&
          contains(chord_pcs, pc(x)) && contains(chord_pcs, pc(y)))
        append_unique(pairs, Pair{x, y});
    }
  }
  if (pairs.empty()) return {{present}, false};
  std::vector<std::pair<double, Pair>> costed;
  for (const Pair& p : pairs)
    costed.emplace_back(sixths_pair_below_node_cost(v.args, p, present, chord_pcs, true, m, s), p);
  std::stable_sort(costed.begin(), costed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Pair> out;
  for (const auto& c : costed) out.push_back(c.second);
  // Added after the sort, so a present pair that is not among the new ones stands behind them
  // whatever it costs. A caller that takes the first fitting pair therefore meets the new ones
  // first.
  append_unique(out, present);
  if (out.size() > 10) out.resize(10);
  return {out, true};
}

std::optional<Pair> triad_fallback(const Values& v, std::span<const double> chord_pcs,
                                   const std::optional<std::pair<double, double>>& triad, double m) {
  if (!triad) return std::nullopt;
  const double x = m - triad->first;
  if (!(x < m) || x < sixths_pair_below_floor(v.args, 0, m) || x > ceiling(v.args, 0) ||
      !contains(chord_pcs, pc(x)) || !v.in_scale(x))
    return std::nullopt;
  const double fl = sixths_pair_below_floor(v.args, 1, m);
  const double cl = ceiling(v.args, 1);
  // The first gap that fits is taken, with no costs compared, so the truth's own gap wins over the
  // three general ones.
  for (const double k : {triad->second, 3.0, 4.0, 5.0}) {
    const double y = x - k;
    if (y < x && y < m && fl <= y && y <= cl && contains(chord_pcs, pc(y)) && v.in_scale(y)) return Pair{x, y};
  }
  return std::nullopt;
}

struct Row {
  std::vector<double> chordPcs;
  std::vector<Pair> pairs;
  std::size_t position = 0;
  double melody = 0;
  double start = 0;
  // The pair held when the row was built, after the local repairs. Node costs measure movement
  // from it, and it does not follow later writes.
  Pair current;
  bool rescueBelow = false;
  bool structured = false;
};

double melody_at(const Args& args, const std::vector<OutputHarmonyVoice>& voices, std::size_t i) {
  // The start comes from voice 0 alone, so the notes of both voices at index i are taken to begin
  // together.
  return interval_pass_support::melody_pitch_at(args.melodyNotes, i, voices[0].notes[i].start);
}

// The first stage: an unacceptable pair takes the cheapest pair of the two
// voices' candidates when 16 cheaper, or at any gain when a voice is over its
// ceiling.
void repair_pairs(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const Values& v) {
  const Args& args = v.args;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [u, l] = held_pair(voices, i);
    const double s = voices[0].notes[i].start;
    const double m = melody_at(args, voices, i);
    const SixthsBelowChord chord = sixths_pair_below_chord_at(args.chordStates, args.tonic, s);
    if (chord.pcs.empty()) continue;
    const double du = m - u;
    const double dl = m - l;
    const double dul = u - l;
    const double cu = jsmath::js_rem12(du);
    const double cl = jsmath::js_rem12(dl);
    const double cul = jsmath::js_rem12(dul);
    bool hard = false;
    bool search = false;
    // Being over a ceiling is the hard fault: it forces a search and also lowers the bar for
    // writing the result. Crossed voices, or a voice at or above the melody, force the search
    // alone.
    if (u > ceiling(args, 0)) {
      hard = true;
      search = true;
    } else {
      hard = l > ceiling(args, 1);
      if (u <= l || m <= u || m <= l || hard) {
        search = true;
      } else {
        hard = false;
        // From here on the pair is in order and in range, and the tests ask how it sounds. An
        // upper voice 6 below the melody is caught here as a tritone, while the same class at 18
        // passes this test.
        if (du <= 8 && harsh_class(cu)) search = true;
        if (!search && du <= 6 && (close_class(cu) || dl < 7 || du < 3)) search = true;
        if (!search && du > 6 && dl < 7) search = true;
        if (!search && ((dl <= 8 && harsh_class(cl)) || (dul <= 8 && harsh_class(cul)))) search = true;
        // Low down, narrow gaps count as faults of their own: 50 over 47 is searched because both
        // are at most 55 and only 3 apart, though a minor third is neither harsh nor close.
        if (!search && ((dul <= 6 && close_class(cul)) || (std::max(u, l) <= 55 && dul <= 3))) search = true;
        if (!search && (!contains(chord.pcs, pc(u)) || !contains(chord.pcs, pc(l)))) search = true;
        if (!search && (!v.in_scale(u) || !v.in_scale(l))) search = true;
      }
    }
    if (!search) continue;
    const auto ups = sixths_pair_below_voice_candidates(args, 0, chord, u, m);
    const auto lows = sixths_pair_below_voice_candidates(args, 1, chord, l, m);
    const Pair present{u, l};
    // Infinite when the voices are crossed or not below the melody, and then any candidate pair of
    // finite cost is gain enough.
    const double own = sixths_pair_below_local_cost(args, chord, present, m, s, u, l);
    Pair best = present;
    double best_cost = own;
    for (const double x : ups) {
      if (!(x < m)) continue;
      for (const double y : lows) {
        if (!(y < m && y < x)) continue;
        const double c = sixths_pair_below_local_cost(args, chord, present, m, s, x, y);
        // The small margin keeps the earlier pair when two costs differ only by rounding.
        if (best_cost > c + 1e-6) {
          best = {x, y};
          best_cost = c;
        }
      }
    }
    // A present cost of 130 gives way to 114 but not to 115, unless a ceiling was exceeded; then
    // any cheaper finite pair is written.
    if (best != present && ((hard && std::isfinite(best_cost)) || local_repair_pays(own, best_cost))) write_pair(voices, i, best);
  }
}

// The second stage: one run over parallel sixths (or the truth's triads),
// written when 10 cheaper or when a voice is over its ceiling.
std::vector<Row> choose_sequence(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const Values& v) {
  const Args& args = v.args;
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    Row r;
    r.position = i;
    r.melody = melody_at(args, voices, i);
    r.start = voices[0].notes[i].start;
    r.chordPcs = sixths_pair_below_chord_at(args.chordStates, args.tonic, r.start).pcs;
    r.current = held_pair(voices, i);
    const auto triad = triad_truth(args, r.chordPcs, r.melody, &r.rescueBelow);
    if (!r.chordPcs.empty()) {
      auto [pairs, structured] = pair_candidates(v, r.current, r.chordPcs, triad, r.melody, r.start);
      r.pairs = std::move(pairs);
      r.structured = structured;
    } else {
      // With no chord only the current pair is on offer, so the position stays put, but the leaps
      // to and from it still weigh on its neighbours' choice.
      r.pairs = {r.current};
    }
    rows.push_back(std::move(r));
  }
  // The optimiser works on single numbers, so each pair travels as a mark made by index_values,
  // and this turns the mark back into the row's pair.
  const auto pair_at = [&](std::size_t k, double value) {
    return interval_pass_support::marked_candidate(value, std::span<const Pair>(rows[k].pairs), rows[k].current);
  };
  std::vector<std::vector<Pair>> lists;
  for (const Row& r : rows) lists.push_back(r.pairs);
  const fps::NodeCost node = [&](std::size_t k, double value) {
    const Row& r = rows[k];
    return sixths_pair_below_node_cost(args, pair_at(k, value), r.current, r.chordPcs, r.structured, r.melody,
                                       r.start);
  };
  const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double pv, double value) {
    return sixths_pair_below_transition_cost(pair_at(pk, pv), pair_at(k, value));
  };
  const auto run = fps::optimize_final_pass_sequence(interval_pass_support::index_values(lists),
                                                     std::vector<double>(n, -1), node, trans);
  // One position over its ceiling is enough to have the whole best path written, whatever the
  // gain. Otherwise the path is adopted or dropped as a whole.
  bool out_of_range = false;
  for (const Row& r : rows)
    if (r.current.first > ceiling(args, 0) || r.current.second > ceiling(args, 1)) out_of_range = true;
  if (run.bestPath && (out_of_range || adopts_sequence(run.improvement)))
    for (std::size_t k = 0; k < rows.size(); ++k) write_pair(voices, rows[k].position, pair_at(k, (*run.bestPath)[k]));
  return rows;
}

// Positions off the scale take the cheapest in-scale sixth pair, or the
// truth's triad.
void repair_scale(std::vector<OutputHarmonyVoice>& voices, const std::vector<Row>& rows, const Values& v) {
  for (const Row& r : rows) {
    // Read from the voices and not from r.current, because the sequence stage may have written
    // another pair since.
    const Pair now = held_pair(voices, r.position);
    if (v.in_scale(now.first) && v.in_scale(now.second)) continue;
    if (r.rescueBelow || r.chordPcs.empty()) continue;
    const auto triad = triad_truth(v.args, r.chordPcs, r.melody);
    const auto pairs = pair_candidates(v, now, r.chordPcs, triad, r.melody, r.start).first;
    std::optional<Pair> best;
    double best_cost = kInf;
    for (const Pair& p : pairs) {
      // The list can include the present pair, which is off the scale here and drops out at this
      // test.
      if (!v.in_scale(p.first) || !v.in_scale(p.second)) continue;
      const double c = sixths_pair_below_node_cost(v.args, p, now, r.chordPcs, r.structured, r.melody, r.start);
      if (c < best_cost) {
        best = p;
        best_cost = c;
      }
    }
    if (!best) best = triad_fallback(v, r.chordPcs, triad, r.melody);
    if (best) write_pair(voices, r.position, *best);
  }
}

// Positions over a ceiling move down whole octaves, or take the first sixth
// pair under both ceilings.
void repair_ceilings(std::vector<OutputHarmonyVoice>& voices, const std::vector<Row>& rows, const Values& v) {
  const double cu = ceiling(v.args, 0);
  const double cl = ceiling(v.args, 1);
  for (const Row& r : rows) {
    const auto [u, l] = held_pair(voices, r.position);
    if ((u <= cu && l <= cl) || r.chordPcs.empty()) continue;
    const double m = r.melody;
    // Octaves both voices need to come under their ceilings, counted at once.
    const double over = std::max(std::ceil((u - cu) / 12), std::ceil((l - cl) / 12));
    const double steps = std::isfinite(over) && over > 0 ? over : 0;
    const double x = u - 12 * steps;
    const double y = l - 12 * steps;
    if (steps > 0 && x <= cu && y <= cl && sixths_pair_below_floor(v.args, 0, m) <= x &&
        sixths_pair_below_floor(v.args, 1, m) <= y && x < m && y < m && y < x && v.in_scale(x) && v.in_scale(y)) {
      write_pair(voices, r.position, {x, y});
      continue;
    }
    const auto triad = triad_truth(v.args, r.chordPcs, m);
    // Since new pairs come sorted by node cost, the first one under both ceilings is also the
    // cheapest of those that fit. If none fits, the position keeps its pair.
    for (const Pair& p : pair_candidates(v, {u, l}, r.chordPcs, triad, m, r.start).first) {
      if (p.first <= cu && p.second <= cl && p.second < p.first && p.first < m && p.second < m) {
        write_pair(voices, r.position, p);
        break;
      }
    }
  }
}

// Positions still off the scale take the truth's triad.
void sweep_scale(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const Values& v) {
  for (std::size_t i = 0; i < n; ++i) {
    const double m = melody_at(v.args, voices, i);
    const auto chord = sixths_pair_below_chord_at(v.args.chordStates, v.args.tonic, voices[0].notes[i].start);
    const auto [u, l] = held_pair(voices, i);
    if (chord.pcs.empty() || (v.in_scale(u) && v.in_scale(l))) continue;
    // A truth that is a rescue holds no triad, so the fallback gives nothing and such a position
    // stays as it is in this stage too.
    if (const auto p = triad_fallback(v, chord.pcs, triad_truth(v.args, chord.pcs, m), m)) write_pair(voices, i, *p);
  }
}

}  // namespace

SixthsBelowChord sixths_pair_below_chord_at(std::span<const cm::MetaChordState> states, std::optional<double> tonic,
                                            double t) {
  SixthsBelowChord out;
  auto chord = interval_pass_support::latest_chord(states, tonic.value_or(0), t, true);
  if (!chord) return out;
  // Root and fifth are read by place, which relies on a symbol's chord listing at least three
  // classes with the root first and the fifth third. Both must be read before the classes are
  // moved out below.
  if (chord->fromSymbol) {
    out.root = chord->pcs[0];
    out.fifth = chord->pcs[2];
  }
  out.pcs = std::move(chord->pcs);
  return out;
}

double sixths_pair_below_floor(const Args& args, int voice, double m) {
  const bool upper = voice == 0;
  // The floors sink with the melody so that there is room left under it: at melody 52 they are 36
  // and 31. The configured minimums count only above 60.
  if (m <= 43) return upper ? 31 : 28;
  if (m <= 46) return upper ? 33 : 28;
  if (m <= 50) return upper ? 34 : 29;
  if (m <= 55) return upper ? 36 : 31;
  if (m <= 60) return upper ? 37 : 33;
  return upper ? args.harmonyMinPitchUpper : args.harmonyMinPitchBass;
}

double sixths_pair_below_voice_key(int voice, double c, double m, const SixthsBelowChord& chord, double x) {
  const double d = m - x;
  const double a = jsmath::js_rem12(std::fabs(d));
  const bool upper = voice == 0;
  // Ranks one voice by itself, before pairs are formed. The charges add up: an upper voice one
  // semitone below the melody takes 300, 240 and 620 on top of its movement and distance.
  double key = std::fabs(x - c) + (upper ? 22 : 10) * dist(d, distances(voice));
  if (!contains(chord.pcs, pc(x))) key += upper ? 30 : 18;
  if (upper) {
    if (d < 3) key += 300;
    if (d <= 6 && close_class(a)) key += 240;
    if (harsh_class(a)) key += d <= 8 ? 620 : 240;
  } else {
    if (d < 7) key += 180;
    if (harsh_class(a)) key += d <= 8 ? 280 : 80;
    if (chord.root && chord.fifth && pc(x) != *chord.root && pc(x) != *chord.fifth) key += 10;
  }
  return key;
}

std::vector<double> sixths_pair_below_voice_candidates(const Args& args, int voice, const SixthsBelowChord& chord,
                                                       double c, double m) {
  std::vector<double> pool;
  append_unique(pool, c);
  for (const double o : kStepOffsets) append_unique(pool, c + o);
  for (const double g : distances(voice)) {
    append_unique(pool, m - g);
    append_unique(pool, m - g - 12);
  }
  const auto spread = [&](double anchor, double q) {
    // Places a pitch class in the anchor's octave and in two octaves on either side. Anchor 50
    // lies in octave 4, so class 7 gives 31, 43, 55, 67 and 79.
    const double o = std::floor(anchor / 12);
    for (int j = -2; j <= 2; ++j) append_unique(pool, (o + j) * 12 + pc(q));
  };
  std::vector<double> anchors;
  for (const double g : distances(voice)) anchors.push_back(m - g);
  anchors.push_back(c);
  for (const double a : anchors)
    for (const double q : chord.pcs) spread(a, q);
  if (voice == 1) {
    const double lower_anchors[] = {m - 7, m - 9, m - 12, m - 15, c};
    if (chord.root)
      for (const double a : lower_anchors) spread(a, *chord.root);
    if (chord.fifth)
      for (const double a : lower_anchors) spread(a, *chord.fifth);
  }
  const auto scale = scale_of(args);
  const double floor = sixths_pair_below_floor(args, voice, m);
  const double top = ceiling(args, voice);
  std::vector<std::pair<double, double>> kept;
  for (const double x : pool)
    if (floor <= x && x <= top && x < m && (!scale || contains(*scale, pc(x))))
      kept.emplace_back(sixths_pair_below_voice_key(voice, c, m, chord, x), x);
  // The current pitch comes back even if it breaks a limit itself, so the pair search has at least
  // one candidate for each voice.
  if (kept.empty()) return {c};
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t k = 0; k < kept.size() && k < 16; ++k) out.push_back(kept[k].second);
  return out;
}

double sixths_pair_below_local_cost(const Args& args, const SixthsBelowChord& chord, const Pair& present, double m,
                                    double s, double x, double y) {
  if (x <= y || x >= m || y >= m) return kInf;
  const double da = m - x;
  const double db = m - y;
  const double dab = x - y;
  const double ca = jsmath::js_rem12(da);
  const double cb = jsmath::js_rem12(db);
  const double cab = jsmath::js_rem12(dab);
  double cost = 24 * dist(da, kUpperDistances) + 10 * dist(db, kLowerDistances) + 1.15 * std::fabs(x - present.first) +
                0.9 * std::fabs(y - present.second);
  if (x < sixths_pair_below_floor(args, 0, m)) cost += 1200;
  if (y < sixths_pair_below_floor(args, 1, m)) cost += 900;
  if (const auto scale = scale_of(args)) {
    if (!contains(*scale, pc(x))) cost += 1800;
    if (!contains(*scale, pc(y))) cost += 1800;
  }
  if (!contains(chord.pcs, pc(x))) cost += 90;
  if (!contains(chord.pcs, pc(y))) cost += 36;
  if (da < 3) cost += 1800;
  if (da <= 8 && harsh_class(ca)) cost += 2300;
  if (da <= 6 && close_class(ca)) cost += 460;
  if (db < 7) cost += 620;
  if (db <= 8 && harsh_class(cb)) cost += 700;
  if (db <= 6 && close_class(cb)) cost += 200;
  if (dab <= 8 && harsh_class(cab)) cost += 900;
  if (dab <= 6 && close_class(cab)) cost += 280;
  // The low-register charges pile up: a gap of 3 pays 1700 and 620, a gap of 4 only 620, and a gap
  // of 5 only 120.
  if (std::max(x, y) <= 55) {
    if (dab <= 3) cost += 1700;
    if (dab <= 4) cost += 620;
    if (dab == 5) cost += 120;
  }
  if (dab >= 5 && dab <= 12) cost -= 36;
  if (m <= 50 && da < 5) cost += 360;
  if (m <= 52 && db < 9) cost += 180;
  // Position within a group of four beats: a start of 6 gives 2, a strong beat, where a root in
  // the lower voice earns 40 instead of 16.
  const double beat = s - 4 * std::trunc(s / 4);
  if (chord.root && pc(y) == *chord.root)
    cost -= (beat == 0 || beat == 2) ? 40 : 16;
  else if (chord.fifth && pc(y) == *chord.fifth)
    cost -= 10;
  return cost;
}

double sixths_pair_below_node_cost(const Args& args, const Pair& pair, const Pair& reference,
                                   std::span<const double> chord_pcs, bool structured, double m, double s) {
  const auto [x, y] = pair;
  if (!(y < x && x < m && y < m)) return kInf;
  const double da = m - x;
  const double db = m - y;
  const double ka = pc(da);
  const double kb = pc(db);
  // Recognises a triad hung on the sixth: melody 72 with 64 and 60 has distance 8, a gap of 4 and
  // a total of 12, and qualifies if both are chord tones. It is then spared the charges for a
  // lower voice that is not the upper one's octave.
  const bool support = structured && (ka == 8 || ka == 9) && (x - y == 3 || x - y == 4 || x - y == 5) && db >= 12 &&
                       contains(chord_pcs, pc(x)) && contains(chord_pcs, pc(y));
  double cost = 0.8 * std::fabs(x - reference.first) + 0.7 * std::fabs(y - reference.second);
  if (ka != 8 && ka != 9) cost += 5000;
  if (!support) {
    if (kb != 8 && kb != 9) cost += 5000;
    if (y != x - 12) cost += 2600;
  }
  if (x < sixths_pair_below_floor(args, 0, m)) cost += 1800;
  if (y < sixths_pair_below_floor(args, 1, m)) cost += 1400;
  // Charged once, even if both pitches are off the scale; the local cost charges each pitch.
  if (const auto scale = scale_of(args); scale && (!contains(*scale, pc(x)) || !contains(*scale, pc(y)))) cost += 1800;
  if (!contains(chord_pcs, pc(x))) cost += 16;
  if (!contains(chord_pcs, pc(y))) cost += 10;
  if (da == 8 || da == 9) cost -= 28;
  if (db == 20 || db == 21)
    cost -= 22;
  else if (db == 32 || db == 33)
    cost += 24;
  // Keeps a triad dearer than a parallel pair of sixths that fits equally well.
  if (support) cost += 220;
  const double beat = s - 4 * std::trunc(s / 4);
  if ((beat == 0 || beat == 2) && contains(chord_pcs, pc(y))) cost -= 8;
  return cost;
}

double sixths_pair_below_transition_cost(const Pair& from, const Pair& to) {
  const auto leap = [](double d) {
    // The surcharge jumps at each bracket and then grows per semitone: 9 costs 8.1, 10 costs 205
    // and 12 costs 604.8.
    double c = 0.9 * d;
    if (d >= 24)
      c += 1520 + 92 * (d - 23);
    else if (d >= 19)
      c += 860 + 84 * (d - 18);
    else if (d >= 12)
      c += 520 + 74 * (d - 11);
    else if (d >= 10)
      c += 170 + 26 * (d - 9);
    return c;
  };
  const double du = std::fabs(to.first - from.first);
  const double dl = std::fabs(to.second - from.second);
  double cost = 0.95 * leap(du) + 1.15 * leap(dl);
  if (du >= 12 && dl >= 12)
    cost += 220;
  else if (du >= 12 || dl >= 12)
    cost += 100;
  if (du <= 5 && dl <= 5) cost -= 18;
  return cost;
}

void apply_simple_harmony_6ths_2v_below_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                           std::size_t /*voice_count*/, const Args& args) {
  if (voices.size() < 2 || args.melodyNotes.empty()) return;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  // The shortest voice sets the length, counting voices past the first two, so an index below n is
  // valid in all of them.
  for (const auto& voice : voices) n = std::min(n, voice.notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 3000)) return;
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  const Values v{args, scale_of(args)};
  // The order matters: the sequence measures movement from the repaired pairs, and the later
  // repairs need the rows it returns. Without a scale the two scale stages would find nothing to
  // do.
  repair_pairs(voices, n, v);
  const auto rows = choose_sequence(voices, n, v);
  if (v.scale) repair_scale(voices, rows, v);
  repair_ceilings(voices, rows, v);
  if (v.scale) sweep_scale(voices, n, v);
}

// An infinite present cost passes against any finite one. If both are infinite the difference is
// not a number and the test fails, so nothing is written.
bool local_repair_pays(double present, double best) { return present - best >= 16; }
bool adopts_sequence(double improvement) { return improvement >= 10; }

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below
