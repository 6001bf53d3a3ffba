/*
 * Sets one voice above and one below a melody so that both lie at sixths from it, in three stages
 * over the same voices. The first ranks pairs at each position and finds the cheapest path through
 * them; a position without a chord ends the whole pass there, before anything is written. The
 * second offers plain double sixths to the sequence optimiser, and the last walks from the end to
 * the start and mends single positions. Voice 0 is the upper and voice 1 the lower, and the limits
 * and scale are gathered once and shared by all stages.
 */
#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "families/intervals/interval_pass_support.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both {

namespace cm = output_adapter_chord_metadata;
namespace rp = output_adapter_range_policy;
namespace fps = final_pass_sequence_optimizer;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
using interval_pass_support::append_unique;
using interval_pass_support::ClassTable;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::pc;
using interval_pass_support::write_pair;
using output_adapter_types::OutputHarmonyVoice;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Steps tried from the current and the previous pitch. Zero is not listed because those two
// pitches are added by themselves.
constexpr double kOffsets[] = {-36, -24, -21, -20, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                               1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 20, 21, 24, 36};
constexpr double kSixthDistances[] = {8, 9, 20, 21};
// Widths from lower to upper voice when the melody lies between them: two sixths add up to 16, 17
// or 18, and the rest are one or two octaves wider.
constexpr double kSpansAbove[] = {16, 17, 18, 28, 29, 30, 40, 41, 42};
// Widths aimed at when the upper voice is not above the melody.
constexpr double kSpansAt[] = {10, 11, 12, 13, 14};

bool harsh_class(double c) { return c == 1 || c == 6 || c == 11; }
bool close_class(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }
bool sixth_class(double c) { return c == 8 || c == 9; }

// sixths_pair_both_leap_cost, inlined into the searches.
inline double leap_cost(double d) {
  // Up to 9 semitones only the slope counts, giving 6.75 at 9. Each bracket then adds a jump, so
  // 12 costs 417 and 24 costs 1346.
  double c = 0.75 * d;
  if (d >= 24)
    c += 1240 + 88 * (d - 23);
  else if (d >= 19)
    c += 760 + 74 * (d - 18);
  else if (d >= 12)
    c += 360 + 48 * (d - 11);
  else if (d >= 10)
    c += 90 + 16 * (d - 9);
  return c;
}

struct Bounds {
  double upperFloor = 0;
  double upperCeiling = 0;
  double lowerCeiling = 0;
  double harmonyMinPitchBass = 0;
  std::optional<std::vector<double>> scale;
  // Filled only when there is a scale, which is why in_scale looks at the optional before the
  // table.
  ClassTable scaleTable;
  double lower_floor(double m) const {
    // The floor sinks with a low melody to leave the lower voice room: melody 55 gives 31. The
    // configured minimum applies only above 64.
    if (m <= 43) return 28;
    if (m <= 50) return 29;
    if (m <= 58) return 31;
    if (m <= 64) return 33;
    return harmonyMinPitchBass;
  }
  [[gnu::always_inline]] bool in_scale(double p) const { return !scale || scaleTable.has(pc(p)); }
};

Bounds bounds_of(const SimpleHarmony6ths2vBothArgs& args) {
  Bounds b;
  b.upperFloor = args.harmonyMinPitchUpper;
  b.upperCeiling = args.rangeContext.harmonyMaxAbove;
  b.lowerCeiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1);
  b.harmonyMinPitchBass = args.harmonyMinPitchBass;
  b.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  if (b.scale) b.scaleTable = ClassTable(*b.scale);
  return b;
}

struct VoiceRequest {
  bool above = true;
  double current = 0;
  // The other voice's present pitch. It serves as an octave anchor, and as the lower bound when
  // the upper voice has to go under the melody.
  double other = 0;
  std::optional<double> previous;
};

// What the costs of one position read besides the pair: its chord's classes
// as a table, and whether it starts on beat 1 or 3 of a four-beat bar.
struct PositionTables {
  explicit PositionTables(const SixthsBothPosition& p) : chord(p.chordPcs) {
    // A start of 6 gives 2 and counts as strong, a start of 5 gives 1 and does not.
    const double beat = std::fmod(p.start, 4);
    strong = beat == 0 || beat == 2;
  }
  ClassTable chord;
  bool strong = false;
};

