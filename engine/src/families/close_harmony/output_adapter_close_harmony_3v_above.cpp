/*
 * Re-pitches harmony voices in place for the "close-harmony" preset with "above" placement; with
 * other settings a pass returns without touching them. Four passes share one scheme: at a note
 * position they take the melody pitch, the present stack and what they need of the chord and
 * scale, list pitches for each voice, price whole stacks and write the cheapest back if it saves
 * enough. The ordering guard and the third restore move single voices instead. Voice 0 is the top
 * of a stack and voice 2 the bottom of three. Notes keep their starts and their number, and
 * positions past the shortest voice stay as they are.
 */
#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/close_harmony/close_harmony_3v_stack_scoring.hpp"
#include "request/tune_lookup.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_above {

using pitch_arithmetic::pitch_class;

// Folds the scale to pitch classes without repeats, so a scale given as 0, 7, 12 becomes 0, 7.
std::vector<double> scale_set_of(std::span<const double> scale) {
  std::vector<double> out;
  for (const double x : scale) pitch_arithmetic::add_unique(out, pitch_class(x));
  return out;
}

// Scans the states for the latest chord begun by the given time whose root and quality can both be
// read, and gives its root, third and fifth as pitch classes. With no such chord the answer is
// empty, which callers treat as "chord unknown".
std::optional<std::vector<double>> chord_pitch_classes_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double time) {
  // A chord that starts up to 0.01 after the asked time still counts as begun, so small timing
  // differences don't pick the chord before it.
  const double limit = time + 0.01;
  double best = -std::numeric_limits<double>::infinity();
  std::optional<std::vector<double>> out;
  for (const auto& st : states) {
    const double s = st.position.value_or(std::numeric_limits<double>::quiet_NaN());
    // Both tests are false for a NaN start, so a state without one is never skipped here.
    if (s > limit || best > s) continue;
    const auto interval = chord_metadata::chord_root_interval(st.chord);
    const auto quality = chord_metadata::chord_quality(st.chord);
    // A chord that can't be read leaves both `out` and `best` alone, so the last readable chord
    // stays in force.
    if (!interval || !quality) continue;
    // Qualities other than minor and diminished take the major third, and those other than
    // diminished take the fifth of 7. A minor chord on interval 9 with tonic 0 gives 9, 0, 4.
    const double third = (*quality == "diminished" || *quality == "minor") ? 3 : 4;
    const double fifth = *quality == "diminished" ? 6 : 7;
    const double root = pitch_class(*interval + tonic);
    // The order root, third, fifth matters, because later code reads the third at index 1.
    out = std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
    best = s;
  }
  return out;
}

namespace {

// Gives one entry per state at the same index, empty where no triad comes out, so an index found
// by the lookup fits both lists.
std::vector<std::optional<std::vector<double>>> triads_of(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic) {
  std::vector<std::optional<std::vector<double>>> triads;
  triads.reserve(states.size());
  for (const auto& st : states) triads.push_back(output_adapter_chord_metadata::simple_triad_classes(st.chord, tonic));
  return triads;
}

}  // namespace

// Works out the triads once for the whole table, so that asking at every note position doesn't
// read the chord names again. The lookup is told a state's start (NaN where it has none) and
// whether it has a triad.
ChordTriadTable::ChordTriadTable(std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic)
    : states_(states),
      tonic_(tonic),
      triads_(triads_of(states, tonic)),
      latest_(
          states.size(),
          [&](std::size_t i) { return states[i].position.value_or(std::numeric_limits<double>::quiet_NaN()); },
          [&](std::size_t i) { return triads_[i].has_value(); }) {}

// Uses the quick lookup only while the starts ascend; otherwise the last usable state need not be
// the latest one, so the full scan answers instead.
std::optional<std::vector<double>> ChordTriadTable::at(double time) const {
  if (!latest_.ascending()) return chord_pitch_classes_at(states_, tonic_, time);
  // Each usable state begun by the limit starts no earlier than those before
  // it, so the last of them stands; a NaN limit passes over none.
  const std::optional<std::size_t> k = latest_.latest_by_or_every(time + 0.01);
  // No usable chord begun by then gives an empty answer, as in the full scan.
  return k ? triads_[*k] : std::nullopt;
}

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using Stack3 = close_harmony_3v_stack_scoring::Stack3;
using Triad = std::optional<std::vector<double>>;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
namespace sc = close_harmony_3v_stack_scoring;
namespace rp = output_adapter_range_policy;

constexpr std::size_t kTransitionCounter = 8;

// Takes an interval already reduced to 0..11 and picks out the semitone, the tritone and the major
// seventh.
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
// Unlike harsh, this takes in the whole tone and the minor seventh (2 and 10) and leaves out the
// tritone.
bool second(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }
// |x| mod 12 is 1, 6 or 11 within 8 semitones.
bool harsh_near(double x) { return std::fabs(x) <= 8 && harsh(jsmath::js_rem12(std::fabs(x))); }

// An absent scale and an empty one both become "no scale", which scale_tone reads as every pitch
// allowed. Passing an empty set on would reject every pitch.
std::optional<std::vector<double>> scale_of(const std::optional<std::span<const double>>& scale) {
  if (!scale || scale->empty()) return std::nullopt;
  return scale_set_of(*scale);
}
bool scale_tone(const std::optional<std::vector<double>>& set, double x) {
  return !set || contains(*set, pitch_class(x));
}

// The result is the number of positions at which every counted voice has a note, so loops bounded
// by it can index all of them. A count of zero gives 0 rather than the starting maximum.
std::size_t shortest(const Voices& voices, std::size_t count) {
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (std::size_t v = 0; v < count; ++v) n = std::min(n, voices[v].notes.size());
  return count == 0 ? 0 : n;
}

// Melody note n, or past the melody's end the one starting nearest voice 0's note.
double melody_at(std::span<const types::Note> melody, const Voices& voices, std::size_t n) {
  return tune_lookup::tune_by_index(melody, n, voices[0].notes[n].start);
}

// Needs three voices that each have a note n; shortest gives the bound for n.
Stack3 stack_at(const Voices& voices, std::size_t n) {
  return {voices[0].notes[n].pitch, voices[1].notes[n].pitch, voices[2].notes[n].pitch};
}
void put(Voices& voices, std::size_t n, const Stack3& s) {
  for (std::size_t v = 0; v < 3; ++v) voices[v].notes[n].pitch = s[v];
}

