/*
 * Replaces the pitches of two voices, note by note, with pairs in perfect intervals to the melody
 * that avoid moves of more than 12. Facts about each position are gathered first, then a best-path
 * search over candidate pairs competes with the incoming line and wins only when it is cheaper by
 * at least 42. A chain of repairs then edits the shared path in place, each stage reading what the
 * one before left, so their order matters. An infinite cost marks a forbidden pair. Only pitches
 * are written back; note times stay as they were.
 */
#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/power_chords/power_chords_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_power_chords_2v_above_cleanup {

using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using power_chords_support::interval_class;
using power_chords_support::perfect_class;
using Cand = PowerAbovePairCandidate;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool in_set(std::span<const double> set, double x) { return contains(set, pc(x)); }

// Ranks a fifth first, then an octave, then the rest. The twelve whole classes are all listed, so
// the last return serves fractional or NaN distances.
double pitch_class_cost(double d) {
  if (d == 7) return 0;
  if (d == 0) return 24;
  if (d == 5) return 96;
  if (d == 8) return 120;
  if (d == 3 || d == 4 || d == 9) return 168;
  if (d == 2 || d == 10) return 192;
  if (d == 1 || d == 6 || d == 11) return 216;
  return 144;
}

// The class costs of the lower (N) and the upper (O) voice of a pair.
double lower_class_cost(double a) {
  // Both voice tables keep the ranking of pitch_class_cost, scaled by 7/6 here and by 13/12 for
  // the upper voice: its 24 becomes 28 and 26.
  if (a == 7) return 0;
  if (a == 0) return 28;
  if (a == 5) return 112;
  if (a == 8) return 140;
  if (a == 3 || a == 4 || a == 9) return 196;
  if (a == 2 || a == 10) return 224;
  if (a == 1 || a == 6 || a == 11) return 252;
  return 168;
}
double upper_class_cost(double d) {
  if (d == 7) return 0;
  if (d == 0) return 26;
  if (d == 5) return 104;
  if (d == 8) return 130;
  if (d == 3 || d == 4 || d == 9) return 182;
  if (d == 2 || d == 10) return 208;
  if (d == 1 || d == 6 || d == 11) return 234;
  return 156;
}

bool in_one_six_eleven(double c) { return c == 1 || c == 6 || c == 11; }
bool in_second_like(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// NaN counts as no direction.
double sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

int above_count(const Cand& c) { return static_cast<int>(c.firstAbove) + static_cast<int>(c.secondAbove); }
// Voices gained above the melody are free and only lost ones count: from two above to one is a
// loss of 1, from one to two is 0.
double side_loss(const Cand& x, const Cand& entry) {
  return std::max(0.0, static_cast<double>(above_count(entry) - above_count(x)));
}
bool octave_pair(const Cand& c) {
  return interval_class(c.first, c.melody) == 0 && interval_class(c.second, c.melody) == 0;
}
bool fifth_pair(const Cand& c) {
  return interval_class(c.first, c.melody) == 7 && interval_class(c.second, c.melody) == 7;
}
bool same_pitches(const Cand& a, const Cand& b) { return a.first == b.first && a.second == b.second; }

// Appends c, or replaces the entry with the same pitches when c is strictly cheaper.
void merge(std::vector<Cand>& list, const Cand& c) {
  for (auto& e : list)
    if (same_pitches(e, c)) {
      if (c.cost < e.cost) e = c;
      return;
    }
  list.push_back(c);
}

// Stable, so pairs of equal cost keep their insertion order, which decides who survives the cuts
// that follow.
void sort_by_cost(std::vector<Cand>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Cand& a, const Cand& b) { return a.cost < b.cost; });
}

// Lexicographic "strictly smaller"; a key that differs only by NaN decides as not smaller.
template <std::size_t N>
bool lex_less(const std::array<double, N>& a, const std::array<double, N>& b) {
  for (std::size_t k = 0; k < N; ++k) {
    if (a[k] < b[k]) return true;
    if (a[k] > b[k] || a[k] != b[k]) return false;
  }
  return false;
}

// A stable sort on keys where a NaN key makes the pair equal from that key on.
template <class T, std::size_t N, class Keys>
void sort_by_keys(std::vector<T>& list, Keys keys) {
  // Keys are computed anew for each comparison, so the key function must give the same answer
  // throughout the sort.
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    const std::array<double, N> ka = keys(a);
    const std::array<double, N> kb = keys(b);
    for (std::size_t k = 0; k < N; ++k) {
      if (ka[k] < kb[k]) return true;
      if (ka[k] > kb[k] || ka[k] != kb[k]) return false;
    }
    return false;
  });
}

// Moves between two pairs: the leaps (moves over 12), the larger and the sum.
struct Moves {
  // A move of exactly 12 is no leap; 13 is.
  double leaps = 0;
  double maxMove = 0;
  double motion = 0;
  void add(const Cand& a, const Cand& b) {
    for (const double d : {std::fabs(b.first - a.first), std::fabs(b.second - a.second)}) {
      if (d > 12) leaps += 1;
      maxMove = std::max(maxMove, d);
      motion += d;
    }
  }
};

// The running state of a partial path in segment_search. The predecessor is an index into the
// previous position's list, and -1 marks the start of the segment.
struct SegmentCost {
  double leaps = 0;
  double maxMove = 0;
  double motion = 0;
  double sideLoss = 0;
  double cost = 0;
  long predecessor = -1;
  // Compared from left to right, so one leap fewer outweighs any saving in motion or cost, and the
  // cost merely breaks ties.
  std::array<double, 5> key() const { return {leaps, maxMove, motion, sideLoss, cost}; }
};

// Works on a copy, so one state can be extended towards several successors.
SegmentCost extended(SegmentCost s, const Cand& from, const Cand& to) {
  for (const double d : {std::fabs(to.first - from.first), std::fabs(to.second - from.second)}) {
    if (d > 12) s.leaps += 1;
    s.maxMove = std::max(s.maxMove, d);
    s.motion += d;
  }
  return s;
}

// The working state of one run: facts holds an entry per path position, and the stages overwrite
// path in place. The mutable scratch members make even const methods unfit for use from two
// threads at once.
struct Pass {
  std::vector<PowerAbovePosition> facts;
  double upperFloor = 0;
  double ceiling = 108;
  std::vector<Cand> path;

  std::size_t n() const { return path.size(); }
  double slots(std::size_t i) const { return facts[i].slots; }

  // Kept between calls so that the pools reuse its room.
  mutable pitch_arithmetic::UniqueList pool_scratch;