// Scores one voice by itself, lower being better. The rescue flag matters only for the upper
// voice, where it softens the charges: a pitch 6 above the melody pays 520 and 1600 without it and
// 720 with it.
double voice_key(const VoiceRequest& r, const SixthsBothPosition& p, const PositionTables& t, double x, bool rescue) {
  const double m = p.melody;
  const double f = std::fabs(x - m);
  const double h = jsmath::js_rem12(f);
  double key = std::fabs(x - r.current) + 12 * dist(f, kSixthDistances);
  if (r.previous) key += 0.55 * leap_cost(std::fabs(x - *r.previous));
  if (!t.chord.has(pc(x))) key += 18;
  if (r.above && !rescue) {
    if (x - m < 7) key += 520;
    if (f <= 8 && harsh_class(h)) key += 1600;
    if (f <= 6 && close_class(h)) key += 420;
    if (f > 24) key += 4 * (f - 24);
  } else if (r.above) {
    if (x <= m) key += 38;
    if (f <= 8 && harsh_class(h)) key += 720;
    if (f <= 6 && close_class(h)) key += 180;
  } else {
    if (m - x < 7) key += 320;
    if (f <= 8 && harsh_class(h)) key += 420;
    if (f <= 6 && close_class(h)) key += 120;
  }
  return key;
}

// The lists one voice's candidates are gathered in, kept from position to
// position.
struct CandidateRoom {
  pitch_arithmetic::UniqueList raw;
  std::vector<double> picked;
  std::vector<std::pair<double, double>> keyed;
  // Kept apart from the output list because voice_candidates filters from one into the other.
  std::vector<double> ranked;
};

// The picked pitches by their keys, stably, the first 20 into `out`.
void rank_candidates(const VoiceRequest& r, const SixthsBothPosition& p, const PositionTables& t, bool rescue,
                     CandidateRoom& room, std::vector<double>& out) {
  auto& keyed = room.keyed;
  keyed.clear();
  bool unordered = false;
  for (const double x : room.picked) {
    keyed.emplace_back(voice_key(r, p, t, x, rescue), x);
    // Comparisons with a NaN key are false both ways, so one such key decides how the whole list
    // is sorted.
    unordered = unordered || std::isnan(keyed.back().first);
  }
  const auto by_key = [](const auto& a, const auto& c) { return a.first < c.first; };
  if (unordered) {
    // A key that is not a number leaves the order to the stable sort alone.
    std::stable_sort(keyed.begin(), keyed.end(), by_key);
  } else {
    // Insertion keeps equal keys in the order gathered, as a stable sort does.
    for (std::size_t k = 1; k < keyed.size(); ++k) {
      const auto item = keyed[k];
      std::size_t j = k;
      // The strict comparison stops at an equal key, which is what keeps ties in the order
      // gathered.
      for (; j > 0 && by_key(item, keyed[j - 1]); --j) keyed[j] = keyed[j - 1];
      keyed[j] = item;
    }
  }
  out.clear();
  for (std::size_t k = 0; k < keyed.size() && k < 20; ++k) out.push_back(keyed[k].second);
}

void voice_candidates(const Bounds& b, const VoiceRequest& r, const SixthsBothPosition& p, const PositionTables& t,
                      CandidateRoom& room, std::vector<double>& out) {
  const double m = p.melody;
  const double sign = r.above ? 1 : -1;
  pitch_arithmetic::UniqueList& raw = room.raw;
  raw.clear();
  // The current pitch goes in first, so it comes before any other pitch with the same key.
  raw.add(r.current);
  for (const double k : kOffsets) {
    raw.add(r.current + k);
    if (r.previous) raw.add(*r.previous + k);
  }
  if (r.previous) raw.add(*r.previous);
  for (const double g : kSixthDistances) raw.add(m + sign * g);
  // An anchor in the octave of an earlier one, and a root or fifth taken from
  // the chord's own classes, would add only pitches already in.
  const double anchors[] = {r.current, r.other, m, r.previous.value_or(0)};
  // Without a previous pitch the fourth anchor is only a filler and is left out of the loop.
  const std::size_t count = r.previous ? 4 : 3;
  const bool own_classes = p.root && p.fifth && contains(p.chordPcs, *p.root) && contains(p.chordPcs, *p.fifth);
  for (std::size_t k = 0; k < count; ++k) {
    const double a = anchors[k];
    bool met = false;
    for (std::size_t e = 0; e < k; ++e) met = met || std::floor(anchors[e] / 12) == std::floor(a / 12);
    if (met) continue;
    if (own_classes)
      interval_pass_support::append_octave_spread(raw, a, p.chordPcs, std::nullopt, std::nullopt);
    else
      interval_pass_support::append_octave_spread(raw, a, p.chordPcs, p.root, p.fifth);
  }
  const double low = r.above ? b.upperFloor : b.lower_floor(m);
  // The lower voice may pass its own ceiling as long as it stays 7 under the melody and at most at
  // 108. With a ceiling of 60 and melody 80 the limit is 73.
  const double high = r.above ? b.upperCeiling : std::max(b.lowerCeiling, std::min(m - 7, 108.0));
  std::vector<double>& picked = room.picked;
  picked.clear();
  for (const double x : raw.items())
    if (low <= x && x <= high && (r.above ? x > m : x < m) && b.in_scale(x)) picked.push_back(x);
  if (!picked.empty()) {
    std::vector<double>& ranked = room.ranked;
    rank_candidates(r, p, t, false, room, ranked);
    out.clear();
    // If any ranked pitch is a sixth from the melody, only sixths are kept, in ranked order.
    // Otherwise the whole ranked list is handed on.
    for (const double x : ranked)
      if (sixth_class(jsmath::js_rem12(r.above ? x - m : m - x))) out.push_back(x);
    if (out.empty()) {
      out.swap(ranked);
      return;
    }
    // Chord tones exactly a fifth from the melody join behind the sixths, so that pairs of a fifth
    // and a sixth can be formed as well.
    for (const double x : ranked)
      if (std::fabs(x - m) == 7 && t.chord.has(pc(x))) append_unique(out, x);
    return;
  }
  // Reached when nothing above the melody fits. If the position has no room there, the upper voice
  // may take a pitch between the other voice and the melody, ranked with the softer rescue
  // charges.
  if (r.above && p.upperRoomBlocked) {
    for (const double x : raw.items())
      if (low <= x && x <= high && r.other < x && x < m && b.in_scale(x)) picked.push_back(x);
    if (!picked.empty()) {
      rank_candidates(r, p, t, true, room, out);
      return;
    }
  }
  // The current pitch stands in when all else fails, so the list is not left empty.
  out.assign(1, r.current);
}