// The circular distance of the melody's class from the chord's third is not
// 0 or 1 and no voice holds the third.
bool third_missing(const Triad& chord, double m, const Stack3& h) {
  // Without a known chord nothing counts as missing, so an unknown chord doesn't by itself mark a
  // position as bad.
  if (!chord || chord->size() < 2) return false;
  const double third = (*chord)[1];
  const double pm = pitch_class(m);
  if (pm == third) return false;
  // A melody one semitone from the third would rub against it, so its absence is accepted. With
  // the third at 4 and the melody at 5 the two distances are 11 and 1, and the smaller one ends
  // the test.
  if (std::min(jsmath::js_rem12(third - pm + 12), jsmath::js_rem12(pm - third + 12)) == 1) return false;
  return pitch_class(h[0]) != third && pitch_class(h[1]) != third && pitch_class(h[2]) != third;
}

// ---- stack cleanup ----

constexpr double kCleanupMoves[] = {-24, -22, -20, -18, -16, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                    1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 16, 18, 20, 22, 24};

// Gives the wanted distances above the melody, widest for voice 0. Over a melody of 60 the top
// voice aims at 70, 72, 74, 75 or 76, but at 67 to 70 or 72 when the stack is near its ceiling.
std::span<const double> cleanup_targets(std::size_t voice, bool tight) {
  static constexpr double k0[] = {10, 12, 14, 15, 16};
  static constexpr double k0t[] = {7, 8, 9, 10, 12};
  static constexpr double k1[] = {7, 8, 9, 10, 12};
  static constexpr double k1t[] = {5, 7, 8, 9, 10};
  static constexpr double k2[] = {3, 4, 5, 7, 8};
  static constexpr double k2t[] = {3, 4, 5, 7};
  if (voice == 0) return tight ? std::span<const double>(k0t) : k0;
  if (voice == 1) return tight ? std::span<const double>(k1t) : k1;
  return tight ? std::span<const double>(k2t) : k2;
}

// Holds what one position looks like when read, plus the stacks shortlisted for it in the sequence
// stage. The candidates stay empty during the first stage.
struct CleanupPosition {
  double m = 0;
  Stack3 current{};
  Triad chord;
  bool tight = false;
  std::vector<Stack3> candidates;
  // The context borrows the chord from this object and the scale from the caller, so both must
  // outlive it and stay unchanged while it is in use.
  sc::Close3vAboveStackContext context(const std::optional<std::vector<double>>& scale) const {
    sc::Close3vAboveStackContext c;
    c.melody = m;
    c.current = current;
    c.nearCeiling = tight;
    if (chord) c.chordTriad = std::span<const double>(*chord);
    if (scale) c.scaleSet = std::span<const double>(*scale);
    return c;
  }
};

// Gathers pitches from three sources: moves from the present pitch, wanted distances above the
// melody, and chord tones around both. It then drops those out of range, off the scale or not
// above the melody, and shortlists the rest by key.
std::vector<double> cleanup_voice_candidates(const CloseHarmony3vAboveArgs& a,
                                             const std::optional<std::vector<double>>& scale,
                                             const CleanupPosition& p, std::size_t voice, double ceiling) {
  const double c = p.current[voice];
  const double m = p.m;
  pitch_arithmetic::UniqueList raw;
  raw.add(c);
  for (const double d : kCleanupMoves) raw.add(c + d);
  const auto targets = cleanup_targets(voice, p.tight);
  for (const double t : targets) {
    raw.add(m + t);
    // Near the ceiling the targets are not repeated one and two octaves higher.
    if (!p.tight) {
      raw.add(m + t + 12);
      raw.add(m + t + 24);
    }
  }
  const bool known = p.chord && !p.chord->empty();
  if (known) {
    // Six places fit the longest target list, five entries, plus the present pitch. A longer list
    // in cleanup_targets needs a larger array here.
    std::array<double, 6> anchors{};
    std::size_t placed = 0;
    for (const double t : targets) anchors[placed++] = m + t;
    anchors[placed++] = c;
    raw.add_octave_grid(std::span<const double>(anchors.data(), placed), *p.chord, 2);
  }
  const double floor = static_cast<double>(voice) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
  std::vector<double> kept;
  for (const double x : raw.items()) {
    // Floor and ceiling are inclusive while the melody is a strict bound, so a unison with the
    // melody is dropped.
    if (floor <= x && x <= ceiling && x > m && scale_tone(scale, x)) kept.push_back(x);
  }
  // The list is never empty: if nothing passes, the present pitch stands even though it failed the
  // filter itself. The search still rejects it when it isn't above the melody.
  if (kept.empty()) return {c};
  const std::span<const double> triad = known ? std::span<const double>(*p.chord) : std::span<const double>();
  // The limit of 20 pitches per voice keeps the three-deep search to at most 8,000 stacks.
  sc::order_and_cut(kept, 20, [&](double x) {
    return sc::close_3v_above_voice_pitch_key(x, voice, c, m, p.tight, triad, known);
  });
  return kept;
}

// Every stack from the three lists, walked depth first, that stays above the
// melody and keeps the voices in order (equal pitches allowed): visited with
// its place in each list.
template <class Visit>
void search(const std::array<std::vector<double>, 3>& lists, double m, Visit visit) {
  for (std::size_t i = 0; i < lists[0].size(); ++i) {
    const double x = lists[0][i];
    if (!(x > m)) continue;
    for (std::size_t j = 0; j < lists[1].size(); ++j) {
      const double y = lists[1][j];
      // Two voices may share a pitch here, unlike in cheapest_descending, so unisons within the
      // stack are left to the cost to judge.
      if (!(y > m && y <= x)) continue;
      for (std::size_t k = 0; k < lists[2].size(); ++k) {
        const double z = lists[2][k];
        if (!(z > m && z <= y)) continue;
        // The places i, j and k go along with the pitches because the caller's scorer looks costs
        // up by list place, not by pitch.
        visit(Stack3{x, y, z}, i, j, k);
      }
    }
  }
}

// The cheapest strictly descending stack from the three lists (voice 0's
// outermost), starting from the current stack; a stack replaces the best only
// when cheaper by more than 1e-6. Gives the stack and how much it saves.
template <class Cost>
std::pair<Stack3, double> cheapest_descending(const std::array<std::vector<double>, 3>& lists, const Stack3& current,
                                              Cost cost) {
  // The present stack sets the price to beat even if its own voices are crossed. If nothing is
  // cheaper, it comes back with a saving of 0.
  Stack3 best = current;
  const double own = cost(current);
  double best_cost = own;
  for (const double x : lists[0]) {
    for (const double y : lists[1]) {
      if (!(y < x)) continue;
      for (const double z : lists[2]) {
        if (!(z < y)) continue;
        const Stack3 s = {x, y, z};
        const double c = cost(s);
        if (best_cost > c + 1e-6) {
          best = s;
          best_cost = c;
        }
      }
    }
  }
  return {best, own - best_cost};
}