  // Collects up to 20 pitches for one voice around its current pitch c and its neighbours p and q,
  // adds fixed distances from the melody and the ceiling, and fills in chord tones by octave. What
  // survives the filter is ordered by rank cost, cheapest first.
  std::vector<double> pitch_pool(double c, std::optional<double> p, std::optional<double> q,
                                 const PowerAbovePosition& at) const {
    const double m = at.melody;
    pitch_arithmetic::UniqueList& list = pool_scratch;
    list.clear();
    list.add(c);
    if (p) list.add(*p);
    if (q) list.add(*q);
    for (const double d : power_chords_support::kPowerOffsets) {
      list.add(c + d);
      if (p) list.add(*p + d);
      if (q) list.add(*q + d);
    }
    // Exactly large enough: seven targets, four more below the melody, then c, m, p and q for the
    // octave grid make 15. A further anchor needs a larger array.
    std::array<double, 15> anchors{};
    std::size_t targets = 0;
    for (const double x : {m + 7, m + 12, m + 19, m + 24, ceiling, ceiling - 1, ceiling - 2}) anchors[targets++] = x;
    // Targets under the melody are offered only where at least one voice has to sit there.
    if (at.slots < 2)
      for (const double g : {7.0, 12.0, 19.0, 24.0}) anchors[targets++] = m - g;
    for (std::size_t k = 0; k < targets; ++k) list.add(anchors[k]);
    if (!at.chord.empty()) {
      std::size_t count = targets;
      anchors[count++] = c;
      anchors[count++] = m;
      if (p) anchors[count++] = *p;
      if (q) anchors[count++] = *q;
      list.add_octave_grid(std::span<const double>(anchors.data(), count), at.chord, 2, 2);
    }
    // Each kept pitch with its rank, ranked once rather than per comparison.
    std::vector<std::pair<double, double>> ranked;
    for (const double x : list.items()) {
      // The range test is negated so that NaN is dropped as well. Pitches outside the scale go
      // too, unless the position has relief; then they stay and pay for it in the rank.
      if (!(upperFloor <= x && x <= ceiling) || x == m || !perfect_class(interval_class(x, m)) ||
          (at.scale && !at.relief && !in_set(*at.scale, x)))
        continue;
      ranked.emplace_back(x, power_above_pitch_rank_cost(x, c, at));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (ranked.size() >= 21) ranked.resize(20);
    std::vector<double> out;
    out.reserve(ranked.size());
    for (const auto& e : ranked) out.push_back(e.first);
    return out;
  }

  // e and f are the pitches the two voices hold now; the cost charges the distance from them. A
  // voice on the melody's own pitch does not count as above it.
  Cand scored(double o, double t, double e, double f, const PowerAbovePosition& at) const {
    return {o, t, power_above_pair_node_cost(o, t, e, f, at), at.melody, o > at.melody, t > at.melody};
  }

  std::optional<Cand> bounded_pair(double o, double t, double e, double f, const PowerAbovePosition& at) const {
    // One bound per voice is enough, because the node cost is infinite unless o lies below t.
    if (!(o >= upperFloor && t <= ceiling)) return std::nullopt;
    Cand c = scored(o, t, e, f, at);
    if (!std::isfinite(c.cost)) return std::nullopt;
    return c;
  }

  // The last position's pools: the pools read the slots only as "fewer than
  // two", so a position's pair lists for one slot and for none share them.
  struct PoolsAt {
    bool held = false;
    std::size_t i = 0;
    bool few = false;
    std::array<double, 6> pitches{};
    std::vector<double> pool0;
    std::vector<double> pool1;
  };
  mutable PoolsAt pools_at;
  mutable PowerAbovePosition at_scratch;

  // Compares bits rather than values, so a NaN pitch matches itself and cannot force a rebuild at
  // each call.
  static bool same_bits(const std::array<double, 6>& a, const std::array<double, 6>& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
    return true;
  }

  // Pairs for position i with exactly k voices above the melody, cheapest first. Neighbours are
  // read from the path as it stands, so a list is out of date once the path around i is edited.
  std::vector<Cand> pair_candidates(std::size_t i, double k) const {
    PowerAbovePosition& at = at_scratch;
    // Works on a copy with the slots replaced; the stored facts must keep the position's real
    // count.
    at = facts[i];
    at.slots = k;
    const auto prev = [&](bool second) -> std::optional<double> {
      if (i == 0) return std::nullopt;
      return second ? path[i - 1].second : path[i - 1].first;
    };
    const auto next = [&](bool second) -> std::optional<double> {
      if (i + 1 >= n()) return std::nullopt;
      return second ? path[i + 1].second : path[i + 1].first;
    };
    const double e = path[i].first;
    const double f = path[i].second;
    // A missing neighbour reads as 0 here. It cannot be mistaken for a real 0, because the cache
    // also compares i, which settles whether a neighbour exists.
    const std::array<double, 6> pitches = {e, f, prev(false).value_or(0), prev(true).value_or(0),
                                           next(false).value_or(0), next(true).value_or(0)};
    const bool few = k < 2;
    // The cache is checked against the pitches it was built from, so stages may write to the path
    // without having to invalidate it.
    if (!(pools_at.held && pools_at.i == i && pools_at.few == few && same_bits(pools_at.pitches, pitches))) {
      pools_at.pool0 = pitch_pool(e, prev(false), next(false), at);
      pools_at.pool1 = pitch_pool(f, prev(true), next(true), at);
      pools_at.held = true;
      pools_at.i = i;
      pools_at.few = few;
      pools_at.pitches = pitches;
    }
    const std::vector<double>& pool0 = pools_at.pool0;
    const std::vector<double>& pool1 = pools_at.pool1;
    // The pools hold no repeats, so no two of their pairs share both pitches.
    std::vector<Cand> list;
    list.reserve(pool0.size() * pool1.size() + 2);
    for (const double o : pool0)
      for (const double t : pool1) {
        const Cand c = scored(o, t, e, f, at);
        if (std::isfinite(c.cost)) list.push_back(c);
      }
    // These two pairs are offered even if the pools cut or filtered their pitches. They must go
    // through merge, since the pools may already have produced them.
    if (k == 2) {
      const double m = at.melody;
      for (const auto& [o, t] : {std::pair{m + 7, m + 19}, std::pair{m + 12, m + 24}})
        if (auto c = bounded_pair(o, t, e, f, at)) merge(list, *c);
    }
    sort_by_cost(list);
    // Keeps the 64 cheapest; shorter lists pass unchanged.
    if (list.size() >= 21) list.resize(std::min<std::size_t>(list.size(), 64));
    return list;
  }

  // The four tight pairs with both voices above the melody. They are built for two slots whatever
  // the position allows, so callers check the slots or run valid on them.
  std::vector<Cand> strict_pairs(std::size_t i) const {
    PowerAbovePosition at = facts[i];
    at.slots = 2;
    const double m = at.melody;
    std::vector<Cand> list;
    for (const auto& [o, t] : {std::pair{m + 7, m + 12}, std::pair{m + 7, m + 19}, std::pair{m + 12, m + 19},
                               std::pair{m + 12, m + 24}})
      if (auto c = bounded_pair(o, t, path[i].first, path[i].second, at)) {
        c->firstAbove = c->secondAbove = true;
        list.push_back(*c);
      }
    sort_by_cost(list);
    return list;
  }

  // A fifth and the fifth an octave higher: 67 and 79 over a melody at 60. Empty when 67 is under
  // the floor or 79 over the ceiling.
  std::optional<Cand> fallback_pair(std::size_t i) const {
    PowerAbovePosition at = facts[i];
    at.slots = 2;
    auto c = bounded_pair(at.melody + 7, at.melody + 19, path[i].first, path[i].second, at);
    if (c) c->firstAbove = c->secondAbove = true;
    return c;
  }

  // A soft price for motion: a voice moving 12 costs 12, one moving 14 costs 14 + 220 + 84 = 318.
  // Leaps stay possible but dear, unlike in bounded_move.
  static double jump(const Cand& a, const Cand& b) {
    double j = 0;
    for (const double d : {std::fabs(b.first - a.first), std::fabs(b.second - a.second)}) {
      j += d;
      if (d > 12) j += 220 + 42 * (d - 12);
    }
    return j;
  }

  // The pair's own cost with the soft jumps to both neighbours; a position at either end of the
  // path has one neighbour less.
  double local_cost(std::size_t i, const Cand& x) const {
    double c = x.cost;
    if (i > 0) c += jump(path[i - 1], x);
    if (i + 1 < n()) c += jump(x, path[i + 1]);
    return c;
  }

  // |d0| + |d1| between two pairs; +inf when either voice moves more than 12.
  static double bounded_move(const Cand& a, const Cand& b) {
    const double d0 = std::fabs(b.first - a.first);
    const double d1 = std::fabs(b.second - a.second);
    if (d0 > 12 || d1 > 12) return kInf;
    return d0 + d1;
  }

  // Motion through a run laid over the path from s, including the steps in and out of it. The run
  // must not be empty, and one step over 12 makes the whole sum infinite.
  double run_motion(std::size_t s, const std::vector<Cand>& run) const {
    double total = 0;
    if (s > 0) total += bounded_move(path[s - 1], run.front());
    for (std::size_t k = 1; k < run.size(); ++k) total += bounded_move(run[k - 1], run[k]);
    if (s + run.size() < n()) total += bounded_move(run.back(), path[s + run.size()]);
    return total;
  }

  // The candidate's cost with the bounded moves to both path neighbours.
  double neighbour_total(std::size_t i, const Cand& x) const {
    // Infinite as soon as either neighbour is out of reach, so callers test the best candidate for
    // a finite total before they take it.
    double t = x.cost;
    if (i > 0) t += bounded_move(path[i - 1], x);
    if (i + 1 < n()) t += bounded_move(x, path[i + 1]);
    return t;
  }

  // Requires voices in order, exactly as many above the melody as there are slots, and perfect
  // classes. With two slots the distances are fixed too: over 60, the pair 67 and 79 passes, while
  // 67 and 96 fails although 96 is the melody's class.
  bool valid(std::size_t i, const Cand& c) const {
    const double s = slots(i);
    const double m = c.melody;
    if (!(c.first < c.second) || above_count(c) != s) return false;
    if (!perfect_class(interval_class(c.first, m)) || !perfect_class(interval_class(c.second, m))) return false;
    if (s == 2) {
      const double a = c.first - m;
      const double b = c.second - m;
      if (!(a == 7 || a == 12) || !(b == 12 || b == 19 || b == 24)) return false;
    }
    return true;
  }

  // The position's own count first, then fewer: 2 gives 2, 1, 0 and 1 gives 1, 0. This lets the
  // leap searches drop a voice below the melody at the price of side loss.
  static std::vector<double> slot_options(double s) {
    std::vector<double> out = {s};
    if (s > 0) out.push_back(s - 1);
    if (s == 2) out.push_back(0);
    return out;
  }

  std::vector<Cand> union_candidates(std::size_t i) const {
    // The current pair goes in first with its stored cost, so it wins ties, though the cut to the
    // 32 cheapest can still drop it.
    std::vector<Cand> list = {path[i]};
    for (const double k : slot_options(slots(i)))
      for (const Cand& c : pair_candidates(i, k)) merge(list, c);
    sort_by_cost(list);
    if (list.size() >= 21) list.resize(std::min<std::size_t>(list.size(), 32));
    return list;
  }

  bool has_leap() const {
    for (std::size_t i = 1; i < n(); ++i) {
      Moves mv;
      mv.add(path[i - 1], path[i]);
      if (mv.leaps > 0) return true;
    }
    return false;
  }

  // Best-path search over positions w0 to w1 inclusive, with the pairs just outside held fixed. It
  // writes to the path and returns true only when the new stretch has a strictly smaller key than
  // the old one; otherwise the path stays untouched.
  bool segment_search(std::size_t w0, std::size_t w1, bool whole) {
    if (w1 < w0 || w1 >= n()) return false;
    std::vector<std::vector<Cand>> lists;
    for (std::size_t j = w0; j <= w1; ++j) {
      lists.push_back(union_candidates(j));
      if (lists.back().empty()) return false;
    }
    const std::optional<Cand> before = w0 > 0 ? std::optional<Cand>(path[w0 - 1]) : std::nullopt;
    const std::optional<Cand> after = w1 + 1 < n() ? std::optional<Cand>(path[w1 + 1]) : std::nullopt;
    std::vector<std::vector<std::optional<SegmentCost>>> states(lists.size());
    for (const Cand& c : lists[0]) {
      SegmentCost s;
      // The step in from the fixed left neighbour is counted from the start, so the segment joins
      // on without a hidden leap.
      if (before) s = extended(s, *before, c);
      s.sideLoss = side_loss(c, path[w0]);
      s.cost = c.cost;
      states[0].push_back(s);
    }
    for (std::size_t j = 1; j < lists.size(); ++j) {
      for (const Cand& c : lists[j]) {
        std::optional<SegmentCost> best;
        // The loss is measured against the pair now in the path, not against the slots.
        const double loss = side_loss(c, path[w0 + j]);
        for (std::size_t k = 0; k < lists[j - 1].size(); ++k) {
          if (!states[j - 1][k]) continue;
          SegmentCost s = extended(*states[j - 1][k], lists[j - 1][k], c);
          s.sideLoss += loss;
          s.cost += c.cost;
          s.predecessor = static_cast<long>(k);
          // One best predecessor is kept per candidate, which keeps the work to list size squared
          // per position. On equal keys the earlier one stays.
          if (!best || lex_less(s.key(), best->key())) best = s;
        }
        states[j].push_back(best);
      }
    }
    const std::size_t last = lists.size() - 1;
    std::optional<SegmentCost> end;
    std::size_t end_k = 0;
    for (std::size_t k = 0; k < lists[last].size(); ++k) {
      if (!states[last][k]) continue;
      SegmentCost s = *states[last][k];
      // The step out to the right neighbour can be added only here, once the last pair is known,
      // and may change which ending wins.
      if (after) s = extended(s, lists[last][k], *after);
      if (!end || lex_less(s.key(), end->key())) {
        end = s;
        end_k = k;
      }
    }
    // A search over the whole path is refused when it would move more than 12 voices in total from
    // above the melody to below.
    if (!end || (whole && end->sideLoss > 12)) return false;
    // Scores the present stretch by the same sums. Its side loss stays 0 because it is compared
    // with itself.
    SegmentCost current;
    if (before) current = extended(current, *before, path[w0]);
    current.cost = path[w0].cost;
    for (std::size_t j = w0 + 1; j <= w1; ++j) {
      current = extended(current, path[j - 1], path[j]);
      current.cost += path[j].cost;
    }
    if (after) current = extended(current, path[w1], *after);
    // A tie must return false: the callers repeat while something changed.
    if (!lex_less(end->key(), current.key())) return false;
    std::size_t k = end_k;
    // Follows the predecessors from the last position back to the first. The path is written only
    // now, because the scores above were read from it.
    for (std::size_t j = last + 1; j-- > 0;) {
      path[w0 + j] = lists[j][k];
      if (j > 0) k = static_cast<std::size_t>(states[j][k]->predecessor);
    }
    return true;
  }

  // Score of three neighbouring pairs. An island is an octave pair standing between two fifth
  // pairs.
  struct TripleScore {
    double leaps = 0, maxMove = 0, motion = 0, sideLoss = 0, cost = 0, islands = 0;
    // Islands rank right behind leaps, ahead of all motion, since removing them is the purpose of
    // this search.
    std::array<double, 6> key() const { return {leaps, islands, maxMove, motion, sideLoss, cost}; }
  };

  // Scores x, y and z as if placed at a - 1, a and a + 1, together with the pairs at a - 2 and a +
  // 2 where these exist.
  TripleScore triple_score(std::size_t a, const Cand& x, const Cand& y, const Cand& z) const {
    std::array<const Cand*, 5> seq{};
    std::size_t len = 0;
    if (a >= 2) seq[len++] = &path[a - 2];
    seq[len++] = &x;
    seq[len++] = &y;
    seq[len++] = &z;
    if (a + 2 < n()) seq[len++] = &path[a + 2];
    Moves mv;
    for (std::size_t k = 1; k < len; ++k) mv.add(*seq[k - 1], *seq[k]);
    TripleScore s{mv.leaps, mv.maxMove, mv.motion, 0, x.cost + y.cost + z.cost, 0};
    s.sideLoss = side_loss(x, path[a - 1]) + side_loss(y, path[a]) + side_loss(z, path[a + 1]);
    // With all five pairs present, the centres tested are a - 1, a and a + 1, so an island pushed
    // to the side is still counted.
    for (std::size_t k = 1; k + 1 < len; ++k)
      if (octave_pair(*seq[k]) && fifth_pair(*seq[k - 1]) && fifth_pair(*seq[k + 1])) s.islands += 1;
    return s;
  }

  bool island_at(std::size_t i) const {
    return i >= 1 && i + 1 < n() && octave_pair(path[i]) && fifth_pair(path[i - 1]) && fifth_pair(path[i + 1]);
  }

  // Re-chooses the three pairs around an island together, for cases where changing the middle
  // alone does not help. Each list holds at most 32 pairs, so up to 32768 triples are tried. All
  // three lists are built before the path is written.
  bool triple_search(std::size_t a) {
    if (!island_at(a)) return false;
    const auto l0 = union_candidates(a - 1);
    const auto l1 = union_candidates(a);
    const auto l2 = union_candidates(a + 1);
    if (l0.empty() || l1.empty() || l2.empty()) return false;
    const TripleScore current = triple_score(a, path[a - 1], path[a], path[a + 1]);
    // Starting from the present score means a triple has to be strictly better to be taken.
    auto best_key = current.key();
    std::optional<std::array<std::size_t, 3>> best;
    // triple_score of every triple, with the moves and sums up to y taken once per
    // (x, y) in the same order, and the pair kinds once per candidate.
    const Cand* before = a >= 2 ? &path[a - 2] : nullptr;
    const Cand* after = a + 2 < n() ? &path[a + 2] : nullptr;
    const bool before_fifth = before && fifth_pair(*before);
    const bool after_fifth = after && fifth_pair(*after);
    const auto kinds = [](const std::vector<Cand>& list) {
      std::vector<std::pair<bool, bool>> out;  // octave pair, fifth pair
      for (const Cand& c : list) out.emplace_back(octave_pair(c), fifth_pair(c));
      return out;
    };
    const auto k0 = kinds(l0);
    const auto k1 = kinds(l1);
    const auto k2 = kinds(l2);
    for (std::size_t x = 0; x < l0.size(); ++x) {
      Moves to_x;
      if (before) to_x.add(*before, l0[x]);
      const double loss_x = side_loss(l0[x], path[a - 1]);
      for (std::size_t y = 0; y < l1.size(); ++y) {
        Moves to_y = to_x;
        to_y.add(l0[x], l1[y]);
        // A triple's leaps only grow from here.
        if (!(to_y.leaps <= current.leaps)) continue;
        const double cost_xy = l0[x].cost + l1[y].cost;
        const double loss_xy = loss_x + side_loss(l1[y], path[a]);
        // An island centred on a - 1: fifth pair before, x an octave pair, y a fifth pair. The
        // centres a and a + 1 depend on z and are added in the inner loop.
        const double islands_xy = (before_fifth && k0[x].first && k1[y].second) ? 1 : 0;
        for (std::size_t z = 0; z < l2.size(); ++z) {
          Moves mv = to_y;
          mv.add(l1[y], l2[z]);
          if (after) mv.add(l2[z], *after);
          TripleScore s{mv.leaps, mv.maxMove, mv.motion, 0, cost_xy + l2[z].cost, islands_xy};
          s.sideLoss = loss_xy + side_loss(l2[z], path[a + 1]);
          if (k0[x].second && k1[y].first && k2[z].second) s.islands += 1;
          if (after_fifth && k1[y].second && k2[z].first) s.islands += 1;
          // A triple may not add a leap and must remove at least one island, even if its key would
          // be smaller otherwise.
          if (!(s.leaps <= current.leaps && s.islands < current.islands)) continue;
          if (lex_less(s.key(), best_key)) {
            best_key = s.key();
            best = {x, y, z};
          }
        }
      }
    }
    if (!best) return false;
    path[a - 1] = l0[(*best)[0]];
    path[a] = l1[(*best)[1]];
    path[a + 1] = l2[(*best)[2]];
    return true;
  }

  // Swaps the octave pair of an island for a fifth pair that both neighbours can reach within 12
  // per voice. Asking for the position's exact slots means no voice changes sides to get there.
  bool octave_islands() {
    bool changed = false;
    for (std::size_t i = 1; i + 1 < n(); ++i) {
      if (!island_at(i)) continue;
      std::vector<std::pair<Cand, double>> kept;
      for (const Cand& x : pair_candidates(i, slots(i))) {
        if (!fifth_pair(x)) continue;
        const double moves[] = {std::fabs(x.first - path[i - 1].first), std::fabs(x.second - path[i - 1].second),
                                std::fabs(path[i + 1].first - x.first), std::fabs(path[i + 1].second - x.second)};
        // Written as a negation so that a NaN move is rejected too.
        if (std::any_of(std::begin(moves), std::end(moves), [](double d) { return !(d <= 12); })) continue;
        kept.emplace_back(x, moves[0] + moves[1] + moves[2] + moves[3]);
      }
      sort_by_keys<std::pair<Cand, double>, 3>(kept, [](const auto& e) {
        // The lower voice closest to the melody wins, then the least motion, then the cost.
        return std::array<double, 3>{std::fabs(e.first.first - e.first.melody), e.second, e.first.cost};
      });
      if (kept.empty()) continue;
      path[i] = kept.front().first;
      changed = true;
    }
    return changed;
  }

  void triple_sweeps() {
    for (int sweep = 0; sweep < 3; ++sweep) {
      bool changed = false;
      // The search stands on the left of the or, because with changed first it would be skipped
      // after the first success.
      for (std::size_t a = 1; a + 1 < n(); ++a) changed = triple_search(a) || changed;
      if (!changed) break;
    }
  }

  template <class Stage>
  static void iterate(int times, Stage stage) {
    // Runs the stage up to the given number of times and stops as soon as it reports no change.
    for (int k = 0; k < times; ++k)
      if (!stage()) break;
  }

  // Mends leaps one pair at a time, from left to right, each position seeing the repairs already
  // made before it. Leaps that need several pairs moved together are left to the window searches
  // that follow.
  bool leap_repair() {
    bool changed = false;
    for (std::size_t i = 0; i < n(); ++i) {
      const auto measure = [&](const Cand& x, double loss) {
        Moves mv;
        if (i > 0) mv.add(path[i - 1], x);
        if (i + 1 < n()) mv.add(x, path[i + 1]);
        return std::array<double, 5>{mv.leaps, mv.maxMove, mv.motion, loss, x.cost};
      };
      auto best_key = measure(path[i], 0);
      // A position without a leap on either side is left alone, even if a cheaper pair exists.
      if (best_key[0] == 0) continue;
      std::optional<Cand> best;
      for (const double k : slot_options(slots(i)))
        for (const Cand& x : pair_candidates(i, k)) {
          // Dropping a voice below the melody is allowed, but it ranks behind leaps and motion in
          // the key.
          const auto key = measure(x, side_loss(x, path[i]));
          if (lex_less(key, best_key)) {
            best_key = key;
            best = x;
          }
        }
      if (best) {
        path[i] = *best;
        changed = true;
      }
    }
    return changed;
  }

  // Each scan searches the window around the first leap it can mend. A leap at i
  // and its window's search read path[i - 3 .. i + 5] alone, so a leap whose
  // search failed before the mended window's start - 5 fails again on the next
  // scan, which therefore resumes there.
  void leap_windows() {
    if (n() < 2) return;
    std::size_t resume = 0;
    // The number of scans is capped by the path length, so the loop ends even if mending one
    // window keeps opening leaps in another.
    for (std::size_t scan = 0; scan < n(); ++scan) {
      bool changed = false;
      for (std::size_t i = resume; i + 1 < n(); ++i) {
        Moves mv;
        mv.add(path[i], path[i + 1]);
        if (mv.leaps == 0) continue;
        // A leap from 10 to 11 is searched over positions 8 to 14, and after a success the next
        // scan resumes at 3.
        const std::size_t w0 = i >= 2 ? i - 2 : 0;
        if (segment_search(w0, std::min(i + 4, n() - 1), false)) {
          resume = w0 >= 5 ? w0 - 5 : 0;
          changed = true;
          break;
        }
      }
      if (!changed) return;
    }
  }

  // Searches wider stretches that hold several leaps at once, where a short window could only push
  // a leap along.
  void leap_clusters() {
    if (n() < 2) return;
    for (std::size_t iteration = 0; iteration < n(); ++iteration) {
      std::vector<std::size_t> leaps;
      for (std::size_t i = 1; i < n(); ++i) {
        Moves mv;
        mv.add(path[i - 1], path[i]);
        if (mv.leaps > 0) leaps.push_back(i);
      }
      if (leaps.empty()) return;
      std::vector<std::pair<std::size_t, std::size_t>> groups;
      for (const std::size_t i : leaps) {
        // Leaps at 5, 12 and 30 form the groups 5 to 12 and 30 alone, since 12 lies within 13 of 5
        // and 30 does not of 12. The first is searched over 2 to 15.
        if (!groups.empty() && i - groups.back().second < 13) groups.back().second = i;
        else groups.emplace_back(i, i);
      }
      bool changed = false;
      for (const auto& [f, l] : groups) {
        const std::size_t w0 = f >= 3 ? f - 3 : 0;
        const std::size_t w1 = std::min(l + 3, n() - 1);
        // A stretch of fewer than eight positions is skipped: leap_windows has already covered
        // that width, and a lone leap gives at most seven.
        if (w1 - w0 < 7) continue;
        if (segment_search(w0, w1, false)) {
          // The groups describe the path before this edit, so they are collected again before
          // another search.
          changed = true;
          break;
        }
      }
      if (!changed) return;
    }
  }

  // The last resort for leaps that remain. A second search runs only if the first changed
  // something and still left a leap, since it then starts from new neighbours and new candidates.
  void whole_path() {
    if (!has_leap()) return;
    // Having a leap implies at least two positions, so n() - 1 cannot wrap around.
    if (segment_search(0, n() - 1, true) && has_leap()) segment_search(0, n() - 1, true);
  }

  // Gives each pair that fails valid the best pair with the right number of voices above, provided
  // both neighbours are within 12. A two-slot pair taken here may still be wider than valid
  // allows, so later stages look again.
  bool validity_sweep() {
    bool changed = false;
    for (std::size_t i = 0; i < n(); ++i) {
      if (valid(i, path[i])) continue;
      auto list = pair_candidates(i, slots(i));
      sort_by_keys<Cand, 2>(list, [&](const Cand& c) { return std::array<double, 2>{neighbour_total(i, c), c.cost}; });
      if (!list.empty() && std::isfinite(neighbour_total(i, list.front()))) {
        path[i] = list.front();
        changed = true;
      }
    }
    return changed;
  }

  // A second try for pairs that still fail: here leaps are priced instead of forbidden, and only
  // pairs that pass valid compete.
  bool invalid_by_local_cost() {
    bool changed = false;
    for (std::size_t i = 0; i < n(); ++i) {
      if (valid(i, path[i])) continue;
      auto pool = pair_candidates(i, slots(i));
      // Strict pairs are added because the cut list may lack them. At positions with fewer than
      // two slots, valid removes them again.
      for (const Cand& c : strict_pairs(i)) pool.push_back(c);
      std::vector<Cand> kept;
      for (const Cand& c : pool) {
        if (!valid(i, c)) continue;
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const Cand& e) { return same_pitches(e, c); });
        // The later entry replaces an equal earlier one, so a strict pair takes over its own
        // pitches.
        if (same != kept.end()) *same = c;
        else kept.push_back(c);
      }
      double best_cost = local_cost(i, path[i]);
      std::optional<Cand> best;
      for (const Cand& c : kept) {
        const double lc = local_cost(i, c);
        // The replacement has to beat the pair in place by a margin, so an invalid pair can stay
        // here if each alternative costs more.
        if (lc + 1e-6 < best_cost) {
          best_cost = lc;
          best = c;
        }
      }
      if (best) {
        path[i] = *best;
        changed = true;
      }
    }
    return changed;
  }

  // Pulls in pairs that stand too high: over a melody at 50, a lower voice at 69 is 19 away and
  // triggers it. The replacement is a strict pair both neighbours can reach within 12, or nothing.
  bool wide_pairs() {
    bool changed = false;
    for (std::size_t i = 0; i < n(); ++i) {
      const Cand& e = path[i];
      if (slots(i) != 2 || !e.firstAbove || !e.secondAbove) continue;
      if (!(e.first - e.melody > 12 || e.second - e.melody > 24)) continue;
      std::vector<Cand> list;
      for (const Cand& c : strict_pairs(i))
        if (c.firstAbove && c.secondAbove && c.first - c.melody <= 12 && c.second - c.melody <= 24) list.push_back(c);
      sort_by_keys<Cand, 3>(list, [&](const Cand& c) {
        return std::array<double, 3>{neighbour_total(i, c), c.first - c.melody, c.cost};
      });
      if (!list.empty() && std::isfinite(neighbour_total(i, list.front()))) {
        path[i] = list.front();
        changed = true;
      }
    }
    return changed;
  }

  // Turns a whole run of octave pairs into fifth pairs in one step, so that the run does not pay
  // for switching in its middle.
  bool octave_runs() {
    bool changed = false;
    std::size_t i = 0;
    while (i < n()) {
      std::vector<Cand> run;
      for (std::size_t j = i; j < n(); ++j) {
        // The run ends at the first position with other slots, another pair kind or no room for
        // the fallback.
        if (slots(j) != 2 || !octave_pair(path[j])) break;
        const auto fb = fallback_pair(j);
        if (!fb) break;
        run.push_back(*fb);
      }
      if (run.empty()) {
        ++i;
        continue;
      }
      const std::size_t len = run.size();
      const std::vector<Cand> own(path.begin() + static_cast<long>(i), path.begin() + static_cast<long>(i + len));
      const double fresh = run_motion(i, run);
      const double old = run_motion(i, own);
      // The new run may cost up to 8 more motion per position, 24 for a run of three. If the old
      // run held a leap, its sum is infinite and any finite new one passes.
      if (std::isfinite(fresh) && fresh <= old + 8 * static_cast<double>(len)) {
        const bool fifth_before = i > 0 && fifth_pair(path[i - 1]);
        const bool fifth_after = i + len < n() && fifth_pair(path[i + len]);
        // A lone octave pair with no fifth pair beside it stays, as changing it would make it the
        // odd one out.
        if (fifth_before || len >= 2 || fifth_after) {
          std::copy(run.begin(), run.end(), path.begin() + static_cast<long>(i));
          changed = true;
        }
      }
      // Skips the whole run whether or not it was replaced, so a refused run is not tried again in
      // parts.
      i += len;
    }
    return changed;
  }

  // Two-slot positions that still fail take the strict pair with the lowest local cost, even at
  // the price of a leap. Where none fits between floor and ceiling, the pair stays.
  void final_strict_check() {
    for (std::size_t i = 0; i < n(); ++i) {
      if (slots(i) != 2 || valid(i, path[i])) continue;
      std::vector<Cand> list;
      for (const Cand& c : strict_pairs(i))
        if (valid(i, c)) list.push_back(c);
      std::stable_sort(list.begin(), list.end(),
                       [&](const Cand& a, const Cand& b) { return local_cost(i, a) < local_cost(i, b); });
      if (!list.empty()) path[i] = list.front();
    }
  }

  // Leaps are handled first, with ever wider searches, and pair shapes after that. Rewriting
  // octave runs can leave new islands, so both island stages run again. The strict check comes
  // last because those stages may put in two-slot pairs that valid refuses.
  void repairs() {
    iterate(2, [&] { return leap_repair(); });
    leap_windows();
    leap_clusters();
    whole_path();
    iterate(2, [&] { return octave_islands(); });
    triple_sweeps();
    iterate(2, [&] { return validity_sweep(); });
    iterate(2, [&] { return invalid_by_local_cost(); });
    iterate(4, [&] { return wide_pairs(); });
    iterate(2, [&] { return octave_runs(); });
    iterate(2, [&] { return octave_islands(); });
    triple_sweeps();
    final_strict_check();
  }
};

}  // namespace