// sixths_pair_both_pair_cost with the scale's classes in the bounds.
double pair_cost(const Bounds& b, const PositionTables& t, const SixthsBothPosition& p, double u, double l) {
  const double m = p.melody;
  // Rules out pairs in the wrong order. An upper voice at or under the melody is allowed only
  // where the room above it is blocked.
  if (u > 108 || (u <= m && !p.upperRoomBlocked) || l >= m || l >= u) return kInf;
  const bool above = u > m;
  // Absolute, since the upper voice may lie under the melody in a blocked position.
  const double up = std::fabs(u - m);
  const double lo = m - l;
  const double span = u - l;
  const double uc = jsmath::js_rem12(up);
  const double lc = jsmath::js_rem12(lo);
  const double sc = jsmath::js_rem12(span);
  const bool u_chord = t.chord.has(pc(u));
  const bool l_chord = t.chord.has(pc(l));
  // A fifth on one side backed by a sixth on the other. Melody 60 with 67 and 52 has distances 7
  // and 8 and a span of 15, class 3, so it qualifies if both pitches are chord tones.
  const bool support = above && ((up == 7 && sixth_class(lc)) || (lo == 7 && sixth_class(uc))) && u_chord &&
                       l_chord && !harsh_class(sc) && (span > 8 || (sc != 2 && sc != 10));
  double cost = 0.9 * std::fabs(u - p.currentUpper) + 0.8 * std::fabs(l - p.currentLower) +
                (above ? 18 : 12) * dist(up, kSixthDistances) + 18 * dist(lo, kSixthDistances) +
                8 * dist(span, above ? std::span<const double>(kSpansAbove) : std::span<const double>(kSpansAt));
  if (!above) cost += 28;
  // Over a very high melody, sixths widened by an octave are charged, which favours the close
  // ones.
  if (m >= 96) {
    if (up > 9 && sixth_class(uc)) cost += 220;
    if (lo > 9 && sixth_class(lc)) cost += 220;
  }
  if (above && up < 7) cost += 900;
  if (lo < 7) cost += 520;
  // A side that is not a sixth normally pays 2200, enough to outweigh most other charges; the
  // fifth of a supported pair pays 140.
  if (above && !sixth_class(uc)) cost += (up == 7 && support) ? 140 : 2200;
  if (!sixth_class(lc)) cost += (lo == 7 && support) ? 140 : 2200;
  if (up <= 8 && harsh_class(uc)) cost += above ? 1800 : 900;
  if (up <= 6 && close_class(uc)) cost += above ? 540 : 260;
  if (lo <= 8 && harsh_class(lc)) cost += 680;
  if (lo <= 6 && close_class(lc)) cost += 180;
  if (span == 0) cost += 2200;
  if (span <= 18 && harsh_class(sc)) cost += span <= 8 ? 1200 : 760;
  if (span <= 14 && close_class(sc)) cost += span <= 6 ? 260 : 180;
  if (!b.in_scale(u) || !b.in_scale(l)) cost += 1800;
  if (!u_chord) cost += above ? 48 : 24;
  if (!l_chord) cost += 24;
  const bool strong = t.strong;
  if (support) cost -= strong ? 48 : 22;
  if (p.root && pc(l) == *p.root)
    cost -= strong ? 22 : 10;
  else if (p.fifth && pc(l) == *p.fifth)
    cost -= 6;
  return cost;
}