// Decides whether the first stage may skip a position. Every test must pass, and a position near
// the ceiling never does, so such positions are always searched.
bool cleanup_position_fine(const CleanupPosition& p) {
  const Stack3& h = p.current;
  const double m = p.m;
  if (third_missing(p.chord, m, h)) return false;
  for (const double x : h) {
    const double e = x - m;
    // The harsh test stops at eight semitones: over a melody of 60, a voice at 66 fails as a
    // tritone, while one at 71 passes although its distance is 11.
    if (!(e > 0) || (e <= 8 && harsh(jsmath::js_rem12(e)))) return false;
  }
  const double g01 = h[0] - h[1];
  const double g12 = h[1] - h[2];
  if ((g01 <= 8 && harsh(jsmath::js_rem12(std::fabs(g01)))) || (g12 <= 8 && harsh(jsmath::js_rem12(std::fabs(g12))))) {
    return false;
  }
  // Caps how far the stack may spread from the melody. Over a melody of 60 the voices may reach
  // 78, 74 and 69.
  if (!(h[0] - m <= 18 && h[1] - m <= 14 && h[2] - m <= 9)) return false;
  return h[0] >= h[1] && h[1] >= h[2] && !p.tight;
}

// Decides whether the sequence stage is worth running. It is not the opposite of
// cleanup_position_fine: a wide spread or nearness to the ceiling alone doesn't make a position
// poor, while close spacing in a low register does.
bool cleanup_position_poor(const CleanupPosition& p) {
  const Stack3& h = p.current;
  const double m = p.m;
  if (third_missing(p.chord, m, h)) return true;
  for (const double x : h) {
    const double e = x - m;
    if (e <= 0 || (std::fabs(e) <= 8 && harsh(jsmath::js_rem12(std::fabs(e))))) return true;
  }
  const double g01 = h[0] - h[1];
  const double g12 = h[1] - h[2];
  if ((g01 <= 8 && harsh(jsmath::js_rem12(std::fabs(g01)))) || (g12 <= 8 && harsh(jsmath::js_rem12(std::fabs(g12))))) {
    return true;
  }
  // Low voices close together count as poor: voice 1 at 60 or below with voice 0 at most 3 above
  // it, or voice 2 at 55 or below with voice 1 at most 4 above it. Near the ceiling this is
  // waived, as the stack has little room to open.
  return !p.tight && ((h[1] <= 60 && g01 <= 3) || (h[2] <= 55 && g12 <= 4));
}

// The price climbs in steps so that leaps are a last resort: 5 semitones cost 3.5, 10 cost 28 + 74
// + 4 = 106, and 12 cost 30 + 310 + 9 = 349.
double move_cost(double d) {
  if (d < 9) return 0.7 * d;
  if (d < 12) return (d - 8) * 14 + 74 + 0.4 * d;
  return (d - 11) * 30 + 310 + 0.75 * d;
}

}  // namespace

// The step cost between consecutive stacks of the three voices above the
// melody; each evaluation counts one unit of work.
double close_3v_above_transition_cost(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  work_count::advance(kTransitionCounter);
  const double d0 = std::fabs(q[0] - p[0]);
  const double d1 = std::fabs(q[1] - p[1]);
  const double d2 = std::fabs(q[2] - p[2]);
  const int L = (d0 >= 12 ? 1 : 0) + (d1 >= 12 ? 1 : 0) + (d2 >= 12 ? 1 : 0);
  // A and B measure how much the gaps between neighbouring voices change. Both are 0 when the
  // whole stack moves in parallel.
  const double A = std::fabs((q[0] - q[1]) - (p[0] - p[1]));
  const double B = std::fabs((q[1] - q[2]) - (p[1] - p[2]));
  double cost = 1.08 * move_cost(d0) + move_cost(d1) + 0.95 * move_cost(d2);
  // Leaps of an octave or more in several voices add up. A whole stack shifted by 12 pays 1057.47
  // for its moves, then 240 for keeping its shape, 180 for two or more leaps and 220 for all
  // three, 1697.47 in total.
  if (L >= 2 && A <= 2 && B <= 2) cost += 240;
  if (L >= 2) cost += 180;
  if (L == 3) cost += 220;
  // A nearly still step earns a discount, so the cost can fall below zero: an unchanged stack
  // costs -24.
  if (d0 <= 2 && d1 <= 2 && d2 <= 2) cost -= 24;
  return cost + 0.5 * A + 0.5 * B;
}