// Orders single pitches within a pool; only differences matter. Over a melody at 60 with c at 69
// and two slots, 67 gets 2 - 28 = -26, 72 gets 3 + 24 - 28 = -1, and 53 gets 16 - 18 + 1400 =
// 1398, leaving chord and scale aside.
double power_above_pitch_rank_cost(double x, double c, const PowerAbovePosition& at) {
  const double m = at.melody;
  const double b = std::fabs(x - m);
  // Taken from the absolute distance, so a pitch 7 below the melody ranks as a 7 just like one 7
  // above.
  const double d = jsmath::js_rem12(b);
  const bool above = x > m;
  double cost = std::fabs(x - c) + pitch_class_cost(d);
  if (d == 0 || d == 7) cost -= above ? 28 : 18;
  if (b <= 8 && in_one_six_eleven(d)) cost += above ? 1200 : 940;
  else if (b <= 5 && in_second_like(d)) cost += above ? 260 : 180;
  if (above && b > 24) cost += 6 * (b - 24);
  // Below the melody is a mild charge where a voice has to go there, and close to exclusion where
  // both fit above.
  if (!above) cost += at.slots < 2 ? 84 : 1400;
  if (at.scale && !in_set(*at.scale, x)) cost += at.relief ? 24 : 240;
  if (!at.chord.empty() && !contains(at.chord, pc(x))) cost += 18;
  return cost;
}