struct Candidate {
  double upper = 0;
  double lower = 0;
  double cost = 0;
  double melody = 0;
  // This flag and the next two are worked out once per pair, because the path search compares them
  // for each pair of neighbouring candidates.
  bool upperNotAbove = false;
  bool upperNear = false;  // within 9 of the melody
  bool lowerNear = false;  // at most 9 under the melody
};

Candidate candidate(double upper, double lower, double cost, double melody) {
  return {upper, lower, cost, melody, upper <= melody, std::fabs(upper - melody) <= 9, melody - lower <= 9};
}

double transition(const Candidate& p, const Candidate& c) {
  const double du = std::fabs(c.upper - p.upper);
  const double dl = std::fabs(c.lower - p.lower);
  double cost = 1.15 * leap_cost(du) + 1.1 * leap_cost(dl);
  // Two leaps of an octave cost 938.25 by themselves and 1158.25 with this charge, before the
  // terms below.
  if (du >= 12 && dl >= 12) cost += 220;
  if (p.upperNotAbove != c.upperNotAbove) cost += 32;
  // Rewards a voice for staying near the melody, or staying far from it, from one position to the
  // next.
  if (p.upperNear == c.upperNear) cost -= 10;
  if (p.lowerNear == c.lowerNear) cost -= 10;
  return cost;
}

// The first stage: one path through ranked pairs of every position, written
// when at least 18 cheaper than the voices; false when a position has no
// chord, which ends the pass.
bool run_pair_path(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const SimpleHarmony6ths2vBothArgs& args,
                   const Bounds& b) {
  // The kept pairs of position i are flat[first[i]] up to flat[first[i + 1]].
  std::vector<Candidate> flat;
  // One entry more than there are positions, so that the last position's range has an end too.
  std::vector<std::size_t> first(n + 1, 0);
  std::vector<Candidate> current(n);
  CandidateRoom room;
  std::vector<double> ups;
  std::vector<double> lows;
  std::vector<Candidate> all;
  std::vector<Candidate> kept;
  for (std::size_t i = 0; i < n; ++i) {
    SixthsBothPosition p;
    p.start = voices[0].notes[i].start;
    p.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, p.start);
    auto chord = interval_pass_support::latest_chord(args.chordStates, args.tonic.value_or(0), p.start, true);
    // The voices are written only after this loop, so leaving here keeps them all as they were.
    if (!chord || chord->pcs.empty()) return false;
    p.chordPcs = std::move(chord->pcs);
    if (chord->fromSymbol) {
      // Read by place, so a symbol's chord must list at least three classes, root first and fifth
      // third. The classes have already moved into p, hence the reads from there.
      p.root = p.chordPcs[0];
      p.fifth = p.chordPcs[2];
    }
    // Built only now because its constructor reads the chord classes and the start.
    const PositionTables t(p);
    const double m = p.melody;
    const double up = voices[0].notes[i].pitch;
    const double lo = voices[1].notes[i].pitch;
    p.currentUpper = up;
    p.currentLower = lo;
    // Blocked until a chord tone on the scale and in range is found 3, 4, 5, 7, 8 or 9 above the
    // melody. Both the candidate lists and the pair cost read this.
    p.upperRoomBlocked = true;
    if (m < b.upperCeiling) {
      // The root and the fifth, when known, are chord classes already.
      for (const double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0}) {
        const double u = m + k;
        if (u <= b.upperCeiling && u > m && u >= b.upperFloor && b.in_scale(u) && t.chord.has(pc(u))) {
          p.upperRoomBlocked = false;
          break;
        }
      }
    }
    VoiceRequest upper{true, up, lo, std::nullopt};
    VoiceRequest lower{false, lo, up, std::nullopt};
    if (i > 0) {
      // These are the pitches the voices hold now, not the path's choice, which is not known until
      // all positions are ranked. The path's real leaps are charged in transition.
      upper.previous = voices[0].notes[i - 1].pitch;
      lower.previous = voices[1].notes[i - 1].pitch;
    }
    voice_candidates(b, upper, p, t, room, ups);
    voice_candidates(b, lower, p, t, room, lows);
    all.clear();
    for (const double x : ups)
      for (const double y : lows) {
        if (!(y < m && y < x)) continue;
        const double c = pair_cost(b, t, p, x, y);
        if (std::isfinite(c)) all.push_back(candidate(x, y, c, m));
      }
    double own = pair_cost(b, t, p, up, lo);
    // A present pair that would be ruled out gets a high but finite cost, so it can still be
    // offered and the total of the present voices can be compared.
    if (!std::isfinite(own)) own = 2600;
    current[i] = candidate(up, lo, own, m);
    all.push_back(current[i]);
    kept.clear();
    for (const Candidate& c : all) {
      // Equal pairs are merged and the cheaper cost is kept, so that the 64 places below go to
      // different pairs.
      auto it = std::find_if(kept.begin(), kept.end(),
                             [&](const Candidate& k) { return k.upper == c.upper && k.lower == c.lower; });
      if (it == kept.end())
        kept.push_back(c);
      else if (c.cost < it->cost)
        *it = c;
    }
    // Insertion keeps equal costs in the order gathered, as a stable sort does.
    for (std::size_t k = 1; k < kept.size(); ++k) {
      const Candidate item = kept[k];
      std::size_t j = k;
      for (; j > 0 && item.cost < kept[j - 1].cost; --j) kept[j] = kept[j - 1];
      kept[j] = item;
    }
    if (kept.size() > 64) kept.resize(64);
    flat.insert(flat.end(), kept.begin(), kept.end());
    first[i + 1] = flat.size();
  }
  // Cheapest total of a path from the first position to each kept pair. Only the first position
  // starts with finite values; the others are reached through transitions.
  std::vector<double> best(flat.size(), kInf);
  std::vector<std::optional<std::size_t>> back(flat.size());
  for (std::size_t k = first[0]; k < first[1]; ++k) best[k] = flat[k].cost;
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t k = first[i]; k < first[i + 1]; ++k) {
      for (std::size_t j = first[i - 1]; j < first[i]; ++j) {
        if (!std::isfinite(best[j])) continue;
        const double total = best[j] + flat[k].cost + transition(flat[j], flat[k]);
        // On equal totals the earlier predecessor stays, and predecessors are sorted by their own
        // cost.
        if (total < best[k]) {
          best[k] = total;
          // Counted from the start of the previous position's range, so the walk back has to add
          // that start again.
          back[k] = j - first[i - 1];
        }
      }
    }
  }
  std::size_t pick = 0;
  const std::size_t last = first[n - 1];
  for (std::size_t k = 1; k < first[n] - last; ++k)
    if (best[last + k] < best[last + pick]) pick = k;
  const double total = best[last + pick];
  // With no usable path the voices stay as they are, but the result is still true, so the later
  // stages run.
  if (!std::isfinite(total)) return true;
  std::vector<Candidate> path(n);
  std::size_t k = pick;
  for (std::size_t i = n; i-- > 0;) {
    path[i] = flat[first[i] + k];
    if (i == 0) break;
    if (!back[first[i] + k]) return true;
    k = *back[first[i] + k];
  }
  // The present voices are summed with the same costs as the path, which makes the two totals
  // comparable.
  double current_total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    current_total += current[i].cost;
    if (i > 0) current_total += transition(current[i - 1], current[i]);
  }
  if (adopts_path(current_total, total))
    for (std::size_t i = 0; i < n; ++i) write_pair(voices, i, {path[i].upper, path[i].lower});
  return true;
}