// Works in two stages. The first repairs faulty positions one at a time and writes them at once;
// the second reads the repaired voices again, shortlists stacks for every position and picks a
// path through them that also weighs the steps between positions. What the first stage wrote stays
// even if the second changes nothing.
void run_output_adapter_close_harmony_3v_above_cleanup_pass(Voices& voices, std::size_t voice_count,
                                                            const CloseHarmony3vAboveArgs& args) {
  // Re-chooses close chord stacks above the melody where one breaks the style's rules, then as a sequence.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" || voice_count != 3 ||
      voices.size() < 3) {
    return;
  }
  const auto scale = scale_of(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const ChordTriadTable triads(args.chordStates, tonic);
  const std::size_t n = shortest(voices, 3);
  if (n == 0) return;
  std::array<double, 3> ceiling{};
  // Ceilings are asked once per voice and hold for the whole pass.
  for (std::size_t v = 0; v < 3; ++v) ceiling[v] = args.voiceCeilingCallback(v, "above");
  // Reads the voices as they stand at the time of the call, which is how the second stage comes to
  // see the first stage's repairs.
  const auto read = [&](std::size_t k) {
    CleanupPosition p;
    p.m = melody_at(args.melodyNotes, voices, k);
    p.current = stack_at(voices, k);
    p.chord = triads.at(voices[0].notes[k].start);
    p.tight = sc::close_3v_above_near_ceiling(ceiling[0], p.m, p.current[2]);
    return p;
  };
  const auto lists_of = [&](const CleanupPosition& p) {
    std::array<std::vector<double>, 3> lists;
    for (std::size_t v = 0; v < 3; ++v) lists[v] = cleanup_voice_candidates(args, scale, p, v, ceiling[v]);
    return lists;
  };

  // A request whose work budget is spent is refused at the end of its chain:
  // the pass stops as soon as it is.
  const auto spent = [] { return !work_count::within_budget(0); };
  for (std::size_t k = 0; k < n; ++k) {
    // Stopping here keeps the positions already rewritten; the remaining ones stay as they were.
    if (spent()) return;
    const CleanupPosition p = read(k);
    if (cleanup_position_fine(p)) continue;
    const auto lists = lists_of(p);
    const auto context = p.context(scale);
    // The scorer is built for these very lists and is asked by list place, so the lists must not
    // be reordered or cut after this point.
    const sc::Close3vAboveListCosts score(context, lists);
    Stack3 best = p.current;
    double best_cost = sc::close_3v_above_stack_cost(p.current, context);
    search(lists, p.m, [&](const Stack3& s, std::size_t i0, std::size_t i1, std::size_t i2) {
      const double c = score(i0, i1, i2);
      if (best_cost > c + 1e-6) {
        best = s;
        best_cost = c;
      }
    });
    const double current_cost = sc::close_3v_above_stack_cost(p.current, context);
    // Small gains don't justify disturbing the line. A saving of 19 is written near the ceiling,
    // where 18 is enough, but not elsewhere, where 20 is needed.
    if (best != p.current && current_cost - best_cost >= (p.tight ? 18 : 20)) put(voices, k, best);
  }

  std::vector<CleanupPosition> states;
  // A position's stacks and their costs, kept in room reused from one position to the next.
  std::vector<Stack3> full;
  // Runs in step with `full`: costs[i] belongs to full[i], so both must be cleared and extended
  // together.
  std::vector<double> costs;
  for (std::size_t k = 0; k < n; ++k) {
    if (spent()) return;
    CleanupPosition p = read(k);
    const auto lists = lists_of(p);
    const auto context = p.context(scale);
    const sc::Close3vAboveListCosts score(context, lists);
    full.clear();
    costs.clear();
    search(lists, p.m, [&](const Stack3& s, std::size_t i0, std::size_t i1, std::size_t i2) {
      full.push_back(s);
      costs.push_back(score.cost(i0, i1, i2));
    });
    // The per-voice lists hold no repeats, so only the shifted stacks can repeat a listed one. A fitting
    // stack is among those searched exactly when each voice's pitch is in its list.
    std::vector<Stack3> shifted;
    const auto searched = [&lists](const Stack3& s) {
      return contains(lists[0], s[0]) && contains(lists[1], s[1]) && contains(lists[2], s[2]);
    };
    // Whole octave shifts keep the spacing of the present stack, giving the sequence stage a way
    // to close an octave leap without changing the chord shape.
    for (const double shift : {-24.0, -12.0, 12.0, 24.0}) {
      const Stack3 s = {p.current[0] + shift, p.current[1] + shift, p.current[2] + shift};
      bool fits = s[0] >= s[1] && s[1] >= s[2];
      // A shifted stack must stay at or under each voice's ceiling and strictly above the melody.
      for (std::size_t v = 0; v < 3; ++v) fits = fits && s[v] <= ceiling[v] && s[v] > p.m;
      if (!fits) continue;
      if (!searched(s) && std::find(shifted.begin(), shifted.end(), s) == shifted.end()) {
        full.push_back(s);
        costs.push_back(sc::close_3v_above_stack_cost_uncounted(s, context));
      }
      // Fitting shifts are noted even if the search already found them, because the ranking may
      // still cut them and they are put back below.
      shifted.push_back(s);
    }
    const std::vector<std::size_t> ranked = sc::rank_close_3v_above_costs(costs);
    // Keeps the 64 cheapest stacks. With the present stack and up to four shifts added back, a
    // position holds at most 69 candidates, which bounds the pairs compared between neighbouring
    // positions.
    const std::size_t head = std::min<std::size_t>(ranked.size(), 64);
    for (std::size_t r = 0; r < head; ++r) p.candidates.push_back(full[ranked[r]]);
    const auto listed = [&p](const Stack3& s) {
      return std::find(p.candidates.begin(), p.candidates.end(), s) != p.candidates.end();
    };
    // The present stack must be among the choices, or the chosen path could not leave a position
    // unchanged.
    if (!listed(p.current)) p.candidates.push_back(p.current);
    for (const Stack3& s : shifted) {
      if (!listed(s)) p.candidates.push_back(s);
    }
    states.push_back(std::move(p));
  }

  // A single position has no steps to smooth, so the first stage's result stands.
  if (n < 2) return;
  bool poor = false;
  for (const auto& p : states) poor = poor || cleanup_position_poor(p);
  bool leaps = false;
  for (std::size_t k = 1; k < n; ++k) {
    for (std::size_t v = 0; v < 3; ++v) {
      leaps = leaps || std::fabs(states[k].current[v] - states[k - 1].current[v]) >= 12;
    }
  }
  // The sequence stage may rewrite every position, so it runs only if some position is poor or
  // some voice leaps an octave or more between neighbours.
  if (!poor && !leaps) return;
  // The optimizer handles plain numbers, so each candidate stack is passed as its index and turned
  // back into pitches by stack_of.
  std::vector<std::vector<double>> cands;
  for (const auto& p : states) {
    std::vector<double> idx;
    for (std::size_t i = 0; i < p.candidates.size(); ++i) idx.push_back(static_cast<double>(i));
    cands.push_back(std::move(idx));
  }
  const std::vector<double> current(n, std::numeric_limits<double>::quiet_NaN());
  // A NaN index stands for the position's current stack.
  const auto stack_of = [&states](std::size_t k, double index) {
    if (std::isnan(index)) return states[k].current;
    return states[k].candidates[static_cast<std::size_t>(index)];
  };
  // Built after the states are complete, because the contexts borrow chords from them.
  std::vector<sc::Close3vAboveStackContext> contexts;
  for (const auto& p : states) contexts.push_back(p.context(scale));
  const auto node = [&](std::size_t k, double index) {
    return sc::close_3v_above_stack_cost(stack_of(k, index), contexts[k]);
  };
  // Passes the earlier position's stack first, so the optimizer's node cost judges a stack by
  // itself and this one judges the move into it.
  const auto step = [&](std::size_t pk, std::size_t k, double pi, double i) {
    return close_3v_above_transition_cost(stack_of(pk, pi), stack_of(k, i));
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(cands, current, node, step);
  // The path as a whole has to gain at least 18; otherwise no position is written.
  if (!result.bestPath || result.improvement < 18) return;
  // Writes go out after the search has finished. A NaN entry in the path puts the present stack
  // back.
  for (std::size_t k = 0; k < n; ++k) put(voices, k, stack_of(k, (*result.bestPath)[k]));
}

// ---- decrunch ----

namespace {

constexpr double kDecrunchMoves[] = {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -12, 12};

// What voice pitch x, now at c, adds to a stack's cost on its own, in the
// order the cost adds it.
struct DecrunchVoiceTerms {
  // Three places are enough: travel, scale and at most one rub with the melody, since the rub
  // classes exclude each other.
  std::array<double, 3> amounts{};
  std::size_t count = 0;
};

// Prices one voice independently of the others, so its terms can be worked out once per candidate.
// A pitch of 67 now at 65, over a melody of 66 and in the scale, gets 3.2, -2 and 420.
DecrunchVoiceTerms decrunch_voice_terms(double x, double c, double m, const std::optional<std::vector<double>>& scale) {
  DecrunchVoiceTerms t;
  t.amounts[t.count++] = 1.6 * std::fabs(x - c);
  // A scale tone earns a small discount and other tones a small charge. Without a scale there is
  // no term at all.
  if (scale) t.amounts[t.count++] = contains(*scale, pitch_class(x)) ? -2 : 4;
  const double d = std::fabs(x - m);
  if (d <= 8) {
    const double r = jsmath::js_rem12(d);
    // At most one of these holds.
    if (r == 1 || r == 11) t.amounts[t.count++] = 420;
    if (r == 6) t.amounts[t.count++] = 230;
    if (r == 2 || r == 10) t.amounts[t.count++] = 80;
  }
  return t;
}

// Adds the amounts one by one rather than as a ready sum. Floating-point addition depends on
// order, and this way the search and decrunch_cost reach exactly the same totals.
double add_decrunch_terms(double total, const DecrunchVoiceTerms& t) {
  for (std::size_t k = 0; k < t.count; ++k) total += t.amounts[k];
  return total;
}

// The cost of stack s from `total`, what its voices added on their own: the
// terms of each pair of voices follow, in the cost's order.
double decrunch_pair_total(double total, const std::vector<double>& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      // Order and unison charges matter only for the present stack, as the search builds strictly
      // descending ones. Two equal pitches pay both, 360 + 420 = 780.
      if (s[i] <= s[j]) total += 360;
      if (s[i] == s[j]) total += 420;
      const double d = std::fabs(s[i] - s[j]);
      if (d <= 8) {
        const double r = jsmath::js_rem12(d);
        if (r == 1 || r == 11) total += 430;
        if (r == 6) total += 300;
        if (r == 2 || r == 10) total += 70;
      }
    }
  }
  return total;
}