// Cost of the lower pitch o and the upper pitch t for voices now at e and f; infinite for a
// forbidden pair, and often negative for a good one. Over 60 with two slots, unmoved and without
// chord or scale, 67 and 79 give -36 - 32 - 18 - 56 - 24 = -166, while 67 and 72 give 26 - 86 - 18
// = -78.
double power_above_pair_node_cost(double o, double t, double e, double f, const PowerAbovePosition& at) {
  const double h = at.melody;
  const double k = at.slots;
  if (o >= t) return kInf;
  // The number of voices above must equal the slots asked for, so lists for different slots do not
  // overlap.
  if (static_cast<double>(static_cast<int>(o > h) + static_cast<int>(t > h)) != k) return kInf;
  const double w = std::fabs(o - h);
  const double A = jsmath::js_rem12(w);
  const double C = std::fabs(t - h);
  const double D = jsmath::js_rem12(C);
  const double g = t - o;
  const double H = jsmath::js_rem12(g);
  const double I = pc(o);
  const double J = pc(t);
  if (!perfect_class(A) || !perfect_class(D)) return kInf;
  if (k == 2) {
    if (g < 4 || std::min(C, w) < 5 || o <= h || t <= h) return kInf;
  } else if (k == 1) {
    if (o > h || t <= h) return kInf;
  } else if (k == 0) {
    if (!(o <= h && t <= h)) return kInf;
  }
  double P = 0.95 * std::fabs(o - e) + 0.9 * std::fabs(t - f) + lower_class_cost(A) + upper_class_cost(D);
  P -= o > h ? 36 : 20;  // both classes are allowed here
  P -= t > h ? 32 : 18;
  if (k == 2) P -= 18;
  if (k == 0) P += 36;
  if (w <= 8 && in_one_six_eleven(A)) P += o > h ? 1500 : 1080;
  else if (w <= 5 && in_second_like(A)) P += o > h ? 320 : 210;
  if (C <= 8 && in_one_six_eleven(D)) P += t > h ? 1520 : 1120;
  else if (C <= 5 && in_second_like(D)) P += t > h ? 340 : 220;
  if (k == 2) {
    // Wide spacings are charged, not forbidden, so they remain when nothing better exists: a lower
    // voice 19 above pays 1600 + 90 * 7 = 2230.
    if (w != 7 && w != 12) P += 1600 + 90 * std::min(std::fabs(w - 7), std::fabs(w - 12));
    if (C != 12 && C != 19 && C != 24)
      P += 1900 + 110 * std::min({std::fabs(C - 12), std::fabs(C - 19), std::fabs(C - 24)});
  }
  // This also hits a voice on the melody's own pitch, which counts as not above and pays the
  // smaller figure.
  if (w < 3) P += o > h ? 1000 : 760;
  if (C < 3) P += t > h ? 1080 : 820;
  if (g <= 8 && in_one_six_eleven(H)) P += 920;
  else if (g <= 6 && in_second_like(H)) P += 300;
  if (g < 5) P += 560;
  // Voices an octave apart are rewarded, while the same class at another distance, such as 24, is
  // charged.
  if (g == 12) {
    P -= 56;
    if (I == J) P -= 24;
  } else {
    if (g == 5 || g == 7) P -= 18;
    if (I == J) P += 140;
  }
  if (!at.chord.empty()) {
    const bool ci = contains(at.chord, I);
    const bool cj = contains(at.chord, J);
    if (!ci) P += 18;
    if (!cj) P += 18;
    if (ci && cj) P -= 12;
  }
  // Each voice outside the scale pays separately. Relief cuts the charge from 260 to 28, because
  // the scale leaves too little room there.
  if (at.scale) {
    for (const double q : {I, J})
      if (!contains(*at.scale, q)) P += at.relief ? 28 : 260;
  }
  return P;
}