// Accepts 8 or 9 on each side without added octaves: for melody 60, an upper 68 or 69 over a lower
// 51 or 52.
bool exact_double_sixth(const Pair& p, double m) {
  const auto [u, l] = p;
  const double up = u - m;
  const double down = m - l;
  return u > l && u > m && l < m && (up == 8 || up == 9) && (down == 8 || down == 9);
}

struct Neighbours {
  std::optional<Pair> previous;
  std::optional<Pair> next;
};

Neighbours neighbours_of(const std::vector<OutputHarmonyVoice>& voices, std::size_t n, std::size_t i) {
  Neighbours nb;
  if (i > 0) nb.previous = interval_pass_support::held_pair(voices, i - 1);
  if (i + 1 < n) nb.next = interval_pass_support::held_pair(voices, i + 1);
  return nb;
}

std::vector<double> chord_pcs_at(const SimpleHarmony6ths2vBothArgs& args, double t) {
  auto chord = interval_pass_support::latest_chord(args.chordStates, args.tonic.value_or(0), t, true);
  return chord ? std::move(chord->pcs) : std::vector<double>{};
}

// The second stage: every position offered its exact double sixths, written
// when it makes more positions conform (or narrows the span) without a step
// wider than an octave.
void run_exact_sixth_sequence(std::vector<OutputHarmonyVoice>& voices, std::size_t n,
                              const SimpleHarmony6ths2vBothArgs& args, const Bounds& b) {
  struct Row {
    std::vector<double> chordPcs;
    std::vector<Pair> pairs;
    double melody = 0;
    Pair current;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    Row r;
    const double t = voices[0].notes[i].start;
    r.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    r.chordPcs = chord_pcs_at(args, t);
    r.current = interval_pass_support::held_pair(voices, i);
    const double m = r.melody;
    for (const double uo : {8.0, 9.0}) {
      const double u = m + uo;
      if (!(b.upperFloor <= u && u <= b.upperCeiling && b.in_scale(u))) continue;
      for (const double lo : {8.0, 9.0}) {
        const double l = m - lo;
        // In this stage the lower voice may exceed its own ceiling as long as it stays at or under
        // 108.
        if (l >= b.lower_floor(m) && (l <= 108 || l <= b.lowerCeiling) && b.in_scale(l)) append_unique(r.pairs, Pair{u, l});
      }
    }
    // A position with no fitting double sixth keeps its current pair as the sole choice, and its
    // neighbours are weighed against that.
    if (r.pairs.empty()) r.pairs = {r.current};
    rows.push_back(std::move(r));
  }
  const auto pair_at = [&](std::size_t k, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(rows[k].pairs), rows[k].current);
  };
  const fps::NodeCost node = [&](std::size_t k, double v) {
    const Pair p = pair_at(k, v);
    std::optional<Pair> prev;
    std::optional<Pair> next;
    // The neighbours here are the pairs held before this stage. Moves between the pairs actually
    // chosen are charged by the transition cost.
    if (k > 0) prev = rows[k - 1].current;
    if (k + 1 < n) next = rows[k + 1].current;
    const double d = sixths_pair_both_base_cost(p, rows[k].current, prev, next, rows[k].melody, rows[k].chordPcs);
    if (exact_double_sixth(p, rows[k].melody)) return d;
    // Keeps a pair that is neither a double sixth nor a supported fifth far dearer than one that
    // conforms.
    return sixths_pair_both_fifth_support(p, rows[k].chordPcs, rows[k].melody) ? d : d + 1200;
  };
  const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double pv, double v) {
    const Pair a = pair_at(pk, pv);
    const Pair c = pair_at(k, v);
    return sixths_pair_both_leap_cost(std::fabs(c.first - a.first)) +
           sixths_pair_both_leap_cost(std::fabs(c.second - a.second));
  };
  std::vector<std::vector<Pair>> lists;
  for (const Row& r : rows) lists.push_back(r.pairs);
  const auto run = fps::optimize_final_pass_sequence(interval_pass_support::index_values(lists),
                                                     std::vector<double>(n, -1), node, trans);
  if (!run.bestPath) return;
  std::vector<Pair> proposed;
  std::vector<Pair> present;
  std::vector<double> melodies;
  std::vector<std::vector<double>> chords;
  for (std::size_t k = 0; k < n; ++k) {
    proposed.push_back(pair_at(k, (*run.bestPath)[k]));
    present.push_back(rows[k].current);
    melodies.push_back(rows[k].melody);
    chords.push_back(rows[k].chordPcs);
  }
  const auto [new_count, new_span] = sixths_pair_both_sequence_score(proposed, melodies, chords);
  const auto [old_count, old_span] = sixths_pair_both_sequence_score(present, melodies, chords);
  const double largest = interval_pass_support::pair_leap_profile(proposed).second;
  // Fewer non-conforming positions win outright, even with wider voicings. Only on a tie does the
  // total span decide, with a margin against rounding.
  if ((new_count < old_count || (new_count == old_count && old_span > new_span + 1e-6)) && largest <= 12)
    for (std::size_t k = 0; k < n; ++k) write_pair(voices, k, proposed[k]);
}