// Prices a complete stack in one go. The pass uses it for the present stack measured against
// itself, so the travel terms are 0.
double decrunch_cost(const std::vector<double>& s, const std::vector<double>& c, double m,
                     const std::optional<std::vector<double>>& scale) {
  double total = 0;
  for (std::size_t i = 0; i < s.size(); ++i) total = add_decrunch_terms(total, decrunch_voice_terms(s[i], c[i], m, scale));
  return decrunch_pair_total(total, s);
}

// The candidate lists of the decrunch search with each pitch's own terms.
struct DecrunchLists {
  // terms[v][i] belongs to pitches[v][i], so the two lists must keep the same order and length.
  std::vector<std::vector<double>> pitches;
  std::vector<std::vector<DecrunchVoiceTerms>> terms;
};

// Walks every strictly descending stack from the lists depth first, the
// running total of the voices' own terms carried down the walk (the same
// sums the cost makes), and keeps the cheapest by more than 1e-6.
void decrunch_search(std::size_t v, double total, std::vector<double>& partial, const DecrunchLists& lists,
                     std::vector<double>& best, double& best_cost) {
  // With a pitch chosen for each voice, only the terms between voices are still to be added.
  if (v == lists.pitches.size()) {
    const double cost = decrunch_pair_total(total, partial);
    if (best_cost > cost + 1e-6) {
      best = partial;
      best_cost = cost;
    }
    return;
  }
  const std::vector<double>& list = lists.pitches[v];
  for (std::size_t i = 0; i < list.size(); ++i) {
    const double p = list[i];
    // The last pitch in `partial` is that of the voice just above, so this keeps the stack
    // strictly descending. The first voice has no such bound.
    if (v > 0 && !(p < partial.back())) continue;
    partial.push_back(p);
    decrunch_search(v + 1, add_decrunch_terms(total, lists.terms[v][i]), partial, lists, best, best_cost);
    // Takes the pitch off again so that the next one in the list starts from the same partial
    // stack.
    partial.pop_back();
  }
}

}  // namespace