namespace {

// Each voice's interval class to the melody of one pair, as the step cost reads it.
using PairClasses = std::array<double, 2>;
// Taken once per pair by the search, which would otherwise work them out again for each
// combination of two lists.
PairClasses pair_classes(const Cand& c) {
  return {interval_class(c.first, c.melody), interval_class(c.second, c.melody)};
}

// power_above_pair_step_cost with both pairs' classes known.
double step_cost(const Cand& a, const Cand& b, const PairClasses& a_classes, const PairClasses& b_classes) {
  const double d0 = b.first - a.first;
  const double d1 = b.second - a.second;
  const double x0 = std::fabs(d0);
  const double x1 = std::fabs(d1);
  // Extra charge per voice, rising in steps: 9 costs nothing, 10 costs 72, 12 costs 96, 13 costs
  // 280, 19 costs 460 and 24 costs 760.
  const auto leap = [](double x) {
    if (x >= 24) return 760.0;
    if (x >= 19) return 460.0;
    if (x >= 13) return 260 + 20 * (x - 12);
    if (x >= 10) return 60 + 12 * (x - 9);
    return 0.0;
  };
  double T = 0.82 * x0 + 0.78 * x1 + leap(x0) + leap(x1);
  if (x0 >= 13 && x1 >= 13) T += 240;
  // A voice that crosses the melody pays, whichever way it goes.
  if (a.firstAbove != b.firstAbove) T += 120;
  if (a.secondAbove != b.secondAbove) T += 120;
  for (std::size_t v = 0; v < 2; ++v) {
    const double ca = a_classes[v];
    const double cb = b_classes[v];
    // The second reward is not automatic, since the incoming pairs may hold other classes.
    if (ca == cb) T -= 8;
    if (perfect_class(ca) && perfect_class(cb)) T -= 12;
  }
  const double s = sign(b.melody - a.melody);
  // Following the melody's direction is rewarded. If melody and both voices rise by 2 with classes
  // and sides kept, the step costs 3.2 - 16 - 24 - 36 - 14 = -86.8. A held voice is neither
  // rewarded nor charged.
  if (s != 0 && x0 <= 12 && x1 <= 12) {
    for (const double d : {d0, d1}) {
      if (d == 0) continue;
      T += sign(d) == s ? -18 : 24;
    }
    if (sign(d0) == s && sign(d1) == s) T -= 14;
    if (sign(d0) == -s && sign(d1) == -s) T += 32;
  }
  return T;
}

}  // namespace