bool harsh_span(double s) {
  const double c = jsmath::js_rem12(s);
  // The limits let wide spans through: 13 is class 1 and harsh, while 25 has the same class but
  // passes.
  return (s <= 18 && harsh_class(c)) || (s <= 14 && close_class(c));
}

// Zero when there is no neighbour on either side, as in a single-note sequence.
double largest_leap(const Pair& p, const Neighbours& nb) {
  double top = 0;
  if (nb.previous)
    top = std::max({top, std::fabs(p.first - nb.previous->first), std::fabs(p.second - nb.previous->second)});
  if (nb.next) top = std::max({top, std::fabs(nb.next->first - p.first), std::fabs(nb.next->second - p.second)});
  return top;
}

// The last stage, from the last position to the first: a position that is no
// clean pair of sixths takes the contract's split pair or the cheapest pair
// of a search in three tiers.
void run_truth_repair_sweep(std::vector<OutputHarmonyVoice>& voices, std::size_t n,
                            const SimpleHarmony6ths2vBothArgs& args, const Bounds& b) {
  // Going backwards means the next position already holds its repaired pair while the previous one
  // does not, and the neighbour costs below are measured against exactly that.
  for (std::size_t i = n; i-- > 0;) {
    const double t = voices[0].notes[i].start;
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    const std::vector<double> chord = chord_pcs_at(args, t);
    if (chord.empty()) continue;
    const Pair current = interval_pass_support::held_pair(voices, i);
    const auto [cu, cl] = current;
    const Neighbours nb = neighbours_of(voices, n, i);
    const auto truth = six::resolve_wide_harmony_sixths_preferred_truth_impl(
        "both", args.scalePitchClasses, chord, 2, m, six::wide_harmony_sixths_fifth_rescue_active());
    const six::SplitSixthSupport* split = truth ? std::get_if<six::SplitSixthSupport>(&*truth) : nullptr;
    std::optional<Pair> target;
    bool move_worth = false;
    if (split) {
      target = Pair{m + split->aboveGap, m - split->belowGap};
      // The contract's pair justifies a repair by itself only if it differs from the present one
      // and brings no leap over an octave, or none larger than those already there.
      move_worth = *target != current && largest_leap(*target, nb) <= std::max(12.0, largest_leap(current, nb));
    }
    bool near_ceiling = false;
    bool repair = false;
    if (cu > b.upperCeiling) {
      // Remembered only when the upper voice is over its ceiling and the melody reaches to within
      // 2 of it. The lower voice's ceiling is then relaxed.
      near_ceiling = m >= b.upperCeiling - 2;
      repair = true;
    } else if (cl >= m || cu <= m || cu > 108 || cl > b.lowerCeiling) {
      repair = true;
    } else {
      const double span = cu - cl;
      const double up = cu - m;
      const double down = m - cl;
      const double uc = jsmath::js_rem12(up);
      const double dc = jsmath::js_rem12(down);
      // One side that is not a sixth is tolerated here; both sides have to miss before that alone
      // calls for a repair.
      repair = move_worth || (span <= 30 && harsh_class(jsmath::js_rem12(span))) ||
               (b.scale && (!b.in_scale(cu) || !b.in_scale(cl))) || (!sixth_class(uc) && !sixth_class(dc)) ||
               (m >= 96 && ((sixth_class(uc) && up > 9) || (down > 9 && sixth_class(dc))));
    }
    if (!repair) continue;
    const auto lower_ceiling = [&](double l) {
      // Near the ceiling any lower pitch up to 108 passes: with a ceiling of 60, a pitch of 90 is
      // compared with 90 and accepted.
      return near_ceiling ? std::max(b.lowerCeiling, std::min(l, 108.0)) : b.lowerCeiling;
    };
    const auto base = [&](const Pair& p) {
      return sixths_pair_both_base_cost(p, current, nb.previous, nb.next, m, chord);
    };
    if (split && target) {
      const auto [tu, tl] = *target;
      // A gap that is not a sixth, such as a fifth, is accepted only if its pitch is a chord tone.
      const bool chord_ok = (sixth_class(jsmath::js_rem12(split->aboveGap)) || contains(chord, pc(tu))) &&
                            (sixth_class(jsmath::js_rem12(split->belowGap)) || contains(chord, pc(tl)));
      if (b.upperFloor <= tu && tu <= b.upperCeiling && b.lower_floor(m) <= tl && tl <= lower_ceiling(tl) &&
          b.in_scale(tu) && b.in_scale(tl) && chord_ok && tl < tu && m < tu && tl < m && !harsh_span(tu - tl) &&
          std::isfinite(base(*target))) {
        write_pair(voices, i, *target);
        continue;
      }
    }
    std::optional<Pair> best;
    double best_cost = kInf;
    const auto offer = [&](const Pair& p) {
      const double c = base(p);
      // The strict comparison keeps the first of equally cheap pairs and never takes one of
      // infinite cost.
      if (c < best_cost) {
        best = p;
        best_cost = c;
      }
    };
    const auto upper_ok = [&](double u, bool chord_tone) {
      return b.upperFloor <= u && u <= b.upperCeiling && b.in_scale(u) && (!chord_tone || contains(chord, pc(u)));
    };
    const auto lower_ok = [&](double l, bool chord_tone) {
      return b.lower_floor(m) <= l && l <= lower_ceiling(l) && b.in_scale(l) && (!chord_tone || contains(chord, pc(l)));
    };
    // First tier: close double sixths, which need not be chord tones.
    for (const double uo : {8.0, 9.0}) {
      if (!upper_ok(m + uo, false)) continue;
      for (const double lo : {8.0, 9.0}) {
        const double u = m + uo;
        const double l = m - lo;
        if (lower_ok(l, false) && l < u && m < u && l < m && !harsh_span(u - l)) offer({u, l});
      }
    }
    bool found = best.has_value();
    // Second tier: pairs of a fifth and a sixth, all chord tones. They compete on cost with the
    // first tier instead of waiting for it to fail.
    for (const double uo : {7.0, 8.0, 9.0}) {
      if (!upper_ok(m + uo, true)) continue;
      for (const double lo : {7.0, 8.0, 9.0}) {
        const Pair p{m + uo, m - lo};
        if (lower_ok(p.second, true) && p.second < p.first && m < p.first && p.second < m &&
            sixths_pair_both_fifth_support(p, chord, m)) {
          offer(p);
          found = true;
        }
      }
    }
    // Third tier, tried only when the first two offered nothing. Thirds, fourths and wider sixths
    // are allowed if at least one side is a sixth and both pitches are chord tones.
    if (!found) {
      static constexpr double kTierC[] = {3, 4, 5, 8, 9, 20, 21};
      for (const double uo : kTierC) {
        if (!upper_ok(m + uo, true)) continue;
        for (const double lo : kTierC) {
          if (!sixth_class(jsmath::js_rem12(uo)) && !sixth_class(jsmath::js_rem12(lo))) continue;
          const Pair p{m + uo, m - lo};
          if (lower_ok(p.second, true) && p.second < p.first && m < p.first && p.second < m &&
              !harsh_span(p.first - p.second))
            offer(p);
        }
      }
    }
    // When no tier offers a pair, the position keeps the one it has, even though it was marked for
    // repair.
    if (best) write_pair(voices, i, *best);
  }
}

}  // namespace