// Works on three or more voices, each position on its own. It looks only at pitches close to the
// present ones and at chord tones near them, so a rub is cured by a small shift rather than a new
// layout.
std::pair<std::size_t, std::size_t> run_output_adapter_close_harmony_3v_above_decrunch_pass(
    Voices& voices, std::size_t voice_count, const CloseHarmony3vAboveArgs& args) {
  // Re-voices stacks above the melody nearby where voices rub with the melody or with each other.
  // Answers the number of positions searched and of stacks written.
  const std::size_t count = std::min(voice_count, voices.size());
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" || count < 3) return {0, 0};
  const auto scale = scale_of(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const ChordTriadTable triads(args.chordStates, tonic);
  const std::size_t L = shortest(voices, count);
  std::pair<std::size_t, std::size_t> counts{0, 0};
  for (std::size_t n = 0; n < L; ++n) {
    const double t = voices[0].notes[n].start;
    const double m = melody_at(args.melodyNotes, voices, n);
    const auto chord = triads.at(t);
    std::vector<double> c;
    for (std::size_t v = 0; v < count; ++v) c.push_back(voices[v].notes[n].pitch);
    DecrunchLists lists;
    bool empty = false;
    // One voice without a usable pitch rules out every stack, so the rest of the lists are not
    // built and the position is skipped.
    for (std::size_t v = 0; v < count && !empty; ++v) {
      const double f = static_cast<double>(v) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
      const double h = args.voiceCeilingCallback(v, "above");
      pitch_arithmetic::UniqueList raw;
      raw.add(c[v]);
      for (const double d : kDecrunchMoves) raw.add(c[v] + d);
      if (chord && !chord->empty()) {
        const double anchor[] = {c[v]};
        raw.add_octave_placements(anchor, *chord);
      }
      std::vector<double> kept;
      for (const double p : raw.items()) {
        // The present pitch has to pass the same filter. If it is out of range or off the scale,
        // it isn't offered as a choice, although the present stack still sets the price to beat.
        if (f <= p && p <= h && p > m && scale_tone(scale, p)) kept.push_back(p);
      }
      empty = kept.empty();
      tsr::stable_sort_by_key_nan_last(kept, [&](double p) { return std::fabs(p - c[v]); });
      // Keeps the ten pitches nearest to the present one, so three voices give at most 1,000
      // stacks. Every further voice multiplies that by up to ten.
      if (kept.size() > 10) kept.resize(10);
      std::vector<DecrunchVoiceTerms> terms;
      terms.reserve(kept.size());
      for (const double p : kept) terms.push_back(decrunch_voice_terms(p, c[v], m, scale));
      lists.pitches.push_back(std::move(kept));
      lists.terms.push_back(std::move(terms));
    }
    if (empty) continue;
    // Counts a position as searched once every voice has candidates, whether or not a better stack
    // turns up.
    ++counts.first;
    std::vector<double> best = c;
    const double own = decrunch_cost(c, c, m, scale);
    double best_cost = own;
    std::vector<double> partial;
    decrunch_search(0, 0, partial, lists, best, best_cost);
    // Curing a whole-tone rub between voices (70) with a move of 2 semitones (3.2) saves 66.8 and
    // is written, other terms being equal. Travel or scale gains alone seldom matter at this
    // margin.
    if (own - best_cost >= 30) {
      for (std::size_t v = 0; v < count; ++v) voices[v].notes[n].pitch = best[v];
      ++counts.second;
    }
  }
  return counts;
}

// ---- overflow cleanup ----

namespace {

constexpr double kOverflowMoves[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                     1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};

// Gives the wanted distances below the melody, since this pass hangs the stack under it. Voice 0
// lies nearest: under a melody of 84 it aims at 82, 81, 80, 79, 77, 75 or 72.
std::span<const double> overflow_gaps(std::size_t voice) {
  static constexpr double k0[] = {2, 3, 4, 5, 7, 9, 12};
  static constexpr double k1[] = {5, 7, 8, 9, 12, 14};
  static constexpr double k2[] = {9, 12, 14, 16, 19, 24};
  if (voice == 0) return k0;
  if (voice == 1) return k1;
  return k2;
}

// Sizes its charges by rank: crossed voices (4200), a voice at or above the melody (2600) and a
// tone off the scale (1800) outweigh rubs, and rubs outweigh spacing and travel. A tidy layout
// therefore can't buy its way past one of the large faults.
double overflow_cost(const Stack3& s, const Stack3& c, const Triad& K, double m, const std::vector<double>& S) {
  static constexpr double kGapWeight[] = {20, 20, 16};
  static constexpr double kCloseRub[] = {140, 140, 220};
  const bool known = K && !K->empty();
  double total = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double delta = m - s[i];
    const double r = jsmath::js_rem12(delta);
    total += 1.35 * std::fabs(s[i] - c[i]);
    // The charge grows with the distance to the nearest wanted gap. Voice 0 at 78 under a melody
    // of 84 has a gap of 6, one away from 5 or 7, and pays 20.
    total += kGapWeight[i] * nearest_distance(m - s[i], overflow_gaps(i));
    if (m <= s[i]) total += 2600;
    if (!contains(S, pitch_class(s[i]))) total += 1800;
    if (known && !contains(*K, pitch_class(s[i]))) total += 16;
    if (delta <= 8 && harsh(r)) total += 1100;
    // Adds to the harsh charge instead of replacing it: voice 0 one semitone under the melody pays
    // 1100 + 140.
    if (delta <= 6 && second(r)) total += kCloseRub[i];
  }
  for (const auto& [i, j] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 2}, {0, 2}}) {
    const double d = std::fabs(s[i] - s[j]);
    const double r = jsmath::js_rem12(d);
    if (d <= 8 && harsh(r)) total += 900;
    if (d <= 6 && second(r)) total += 120;
  }
  // Testing the two neighbouring pairs covers the order of all three voices, and the charge is
  // added once even if both are crossed.
  if (s[0] <= s[1] || s[1] <= s[2]) total += 4200;
  if (std::fabs(s[0] - s[1]) <= 1) total += 220;
  if (std::fabs(s[1] - s[2]) <= 1) total += 180;
  return total;
}

}  // namespace

// Deals with positions where the melody is too high for voices above it. Such a position is
// searched only if a voice there rubs with the melody or lies off the scale, so a sound stack is
// left alone. Without a scale the pass does nothing.
void run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(Voices& voices, std::size_t voice_count,
                                                                     const CloseHarmony3vAboveOverflowCleanupArgs& args) {
  // Re-voices the three voices as a close stack under a melody that reaches past the ceiling.
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty() ||
      args.preset != "close-harmony" || args.placement != "above" || voice_count != 3 || voices.size() < 3) {
    return;
  }
  const std::vector<double> S = scale_set_of(*args.scalePitchClasses);
  // The melody has to be at least one semitone over the top voice's ceiling. With a ceiling of 79,
  // positions count from a melody of 80 upward.
  const double threshold = args.voiceCeilingCallback(0, "above") + 1;
  const double tonic = args.tonic.value_or(0);
  const ChordTriadTable triads(args.chordStates, tonic);
  std::array<double, 3> ceiling{};
  for (std::size_t v = 0; v < 3; ++v) ceiling[v] = args.voiceCeilingCallback(v, "above");
  const std::size_t L = shortest(voices, 3);
  for (std::size_t n = 0; n < L; ++n) {
    const double m = melody_at(args.melodyNotes, voices, n);
    if (m < threshold) continue;
    const Triad K = triads.at(voices[0].notes[n].start);
    const Stack3 c = stack_at(voices, n);
    bool trigger = false;
    // The rub test ignores direction, so a voice on either side of the melody can set it off.
    for (const double x : c) trigger = trigger || harsh_near(x - m) || !contains(S, pitch_class(x));
    if (!trigger) continue;
    std::array<std::vector<double>, 3> lists;
    bool empty = false;
    for (std::size_t v = 0; v < 3; ++v) {
      const double x = c[v];
      std::vector<double> raw{x};
      for (const double d : kOverflowMoves) add_unique(raw, x + d);
      for (const double g : overflow_gaps(v)) add_unique(raw, m - g);
      const bool known = K && !K->empty();
      if (known) {
        std::vector<double> bases{x};
        for (const double g : overflow_gaps(v)) bases.push_back(m - g);
        // Offers each chord tone in the octave of the base pitch and up to two octaves either way.
        // For a base of 70 and class 4 these are 40, 52, 64, 76 and 88.
        for (const double y : bases) {
          for (const double k : *K) {
            for (int j = -2; j <= 2; ++j) add_unique(raw, 12 * (std::floor(y / 12) + j) + pitch_class(k));
          }
        }
      }
      std::vector<double> kept;
      for (const double p : raw) {
        // Here the melody is an upper bound, the reverse of the other passes, and equal pitch is
        // excluded.
        if (args.harmonyMinPitchUpper <= p && p <= ceiling[v] && p < m && contains(S, pitch_class(p))) kept.push_back(p);
      }
      const std::span<const double> triad = known ? std::span<const double>(*K) : std::span<const double>();
      // Eighteen pitches per voice keep the search to at most 5,832 stacks.
      sc::order_and_cut(kept, 18, [&](double p) { return sc::close_3v_above_overflow_pitch_key(p, v, x, m, triad, known); });
      empty = empty || kept.empty();
      lists[v] = std::move(kept);
    }
    if (empty) continue;
    const auto [best, saving] = cheapest_descending(lists, c, [&](const Stack3& s) { return overflow_cost(s, c, K, m, S); });
    // A saving under 10 is not worth the change. The stack is compared as well, so an unchanged
    // one is not written.
    if (best != c && saving >= 10) put(voices, n, best);
  }
}