double power_above_pair_step_cost(const Cand& a, const Cand& b) {
  return step_cost(a, b, pair_classes(a), pair_classes(b));
}

// A saving of exactly 42 is enough: 500 against 458 adopts, against 459 does not. A NaN total
// keeps the current line.
bool adopts_path(double current_total, double path_total) { return current_total - path_total >= 42; }

// Re-chooses both voices' pitches as a path of perfect-interval pairs above the melody, then repairs it.
void run_output_adapter_power_chords_2v_above_cleanup_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                           const PowerChords2vAboveArgs& args) {
  // Has to come first, as the next line reads both voices directly.
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "above", voices.size(),
                                               2))
    return;
  // Notes the longer voice has beyond this count keep their pitches.
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  if (n == 0) return;
  Pass pass;
  pass.upperFloor = args.harmonyMinPitchUpper;
  // NaN is sorted out first, because it would pass through the minimum and then fail each ceiling
  // test.
  pass.ceiling = std::isnan(args.maxPitch) ? 108 : std::min(args.maxPitch, 108.0);
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const interval_pass_support::ChordTimesScope chord_times(
      args.chordStates, interval_pass_support::ChordTimesScope::Counting::every_state);
  for (std::size_t i = 0; i < n; ++i) {
    PowerAbovePosition at;
    const double t = voices[0].notes[i].start;
    at.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    at.chord = interval_pass_support::latest_chord_classes(args.chordStates, tonic, t, true).value_or(std::vector<double>{});
    double fit = 0;
    double fit_in_scale = 0;
    // Counts how many of the four distances fit under the ceiling, capped at two slots. With a
    // ceiling of 84, a melody at 70 gets two, at 75 one and at 80 none.
    for (const double k : {7.0, 12.0, 19.0, 24.0}) {
      if (!(at.melody + k <= pass.ceiling)) continue;
      fit += 1;
      if (!scale || in_set(*scale, at.melody + k)) fit_in_scale += 1;
    }
    at.slots = std::min(fit, 2.0);
    // Relief applies when the scale leaves fewer slots than the ceiling does. In C major with a
    // ceiling of 90, a melody at 71 fits 78, 83 and 90, but only 83 is in the scale, so two slots
    // face one. A position without slots has relief as well.
    at.relief = at.slots > std::min(fit_in_scale, 2.0) || at.slots == 0;
    at.scale = scale;
    pass.facts.push_back(std::move(at));
  }
  // The first search reads the voices as they came in.
  std::vector<std::vector<Cand>> lists(n);
  std::vector<Cand> current(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& at = pass.facts[i];
    const double c0 = voices[0].notes[i].pitch;
    const double c1 = voices[1].notes[i].pitch;
    // Only the earlier note is offered as a neighbour here; the repairs later look both ways.
    const std::optional<double> p0 = i > 0 ? std::optional<double>(voices[0].notes[i - 1].pitch) : std::nullopt;
    const std::optional<double> p1 = i > 0 ? std::optional<double>(voices[1].notes[i - 1].pitch) : std::nullopt;
    const auto pool0 = pass.pitch_pool(c0, p0, std::nullopt, at);
    const auto pool1 = pass.pitch_pool(c1, p1, std::nullopt, at);
    // The pools hold no repeats, so no two of their pairs share both pitches.
    for (const double o : pool0)
      for (const double t : pool1) {
        const Cand c = pass.scored(o, t, c0, c1, at);
        if (std::isfinite(c.cost)) lists[i].push_back(c);
      }
    Cand own = pass.scored(c0, c1, c0, c1, at);
    // A forbidden incoming pair gets a high finite cost instead of infinity, so the current line
    // keeps a total that the search can be compared with.
    if (!std::isfinite(own.cost)) own.cost = 2600;
    current[i] = own;
    // Including the incoming pair guarantees that no list is empty, which the search below relies
    // on.
    merge(lists[i], own);
    sort_by_cost(lists[i]);
    if (lists[i].size() >= 21) lists[i].resize(std::min<std::size_t>(lists[i].size(), 64));
  }
  std::vector<std::vector<double>> total(n);
  std::vector<std::vector<long>> back(n);
  for (std::size_t i = 0; i < n; ++i) {
    // total holds the cheapest cost of a path ending in that pair, and back the index of its
    // predecessor; -1 means none was found.
    total[i].assign(lists[i].size(), kInf);
    back[i].assign(lists[i].size(), -1);
  }
  for (std::size_t k = 0; k < lists[0].size(); ++k) total[0][k] = lists[0][k].cost;
  // The classes of the previous and of this position's pairs, taken once per pair.
  std::vector<PairClasses> from_classes;
  std::vector<PairClasses> to_classes;
  for (const Cand& c : lists[0]) to_classes.push_back(pair_classes(c));
  for (std::size_t i = 1; i < n; ++i) {
    // This round's previous classes are last round's current ones, so a swap saves computing them
    // again.
    std::swap(from_classes, to_classes);
    to_classes.clear();
    for (const Cand& c : lists[i]) to_classes.push_back(pair_classes(c));
    for (std::size_t k = 0; k < lists[i].size(); ++k) {
      double best = kInf;
      for (std::size_t j = 0; j < lists[i - 1].size(); ++j) {
        if (!std::isfinite(total[i - 1][j])) continue;
        const double v =
            total[i - 1][j] + step_cost(lists[i - 1][j], lists[i][k], from_classes[j], to_classes[k]);
        // Strict, so among equal totals the earlier predecessor wins, which is the cheaper pair
        // because the lists are sorted.
        if (v < best) {
          best = v;
          back[i][k] = static_cast<long>(j);
        }
      }
      total[i][k] = back[i][k] < 0 ? kInf : lists[i][k].cost + best;
    }
  }
  std::size_t end = 0;
  for (std::size_t k = 1; k < lists[n - 1].size(); ++k)
    if (total[n - 1][k] < total[n - 1][end]) end = k;
  // Adds up the same node and step costs as the search, so the two totals can be compared
  // directly.
  double current_total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    current_total += current[i].cost;
    if (i > 0) current_total += power_above_pair_step_cost(current[i - 1], current[i]);
  }
  // The incoming line is the default. The path must be set before the repairs, which take their
  // length from it.
  pass.path = current;
  std::vector<Cand> searched(n);
  bool complete = true;
  std::size_t k = end;
  for (std::size_t i = n; i-- > 0;) {
    searched[i] = lists[i][k];
    if (i > 0) {
      // A break in the chain leaves searched partly filled, so it must not be adopted.
      if (back[i][k] < 0) {
        complete = false;
        break;
      }
      k = static_cast<std::size_t>(back[i][k]);
    }
  }
  const double end_total = total[n - 1][end];
  if (complete && std::isfinite(end_total) && adopts_path(current_total, end_total)) pass.path = std::move(searched);
  // The repairs run on whichever line was chosen, so pitches may change even when the search
  // result is turned down.
  pass.repairs();
  for (std::size_t i = 0; i < n; ++i) {
    voices[0].notes[i].pitch = pass.path[i].first;
    voices[1].notes[i].pitch = pass.path[i].second;
  }
}

}  // namespace harmony_core::engine::output_adapter_power_chords_2v_above_cleanup