double sixths_pair_both_base_cost(const Pair& p, const Pair& current, const std::optional<Pair>& previous,
                                  const std::optional<Pair>& next, double m, std::span<const double> chord_pcs) {
  const auto [u, l] = p;
  // The melody cancels out of the first two terms, leaving ten times the span, which outweighs
  // small movements: around melody 60, 68 over 52 costs 160 and 69 over 51 costs 180.
  double cost = 10 * (m - l) + 10 * (u - m) + 0.16 * std::fabs(u - current.first) + 0.16 * std::fabs(l - current.second);
  if (previous)
    cost += 0.18 * sixths_pair_both_leap_cost(std::fabs(u - previous->first)) +
            0.2 * sixths_pair_both_leap_cost(std::fabs(l - previous->second));
  if (next)
    cost += 0.14 * sixths_pair_both_leap_cost(std::fabs(next->first - u)) +
            0.16 * sixths_pair_both_leap_cost(std::fabs(next->second - l));
  if (!contains(chord_pcs, pc(u))) cost += 4;
  if (!contains(chord_pcs, pc(l))) cost += 4;
  if (m >= 96) {
    if (u - m > 9 && sixth_class(jsmath::js_rem12(u - m))) cost += 220;
    if (m - l > 9 && sixth_class(jsmath::js_rem12(m - l))) cost += 220;
  }
  return cost;
}