// ---- final scale cleanup ----

namespace {

// Prices a stack against the melody, its own spacing and the stacks before and after it, q and r.
// Either may be absent at the ends of the line, and its leap terms then drop out.
double final_scale_cost(const Stack3& s, const Stack3& c, const std::optional<Stack3>& q, const std::optional<Stack3>& r,
                        double m) {
  static constexpr std::array<std::array<double, 4>, 3> kGaps = {{{7, 8, 9, 12}, {9, 12, 14, 16}, {3, 4, 5, 7}}};
  static constexpr double kGapWeight[] = {14, 14, 10};
  static constexpr double kLimit[] = {3, 5, 7};
  static constexpr double kClose[] = {1200, 520, 260};
  static constexpr double kCloseRub[] = {320, 160, 160};
  double total = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = s[i] - m;
    const double e = jsmath::js_rem12(std::fabs(d));
    total += 1.2 * std::fabs(s[i] - c[i]);
    total += kGapWeight[i] * nearest_distance(d, kGaps[i]);
    if (q) {
      const double t = std::fabs(s[i] - (*q)[i]);
      // Moves under an octave are free here apart from travel; from there each semitone adds 180,
      // so a leap of 12 costs 180 and one of 14 costs 540.
      if (t >= 12) total += 180 * (t - 11);
    }
    if (r) {
      const double t = std::fabs((*r)[i] - s[i]);
      if (t >= 12) total += 180 * (t - 11);
    }
    if (m >= s[i]) total += 4000;
    if (d < kLimit[i]) total += kClose[i];
    // A harsh interval is still charged beyond eight semitones, but less: 13 above the melody
    // reduces to 1 and costs 520 instead of 1600.
    if (harsh(e)) total += d <= 8 ? 1600 : 520;
    if (d <= 6 && second(e)) total += kCloseRub[i];
  }
  for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 1}, {0, 2}, {1, 2}}) {
    const double d = s[a] - s[b];
    const double e = jsmath::js_rem12(std::fabs(d));
    if (d <= 0) total += 4200;
    // Adds to the charge above, so two voices on the same pitch pay 4200 + 220.
    if (d <= 1) total += 220;
    if (d <= 8 && harsh(e)) total += 900;
    if (d <= 4 && second(e)) total += 180;
  }
  return total;
}

}  // namespace

// Goes through the positions from left to right and rewrites those that break a rule. Without a
// scale it does nothing, since every candidate is measured against one.
void run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(
    Voices& voices, std::size_t voice_count, const CloseHarmony3vAboveFinalScaleCleanupArgs& args) {
  // Re-chooses stacks with tones off the scale, melody rubs, crossed voices or a rubbing upper pair.
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty() ||
      args.preset != "close-harmony" || args.placement != "above" || voice_count != 3 || voices.size() < 3) {
    return;
  }
  const std::vector<double> S = scale_set_of(*args.scalePitchClasses);
  // The melody is read by index here, with no search for the nearest note past its end, so its
  // length limits the loop too.
  const std::size_t L = std::min(shortest(voices, 3), args.melodyNotes.size());
  for (std::size_t n = 0; n < L; ++n) {
    const double m = args.melodyNotes[n].pitch;
    const Stack3 c = stack_at(voices, n);
    std::optional<Stack3> q, r;
    // The previous stack may already have been rewritten by this pass, while the next one still
    // has its old pitches, so the result depends on working in this order.
    if (n > 0) q = stack_at(voices, n - 1);
    if (n + 1 < L) r = stack_at(voices, n + 1);
    // Equal neighbouring pitches count as crossed voices.
    bool trigger = c[2] >= c[1] || c[1] >= c[0] || harsh_near(c[0] - c[1]);
    for (const double x : c) {
      const double d = x - m;
      const double e = jsmath::js_rem12(d);
      // A semitone or major seventh above the melody sets off the search in any octave, a tritone
      // only within eight semitones.
      trigger = trigger || !contains(S, pitch_class(x)) || (d > 0 && (e == 1 || e == 11 || (d <= 8 && e == 6)));
    }
    if (!trigger) continue;
    std::array<std::vector<double>, 3> lists;
    bool empty = false;
    for (std::size_t v = 0; v < 3; ++v) {
      lists[v] = sc::close_3v_above_final_scale_voice_candidates(v, c[v], m, args.rangeContext,
                                                                 args.harmonyMinPitchUpper, S);
      empty = empty || lists[v].empty();
    }
    if (empty) continue;
    const auto [best, saving] =
        cheapest_descending(lists, c, [&](const Stack3& s) { return final_scale_cost(s, c, q, r, m); });
    // The margin is low because the position has already been found faulty.
    if (best != c && saving >= 6) put(voices, n, best);
  }
}

// ---- ordering guard ----

void run_output_adapter_close_harmony_3v_above_ordering_guard_pass(Voices& voices, std::size_t voice_count,
                                                                   const CloseHarmony3vAboveOrderingGuardArgs& args) {
  // Puts the voices back in pitch order and nudges voices that rub against the melody by at most six semitones.
  const std::size_t count = std::min(voice_count, voices.size());
  if (args.preset != "close-harmony" || args.placement != "above" || count < 3) return;
  // Upward moves come first and a later move must be strictly cheaper, so of two equally priced
  // moves the upward one wins.
  static constexpr double kMoves[] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6};
  const auto scale = scale_of(args.scalePitchClasses);
  // Tests a voice above the melody for a rub: a semitone or major seventh in any octave, or a
  // tritone within eight semitones. Voices at or below the melody are not flagged.
  const auto flagged = [](double p, double u) {
    const double d = p - u;
    const double r = jsmath::js_rem12(d);
    return d > 0 && (r == 1 || r == 11 || (d <= 8 && r == 6));
  };
  const std::size_t L = shortest(voices, count);
  for (std::size_t n = 0; n < L; ++n) {
    const double u = args.melodyNotes.empty() ? voices[0].notes[n].pitch - 1 : melody_at(args.melodyNotes, voices, n);
    std::vector<double> P;
    for (std::size_t v = 0; v < count; ++v) P.push_back(voices[v].notes[n].pitch);
    // Sorts from high to low, so voice 0 ends up with the highest pitch. The voices swap pitches
    // with each other and the set of pitches at the position stays the same.
    tsr::stable_sort_by_key_nan_last(P, [](double x) { return x; }, true);
    for (std::size_t k = 0; k < P.size(); ++k) {
      if (!flagged(P[k], u)) continue;
      // The voice above has already been handled, so this bound uses its new pitch and an upward
      // nudge can't cross it.
      const double U = k == 0 ? 127 : P[k - 1];
      const double V = rp::math_max(args.voiceCeilingCallback(k, "above"), 100);
      std::optional<double> best;
      double best_cost = std::numeric_limits<double>::infinity();
      for (const double mv : kMoves) {
        const double q = P[k] + mv;
        if (!(q <= V && q > u && q <= U && scale_tone(scale, q))) continue;
        const double e = q - u;
        const double r = jsmath::js_rem12(e);
        // A move that only swaps one rub for another is no use, so the test that flagged the pitch
        // is applied to the new one as well.
        if (r == 1 || r == 11 || (e <= 8 && r == 6)) continue;
        // Every semitone of movement costs 10.5 and landing on a whole tone or minor seventh near
        // the melody costs 24. From 61 over a melody of 60, moving to 63 costs 21 and beats 62 at
        // 34.5; if 63 is off the scale, 64 wins at 31.5.
        const double cost = 0.5 * std::fabs(q - P[k]) + 10 * std::fabs(mv) + (e <= 8 && (r == 2 || r == 10) ? 24 : 0);
        if (cost < best_cost) {
          best = q;
          best_cost = cost;
        }
      }
      // If no move passes, the voice keeps its pitch and the rub stays.
      if (best) P[k] = *best;
    }
    // Writes back every position, flagged or not, because the sort alone may have changed which
    // voice holds which pitch.
    for (std::size_t v = 0; v < count; ++v) voices[v].notes[n].pitch = P[v];
  }
}

// ---- third restore ----

void run_output_adapter_close_harmony_3v_above_third_restore_pass(Voices& voices, std::size_t voice_count,
                                                                  const CloseHarmony3vAboveThirdRestoreArgs& args) {
  // Moves the one voice that travels least onto the chord's third where neither the melody nor a voice holds it.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" ||
      args.chordStates.empty() || voice_count != 3 || voices.size() < 3) {
    return;
  }
  const auto scale = scale_of(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const ChordTriadTable triads(args.chordStates, tonic);
  const std::size_t n = shortest(voices, 3);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = melody_at(args.melodyNotes, voices, i);
    const double M = pitch_class(m);
    const Stack3 c = stack_at(voices, i);
    const auto chord = triads.at(voices[0].notes[i].start);
    if (!chord) continue;
    const double T = (*chord)[1];
    // Makes the same exception as third_missing: a melody on the third already supplies it, and
    // one a semitone away would clash with it.
    if (M == T || std::min(jsmath::js_rem12(T - M + 12), jsmath::js_rem12(M - T + 12)) == 1) continue;
    if (scale && !contains(*scale, T)) continue;
    // The melody sits in slot 0, so voice k is found at k + 1.
    const std::array<double, 4> carried = {M, pitch_class(c[0]), pitch_class(c[1]), pitch_class(c[2])};
    if (T == carried[1] || T == carried[2] || T == carried[3]) continue;
    std::optional<std::pair<std::size_t, double>> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 3; ++k) {
      // A voice whose class is also held by the melody or another voice can give it up without the
      // chord losing a tone.
      const bool doubled = std::count(carried.begin(), carried.end(), carried[k + 1]) >= 2;
      const double ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Above, k);
      const double o = std::floor(c[k] / 12);
      // Tries the third in the voice's own octave and in those on either side. For a voice at 67
      // and a third of class 4 these are 52, 64 and 76.
      for (const double octave : {o - 1, o, o + 1}) {
        const double q = 12 * octave + T;
        if (!(q > m && q <= ceiling)) continue;
        Stack3 s = c;
        s[k] = q;
        // The moved voice may not reach or pass its neighbours. A stack that isn't strictly
        // descending can thus be changed only by a move that also puts it in order.
        if (!(s[0] > s[1] && s[1] > s[2])) continue;
        const std::array<double, 4> all = {m, s[0], s[1], s[2]};
        bool rub = false;
        for (std::size_t a = 0; a < 4; ++a) {
          for (std::size_t b = a + 1; b < 4; ++b) {
            const double d = std::fabs(all[a] - all[b]);
            // Within this limit the test finds distances of 1 and 13, between any two of the
            // melody and the three voices.
            rub = rub || (d <= 13 && jsmath::js_rem12(d) == 1);
          }
        }
        if (rub) continue;
        // Giving up a tone nobody else holds costs 6 extra, so a doubled voice moving 4 semitones
        // is preferred to a sole holder moving 1, which costs 7.
        const double cost = std::fabs(q - c[k]) + (doubled ? 0 : 6);
        // On equal cost the first one found stays, which favours the higher voice.
        if (cost < best_cost) {
          best = std::pair{k, q};
          best_cost = cost;
        }
      }
    }
    // At most one voice moves per position. If no placement passes, the chord stays without its
    // third.
    if (best) voices[best->first].notes[i].pitch = best->second;
  }
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_above