// The same rule as the support test in pair_cost, but for an upper voice that must be above the
// melody.
bool sixths_pair_both_fifth_support(const Pair& p, std::span<const double> chord_pcs, double m) {
  const auto [u, l] = p;
  if (!(u > l && u > m && l < m)) return false;
  const double up = u - m;
  const double down = m - l;
  if (!((up == 7 && sixth_class(jsmath::js_rem12(down))) || (down == 7 && sixth_class(jsmath::js_rem12(up))))) return false;
  if (!contains(chord_pcs, pc(u)) || !contains(chord_pcs, pc(l))) return false;
  const double sc = jsmath::js_rem12(u - l);
  return !harsh_class(sc) && (u - l > 8 || (sc != 2 && sc != 10));
}

std::pair<int, double> sixths_pair_both_sequence_score(const std::vector<Pair>& pairs,
                                                       const std::vector<double>& melodies,
                                                       const std::vector<std::vector<double>>& chords) {
  int count = 0;
  double span = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const double m = melodies[k];
    // Counts the positions that do not conform, so a lower number is better. Melodies and chords
    // must be at least as long as the pairs, since all are read with the same index.
    if (!exact_double_sixth(pairs[k], m) && !sixths_pair_both_fifth_support(pairs[k], chords[k], m)) ++count;
    span += (pairs[k].first - m) + (m - pairs[k].second);
  }
  return {count, span};
}

double sixths_pair_both_leap_cost(double d) { return leap_cost(d); }

double sixths_pair_both_pair_cost(const SimpleHarmony6ths2vBothArgs& args, const SixthsBothPosition& p, double u,
                                  double l) {
  // Only the scale is filled in, because pair_cost reads nothing else from the bounds; floors and
  // ceilings are checked when candidates are gathered.
  Bounds b;
  b.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  if (b.scale) b.scaleTable = ClassTable(*b.scale);
  return pair_cost(b, PositionTables(p), p, u, l);
}

void apply_simple_harmony_6ths_2v_both_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                          std::size_t /*voice_count*/,
                                                          const SimpleHarmony6ths2vBothArgs& args) {
  if (voices.size() < 2 || args.melodyNotes.empty()) return;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LeapingMelodies); past the budget it is left out.
  if (!work_count::charge(n, 1250)) return;
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  const Bounds b = bounds_of(args);
  // False means a position had no chord. A path that was found but not worth adopting returns
  // true, and the other two stages still run.
  if (!run_pair_path(voices, n, args, b)) return;
  run_exact_sixth_sequence(voices, n, args, b);
  run_truth_repair_sweep(voices, n, args, b);
}

// Exactly 18 is enough: a present total of 500 gives way to 482 but not to 483.
bool adopts_path(double present, double best) { return present - best >= 18; }

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_both
