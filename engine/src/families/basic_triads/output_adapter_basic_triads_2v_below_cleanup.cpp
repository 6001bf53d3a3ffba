/*
 * Re-voices two voices below a melody in place, position by position. The entry point gathers the
 * profile, limits, melody pitches and chord tones into one Pass, then runs a fixed chain of steps
 * that read and write the same notes, so each step works on the pitches the earlier ones left.
 * Some steps take the cheapest pair by cost through cheapest_pair, others rank admitted pairs by a
 * key through ordered_pair, and sequence_step searches the line as a whole. Positions without
 * chord tones are skipped throughout.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "repair/chord_bed_below_pair_spread_profile.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup {

namespace {

namespace kit = output_adapter_basic_triads_2v_below_toolkit;
using kit::BelowChordTones;
using kit::octave_placements;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Pair = std::pair<double, double>;  // (upper, lower)

// A search key of a few entries, held in place.
class Key {
 public:
  // Entries past the eighth are dropped, so a longer key would lose its last tie-breakers. The
  // longest key built here has seven entries.
  Key(std::initializer_list<double> entries) : size_(std::min(entries.size(), kMost)) {
    std::copy_n(entries.begin(), size_, entries_.begin());
  }
  std::span<const double> entries() const { return {entries_.data(), size_}; }

 private:
  static constexpr std::size_t kMost = 8;
  std::array<double, kMost> entries_{};
  std::size_t size_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// The sign is removed first, so the gap may be given in either direction.
double ic(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool rubbing(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// Whether key a beats key b: the first entry that differs by more than 1e-6 decides.
bool key_less(const Key& key_a, const Key& key_b) {
  const std::span<const double> a = key_a.entries();
  const std::span<const double> b = key_b.entries();
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (std::fabs(a[k] - b[k]) > 1e-6) return a[k] < b[k];
  }
  // Keys equal within the tolerance do not beat each other, so ordered_pair keeps the pair it met
  // first and the order of its lists decides such ties.
  return false;
}

bool diminished(const BelowChordTones& t) {
  // The difference is folded to a pitch class because the fifth may have wrapped round: root 11
  // and fifth 5 differ by -6, which folds to 6.
  return t.root && t.fifth && pitch_class(*t.fifth - *t.root) == 6;
}

// One pass call: context, melody pairing and the per-position facts, which
// depend only on the position and its time.
struct Pass {
  // Both references point at the caller's objects, which must outlive the Pass.
  const BasicTriads2vBelowCleanupArgs& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  kit::BelowContext ctx;
  std::size_t n = 0;
  bool aligned = false;
  std::vector<double> melody;
  // The melody and tones lists hold one entry per position and are filled before the first step.
  // The steps change only the pitches of the two voices, so these facts stay valid throughout.
  std::vector<BelowChordTones> tones;
  // The stack scores the pair costs of every position share.
  mutable kit::BelowStackScoreMemo memo;

  // Both accessors return references into the notes, so an assignment edits the output at once.
  // Steps copy the values first where they still need the old pitches.
  double& u(std::size_t i) { return voices[0].notes[i].pitch; }
  double& l(std::size_t i) { return voices[1].notes[i].pitch; }
  double floor(std::size_t v, double m) const { return kit::below_band_floor(ctx, v, m); }
  double ceiling(std::size_t v) const { return ctx.voiceCeilings[v]; }
  bool in_scale(double x, std::span<const double> pcs) const {
    // Without a scale every pitch passes, and a chord tone passes even when it lies outside the
    // scale.
    if (!ctx.scalePitchClasses) return true;
    const double c = pitch_class(x);
    return contains(*ctx.scalePitchClasses, c) || contains(pcs, c);
  }
  double cost(Pair pair, Pair reference, const BelowChordTones& t, double m) const {
    // The reference is the pair the candidate is measured against. This prices a single pair;
    // loops over many pairs build one BelowPairCosts and reuse its voice parts.
    return kit::BelowPairCosts(reference, t, m, ctx, &memo).cost(pair);
  }
  // A voice's candidates, kept by what they depend on besides the pass's
  // context: the repairs ask again for pitches, melodies and chords met before.
  std::vector<double> candidates(std::size_t v, double c0, double m, const BelowChordTones& t) const {
    // The key must name everything the list depends on apart from the pass's fixed context. An
    // input left out of it would hand back a list made for another chord or melody.
    std::vector<double> key{static_cast<double>(v), c0, m};
    output_adapter_search_memo::append_list(key, t.pcs);
    output_adapter_search_memo::append_optional(key, t.root);
    output_adapter_search_memo::append_optional(key, t.fifth);
    if (const std::vector<double>* kept = candidate_memo.find(key)) return *kept;
    std::vector<double> out = kit::below_voice_candidates(v, c0, m, t, ctx);
    // Once the limit is reached new lists are still computed and returned, just not kept, so the
    // limit affects memory and speed but not the result.
    if (candidate_memo.size() < kCandidateListsKept) candidate_memo.keep(key, out);
    return out;
  }
  static constexpr std::size_t kCandidateListsKept = 4096;
  mutable output_adapter_search_memo::SearchMemo<std::vector<double>> candidate_memo;
};

// The lower voice's part of the pair costs for each pitch of L.
std::vector<kit::BelowPairCosts::Voice> lower_parts(const kit::BelowPairCosts& costs, const std::vector<double>& L) {
  // Each part is computed once and then combined with every upper pitch, instead of being priced
  // again for each pair.
  std::vector<kit::BelowPairCosts::Voice> out;
  out.reserve(L.size());
  for (const double y : L) out.push_back(costs.lower(y));
  return out;
}

// Adds the five placements of each class around each anchor, anchor by anchor.
void add_placements(std::vector<double>& list, std::initializer_list<double> anchors, std::span<const double> classes) {
  pitch_arithmetic::UniqueList built;
  for (const double x : list) built.add(x);
  // The unique list drops repeats, so a smaller size shows that the given list held some. Only a
  // list without repeats can be replaced by the unique one and keep its content.
  if (built.items().size() != list.size()) {
    // A list with repeats keeps them.
    for (const double a : anchors) {
      for (const double p : classes) {
        for (const double x : octave_placements(p, a)) add_unique(list, x);
      }
    }
    return;
  }
  // Earlier entries keep their place and new placements follow, which matters because the searches
  // settle ties in favour of the first pair met.
  built.add_octave_placements(std::span<const double>(anchors.begin(), anchors.size()), classes);
  list.assign(built.items().begin(), built.items().end());
}

// The cheapest pair of U x L under melody m (x < m, y < m, y < x, `admit`),
// starting from the current pair; its cost is judged against `current`.
template <class Admit>
std::pair<Pair, double> cheapest_pair(const Pass& pass, const std::vector<double>& U, const std::vector<double>& L,
                                      Pair current, const BelowChordTones& t, double m, Admit admit) {
  const kit::BelowPairCosts costs(current, t, m, pass.ctx, &pass.memo);
  const auto lower = lower_parts(costs, L);
  // The current pair is the starting best even when it breaks the conditions below, so a caller
  // learns that nothing better was found by comparing the result with the current pair.
  Pair best = current;
  double best_cost = costs.cost(current);
  for (const double x : U) {
    if (!(x < m)) continue;
    const auto up = costs.upper(x);
    for (const auto& lo : lower) {
      const double y = lo.pitch;
      if (!(y < m && y < x) || !admit(x, y)) continue;
      const double c = costs.cost(up, lo);
      // A candidate must be cheaper by more than the tolerance, which keeps rounding noise from
      // moving notes. An infinite candidate can never win, while an infinite current cost yields
      // to the first finite one.
      if (best_cost > c + 1e-6) {
        best = {x, y};
        best_cost = c;
      }
    }
  }
  return {best, best_cost};
}

// The pair of U x L with the smallest key among those the shared filters and
// `admit` keep; none when no pair beats the initial key.
template <class KeyOf, class Admit>
std::optional<Pair> ordered_pair(const Pass& pass, std::size_t i, const std::vector<double>& U,
                                 const std::vector<double>& L, Key best_key, Admit admit, KeyOf key_of) {
  const double m = pass.melody[i];
  const BelowChordTones& t = pass.tones[i];
  std::optional<Pair> best;
  // The lower pitches that pass their own tests, whatever the upper one.
  std::vector<double> lower;
  // Testing the lower pitches once here spares repeating the floor, ceiling, chord and scale tests
  // for every upper pitch.
  lower.reserve(L.size());
  for (const double y : L) {
    if (y < m && pass.floor(1, m) <= y && y <= pass.ceiling(1) && contains(t.pcs, pitch_class(y)) &&
        pass.in_scale(y, t.pcs))
      lower.push_back(y);
  }
  for (const double x : U) {
    if (!(x < m && pass.floor(0, m) <= x && x <= pass.ceiling(0) && contains(t.pcs, pitch_class(x)) &&
          pass.in_scale(x, t.pcs)))
      continue;
    for (const double y : lower) {
      if (!(y < x)) continue;
      if (!admit(x, y)) continue;
      Key k = key_of(x, y);
      // best_key starts as the caller's limit and shrinks with each find, so a pair no better than
      // that limit leaves the result empty and the notes untouched.
      if (key_less(k, best_key)) {
        best_key = std::move(k);
        best = Pair{x, y};
      }
    }
  }
  return best;
}

void write(Pass& pass, std::size_t i, Pair p) {
  pass.u(i) = p.first;
  pass.l(i) = p.second;
}

// Re-voices poor positions one by one when the pair cost drops enough.
void local_pair_repair(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    const auto& prof = pass.ctx.profile;
    const bool blocks = kit::melody_blocks_third(m, t.pcs);
    const bool third_held = t.pcs.size() >= 2 && (pitch_class(u) == t.pcs[1] || pitch_class(l) == t.pcs[1]);
    // An unsound pair or a held third that the melody blocks forces the repair, which lowers the
    // bar in local_pair_accepts from a gain of 10 to any gain.
    const bool forced = !kit::is_sound_below_pair(u, l, m, t.pcs, pass.ctx) || (blocks && third_held);
    const bool third_missing =
        t.pcs.size() >= 3 && !blocks && pitch_class(m) != t.pcs[1] && !third_held;
    // These tests only decide whether a search is worth running: wide gaps to the melody, harsh
    // intervals, a narrow pair at or below 55, non-chord tones or a missing third. The lower
    // voice's harshness against the melody counts at any distance, the upper voice's only within
    // an octave.
    const bool repair = forced || m - u > prof.firstCeiling ||
                        (m >= 65 && (m - u > prof.thirdCeiling || m - l > prof.secondCeiling)) ||
                        (std::fabs(m - u) <= 12 && harsh(ic(m - u))) || harsh(ic(m - l)) ||
                        (u - l <= 8 && harsh(ic(u - l))) || (std::min(u, l) <= 55 && u - l <= 4) ||
                        !contains(t.pcs, pitch_class(u)) || !contains(t.pcs, pitch_class(l)) || third_missing;
    if (!repair) continue;
    const auto U = pass.candidates(0, u, m, t);
    const auto L = pass.candidates(1, l, m, t);
    const double c0 = pass.cost({u, l}, {u, l}, t, m);
    const auto [best, best_cost] = cheapest_pair(pass, U, L, {u, l}, t, m, [](double, double) { return true; });
    // When the current pair costs infinity and a finite one was found, the gain is infinite and
    // passes either threshold.
    const double gain = c0 - best_cost;
    if (best != Pair{u, l} && local_pair_accepts(gain, forced)) write(pass, i, best);
  }
}

// Re-chooses the whole line of pairs when it leaps an octave or the lower voice jumps away.
void sequence_step(Pass& pass) {
  std::vector<kit::BelowSeqState> states;
  std::vector<std::size_t> positions;
  // The cost of each kept pair at its position as priced here, which the
  // search reads back in place of pricing it again, and what one pricing counts.
  std::vector<std::vector<double>> node_costs;
  std::vector<std::uint64_t> node_counts;
  // Each position's pairs, their costs and their order, in lists kept from one position to the next.
  std::vector<Pair> pairs;
  std::vector<double> costs;
  std::vector<std::size_t> order;
  std::vector<const kit::BelowPairCosts::Voice*> usable_lower;
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    auto U = pass.candidates(0, u, m, t);
    auto L = pass.candidates(1, l, m, t);
    // The previous state's pitches and their neighbours join the lists, so that this position can
    // offer pairs close to the line before it. They are that state's current pitches, as no path
    // has been chosen yet.
    if (!states.empty()) {
      const auto& prev = states.back();
      add_unique(U, prev.upper);
      for (const double o : kit::kBelowCandidateOffsets) add_unique(U, prev.upper + o);
      add_unique(L, prev.lower);
      for (const double o : kit::kBelowCandidateOffsets) add_unique(L, prev.lower + o);
    }
    pairs.clear();
    costs.clear();
    const kit::BelowPairCosts table({u, l}, t, m, pass.ctx, &pass.memo);
    const auto lower = lower_parts(table, L);
    const double c0 = table.cost({u, l});
    // An infinite current pair is left out of the list, and the lookup of the current path further
    // down then does not find it.
    const bool kept_current = std::isfinite(c0);
    if (kept_current) {
      pairs.push_back({u, l});
      costs.push_back(c0);
    }
    // The lower pitches that pass their own tests, whatever the upper one.
    const auto in_scale = [&](double p) {
      // This test is stricter than Pass::in_scale: a chord tone outside the scale is not admitted
      // as a new pitch here.
      return !pass.ctx.scalePitchClasses || contains(*pass.ctx.scalePitchClasses, pitch_class(p));
    };
    // The pointers refer to this position's lower parts, so the list must be emptied before the
    // next position replaces them.
    usable_lower.clear();
    for (const auto& lo : lower) {
      const double y = lo.pitch;
      if (y < m && pass.floor(1, m) <= y && y <= pass.ceiling(1) && in_scale(y)) usable_lower.push_back(&lo);
    }
    // U and L hold distinct pitches, so only the current pair can come twice.
    for (const double x : U) {
      if (!(x < m && pass.floor(0, m) <= x && x <= pass.ceiling(0))) continue;
      if (!in_scale(x)) continue;
      const auto up = table.upper(x);
      for (const kit::BelowPairCosts::Voice* low : usable_lower) {
        const auto& lo = *low;
        const double y = lo.pitch;
        if (!(y < x)) continue;
        // The current pair already stands first in the list; adding it again would use up two of
        // the kept places.
        if (kept_current && x == u && y == l) continue;
        const double c = table.cost(up, lo);
        if (!std::isfinite(c)) continue;
        pairs.push_back({x, y});
        costs.push_back(c);
      }
    }
    order.resize(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto motion = [&](std::size_t k) { return std::fabs(pairs[k].first - u) + std::fabs(pairs[k].second - l); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      // Cost decides first; among costs within the tolerance the pair that moves the voices less
      // comes first, and the stable sort keeps the order of discovery after that.
      if (std::fabs(costs[a] - costs[b]) > 1e-6) return costs[a] < costs[b];
      return motion(a) < motion(b);
    });
    // A position with no finite pair gets no state, so neighbouring states need not be
    // neighbouring notes. positions records which note each state belongs to.
    if (order.empty()) continue;
    kit::BelowSeqState s;
    s.tones = t;
    s.melody = m;
    s.upper = u;
    s.lower = l;
    std::vector<double> kept_costs;
    // Only the 28 best pairs go into the search, which bounds the number of transitions between
    // two states to 28 * 28 = 784.
    for (std::size_t k = 0; k < order.size() && k < 28; ++k) {
      s.pairs.push_back(pairs[order[k]]);
      kept_costs.push_back(costs[order[k]]);
    }
    states.push_back(std::move(s));
    positions.push_back(i);
    node_costs.push_back(std::move(kept_costs));
    node_counts.push_back(table.counted_per_cost());
  }
  // A single state has no transitions to improve.
  if (states.size() < 2) return;
  std::size_t leaps = 0;
  std::size_t jumps = 0;
  const double limit = pass.ctx.profile.secondCeiling;
  for (std::size_t k = 1; k < states.size(); ++k) {
    const auto& a = states[k - 1];
    const auto& b = states[k];
    if (std::fabs(b.upper - a.upper) >= 12) ++leaps;
    if (std::fabs(b.lower - a.lower) >= 12) ++leaps;
    // A jump is a lower-voice move of at least 5 that ends far under the melody, though the melody
    // moved by at most 3 and the voice had been within an octave of it.
    if (std::fabs(b.lower - a.lower) >= 5 && b.melody - b.lower >= limit && std::fabs(b.melody - a.melody) <= 3 &&
        a.melody - a.lower <= 12)
      ++jumps;
  }
  // A line without leaps or jumps is left as it is, even if a cheaper path might exist.
  if (leaps == 0 && jumps == 0) return;
  std::vector<std::vector<double>> candidates;
  std::vector<double> current;
  for (const auto& s : states) {
    std::vector<double> indices(s.pairs.size());
    std::iota(indices.begin(), indices.end(), 0.0);
    candidates.push_back(std::move(indices));
    const auto it = std::find(s.pairs.begin(), s.pairs.end(), Pair{s.upper, s.lower});
    // If the current pair was not kept, index 0 stands in for it, the first pair in cost order.
    // The list is not empty here, because positions without pairs got no state.
    current.push_back(it == s.pairs.end() ? 0.0 : static_cast<double>(it - s.pairs.begin()));
  }
  // Candidates are the indices of the kept pairs.
  const auto at = [](double x) { return static_cast<std::size_t>(x); };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence_with_floor(
      candidates, current,
      [&](std::size_t k, double x) {
        // The stored cost replaces a fresh pricing, but the work counter still advances by what
        // that pricing would have counted.
        work_count::advance_by(13, node_counts[k]);
        return node_costs[k][at(x)];
      },
      [&](std::size_t, std::size_t k, double x, double y) {
        // x selects a pair of state k - 1 and y one of state k, each judged with the melody of its
        // own state.
        return kit::below_pair_step_cost(pass.ctx, states[k - 1].pairs[at(x)], states[k - 1].melody,
                                         states[k].pairs[at(y)], states[k].melody);
      },
      kit::below_pair_step_floor(pass.ctx));
  if (!result.bestPath || !sequence_path_accepts(result.improvement)) return;
  // The path holds indices into the kept pairs, so each is turned back into pitches and written to
  // the note its state came from.
  for (std::size_t k = 0; k < states.size(); ++k)
    write(pass, positions[k], states[k].pairs[static_cast<std::size_t>((*result.bestPath)[k])]);
}

// Whether a new lower pitch c stays as close to the neighbouring lower pitches as l does, within 2.
bool near_neighbours(Pass& pass, std::size_t i, double c, double l) {
  // With a neighbour at 48 and l at 50, the distance may grow from 2 to 4, so c may lie from 44 to
  // 52. At either end of the line only the one existing neighbour is tested. The previous note may
  // already have been changed by the running step.
  if (i > 0 && !(std::fabs(c - pass.l(i - 1)) <= std::fabs(l - pass.l(i - 1)) + 2)) return false;
  if (i + 1 < pass.n && !(std::fabs(pass.l(i + 1) - c) <= std::fabs(pass.l(i + 1) - l) + 2)) return false;
  return true;
}

// Puts the lower voice on the root an octave under a root melody (or on the fifth under it).
void root_octave_lower_fix(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty() || !t.root || !t.fifth) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    // This applies only where the melody sounds the root, the lower voice is more than an octave
    // under it and the upper voice is already a chord tone.
    if (!(pitch_class(m) == *t.root && m - l > 12 && contains(t.pcs, pitch_class(u)))) continue;
    std::vector<double> cands;
    for (const double x : octave_placements(*t.root, m - 12)) cands.push_back(x);
    for (const double x : octave_placements(*t.fifth, m - 9)) cands.push_back(x);
    std::vector<double> kept;
    for (const double c : cands) {
      // The placements reach over several octaves, so pitches not below both the melody and the
      // upper voice, or outside the band or scale, are dropped before sorting.
      if (c < m && c < u && pass.floor(1, m) <= c && c <= pass.ceiling(1) && pass.in_scale(c, t.pcs))
        kept.push_back(c);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](double a, double b) { return std::fabs(a - (m - 12)) < std::fabs(b - (m - 12)); });
    for (const double c : kept) {
      // The first pitch that passes is taken, nearest to an octave under the melody. For melody 72
      // on root 0 and upper voice 67, the root at 60 leaves gaps of 12 and 7 and passes if the
      // neighbours agree. If none passes, the note stays.
      if (u - c >= 5 && 7 <= m - c && m - c <= 12 && (u - c > 8 || !harsh(ic(u - c))) &&
          near_neighbours(pass, i, c, l)) {
        pass.l(i) = c;
        break;
      }
    }
  }
}

// Where the melody steps down onto the upper voice, re-voices the pair for the next melody note.
void descending_melody_revoicing(Pass& pass) {
  // The last position is left out because it has no next melody note.
  for (std::size_t i = 0; i + 1 < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    // In aligned mode the next pitch is read from the melody notes by index, so the index must
    // exist there.
    if (pass.aligned && i + 1 >= pass.args.melodyNotes.size()) continue;
    const double next = pass.aligned ? pass.args.melodyNotes[i + 1].pitch : pass.melody[i + 1];
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    // With melody 67 going to 62 and the upper voice on 60, the next gap is 2 and the position is
    // re-voiced. A melody that stays or rises never triggers it.
    if (!(m > next && next - u < 3)) continue;
    auto U = pass.candidates(0, u, next, t);
    add_placements(U, {next - 4, next - 5, next - 7, u}, t.pcs);
    auto L = pass.candidates(1, l, next, t);
    add_placements(L, {next - 8, next - 9, next - 12, l}, t.pcs);
    // The search prices and filters the pairs against the next melody pitch. As that is the lower
    // of the two, a pair found under it also lies under the present one.
    const auto [best, cost] = cheapest_pair(pass, U, L, {u, l}, t, next, [](double, double) { return true; });
    const auto [bu, bl] = best;
    // The cheapest pair is written only if it really opens the spacing: at least 5 between the
    // voices and 3 below the next melody note.
    if (best != Pair{u, l} && bu < next && bu - bl >= 5 && next - bu >= 3 && bl < next && bu > bl)
      write(pass, i, best);
  }
}

// Replaces every unsound pair by the cheapest candidate pair.
void unsound_pair_repair(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    if (kit::is_sound_below_pair(u, l, m, t.pcs, pass.ctx)) continue;
    const auto U = pass.candidates(0, u, m, t);
    const auto L = pass.candidates(1, l, m, t);
    const auto [best, cost] = cheapest_pair(pass, U, L, {u, l}, t, m, [](double, double) { return true; });
    // No minimum gain is asked for. If the search finds nothing cheaper, the unsound pair stays
    // for the later steps.
    if (best != Pair{u, l}) write(pass, i, best);
  }
}

// Moves a voice off a non-chord tone onto a near or not much dearer chord tone, upper voice first.
void chord_tone_snap(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i];
    // The arrival pair stays the reference for both voices, so the lower voice's cost is judged by
    // the total change and not just by the change after the upper voice was moved.
    const Pair arrival{pass.u(i), pass.l(i)};
    const double c0 = pass.cost(arrival, arrival, t, m);
    Pair work = arrival;
    for (std::size_t v = 0; v < 2; ++v) {
      const double cur = v == 0 ? work.first : work.second;
      if (contains(t.pcs, pitch_class(cur))) continue;
      // Each voice searches its own region: around its pitch and 3 to 7 below the melody for the
      // upper, 7 to 15 for the lower.
      std::vector<double> cands;
      if (v == 0) {
        add_placements(cands, {cur, m - 3, m - 4, m - 5, m - 7}, t.pcs);
      } else {
        add_placements(cands, {cur, m - 7, m - 9, m - 12, m - 15}, t.pcs);
      }
      std::optional<double> best;
      double best_cost = kInf;
      double best_distance = kInf;
      for (const double c : cands) {
        if (!(c != cur && c < m && contains(t.pcs, pitch_class(c)))) continue;
        // When the lower voice's turn comes, work may already hold the snapped upper pitch, so the
        // order of the voices affects which lower pitches fit.
        const Pair pair = v == 0 ? Pair{c, work.second} : Pair{work.first, c};
        if (!(pair.first > pair.second) || !pass.in_scale(pair.first, t.pcs) || !pass.in_scale(pair.second, t.pcs))
          continue;
        const double cost = pass.cost(pair, arrival, t, m);
        const double distance = std::fabs(c - cur);
        // Equal costs go to the nearer pitch. An infinite cost passes neither test, so best stays
        // unset if no candidate has a finite cost.
        if (best_cost > cost + 1e-6 || (std::fabs(cost - best_cost) <= 1e-6 && distance < best_distance)) {
          best = c;
          best_cost = cost;
          best_distance = distance;
        }
      }
      if (!best || *best == cur) continue;
      // The snap may raise the cost: a move of at most 4 is accepted at any finite cost, a longer
      // one up to 24 above the arrival cost.
      if (chord_tone_snap_accepts(c0, best_cost, std::fabs(*best - cur)))
        (v == 0 ? work.first : work.second) = *best;
    }
    write(pass, i, work);
  }
}

// Whether a voice holds the third of a triad with known root and fifth that the melody blocks.
bool blocked_third_held(const BelowChordTones& t, double m, double u, double l) {
  // A true result also guarantees at least three classes and a known root and fifth. The callers
  // rely on this when they read the third and dereference the other two without a test.
  if (t.pcs.size() < 3 || !t.root || !t.fifth || !kit::melody_blocks_third(m, t.pcs)) return false;
  return pitch_class(u) == t.pcs[1] || pitch_class(l) == t.pcs[1];
}

// Replaces a blocked third by root and fifth when that pair costs less.
void open_fifth_for_blocked_third(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    if (!blocked_third_held(t, m, u, l)) continue;
    const double third = t.pcs[1];
    const double r = *t.root;
    const double f = *t.fifth;
    const double rf[] = {r, f};
    // The general candidates are widened with root and fifth placements only, at distances typical
    // for each voice, so the filter below has material to choose from.
    auto U = pass.candidates(0, u, m, t);
    add_placements(U, {m - 5, m - 7, m - 9, u}, rf);
    auto L = pass.candidates(1, l, m, t);
    add_placements(L, {m - 9, m - 12, m - 14, m - 17, l}, rf);
    const auto [best, cost] = cheapest_pair(pass, U, L, {u, l}, t, m, [&](double x, double y) {
      const double px = pitch_class(x);
      const double py = pitch_class(y);
      // The two voices must take one class each, in either order; a doubled root or doubled fifth
      // is turned away.
      return px != third && py != third && ((px == r && py == f) || (px == f && py == r));
    });
    if (best != Pair{u, l}) write(pass, i, best);
  }
}

// Doubles the root an octave under a root melody in place of a wide fifth under a third.
void root_doubling_under_root_melody(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.size() < 3 || !t.root || !t.fifth) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    // For a C major triad with melody 72, upper voice 64 and lower voice 55, the lower gap is 17
    // and all conditions hold.
    if (!(pitch_class(m) == *t.root && pitch_class(u) == pitch_class(t.pcs[1]) &&
          pitch_class(l) == pitch_class(*t.fifth) && m - l >= 15))
      continue;
    std::vector<double> kept;
    for (const double c : octave_placements(*t.root, m - 9)) {
      if (c < m && pass.floor(1, m) <= c && c <= pass.ceiling(1) && pass.in_scale(c, t.pcs)) kept.push_back(c);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](double a, double b) { return std::fabs(a - (m - 12)) < std::fabs(b - (m - 12)); });
    for (const double c : kept) {
      // The least spacing here is 4, while root_octave_lower_fix asks for 5. With upper voice 64
      // the root at 60 therefore passes here but not there.
      if (c < u && u - c >= 4 && (u - c > 8 || !harsh(ic(u - c))) && 7 <= m - c && m - c <= 12 &&
          near_neighbours(pass, i, c, l)) {
        pass.l(i) = c;
        break;
      }
    }
  }
}

// Chooses root and fifth for a blocked third by fixed spacing targets.
void ordered_blocked_third_revoicing(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    if (!blocked_third_held(t, m, u, l)) continue;
    const double third = t.pcs[1];
    const double r = *t.root;
    const double f = *t.fifth;
    const double rf[] = {r, f};
    std::vector<double> U;
    // Only placements of root and fifth are offered, without the general candidates, so both lists
    // consist of these classes alone.
    add_placements(U, {m - 5, m - 7, m - 8, m - 9, u}, rf);
    std::vector<double> L;
    add_placements(L, {m - 9, m - 12, m - 14, m - 17, l}, rf);
    const auto admit = [&](double x, double y) {
      const double gU = m - x;
      const double gL = m - y;
      const double g = x - y;
      // The pair must be at least a fourth apart, with gaps of at least 5 and 9 to the melody. A
      // tritone within the pair is barred only up to a distance of 8, a semitone or its octave
      // equivalents at any distance.
      return pitch_class(x) != third && pitch_class(y) != third && g >= 5 && gU >= 5 && gL >= 9 &&
             !(gU <= 8 && harsh(ic(gU))) && !(gL <= 12 && harsh(ic(gL))) && ic(g) != 1 && ic(g) != 11 &&
             !(g <= 8 && ic(g) == 6);
    };
    const auto key = [&](double x, double y) {
      const bool both = (pitch_class(x) == r || pitch_class(y) == r) && (pitch_class(x) == f || pitch_class(y) == f);
      // Having both classes outranks the spacing, whose targets are 9, 14 and 5. With melody 65,
      // root 0 and fifth 7, the pair 55 and 48 gives 0, 1, 3, 2 and beats 60 and 55 with 0, 4, 4,
      // 0 on the second entry.
      return Key{both ? 0.0 : 1.0, std::fabs(m - x - 9), std::fabs(m - y - 14), std::fabs(x - y - 5),
                 std::fabs(x - u) + std::fabs(y - l)};
    };
    const auto best = ordered_pair(pass, i, U, L, {1, 1, 99, 99, kInf}, admit, key);
    if (best && *best != Pair{u, l}) write(pass, i, *best);
  }
}

// The chord classes the pair and (when a chord tone) the melody sound.
pitch_arithmetic::SmallSet<3> sounded(double x, double y, double m, std::span<const double> pcs) {
  pitch_arithmetic::SmallSet<3> w;
  w.add_unique(pitch_class(x));
  w.add_unique(pitch_class(y));
  // A melody outside the chord adds nothing, so it cannot be mistaken for coverage. Equal classes
  // merge, so doublings do not count twice.
  if (contains(pcs, pitch_class(m))) w.add_unique(pitch_class(m));
  return w;
}

double covered_count(std::span<const double> w, std::span<const double> pcs) {
  double covered = 0;
  for (const double p : pcs) covered += contains(w, p) ? 1 : 0;
  return covered;
}

bool holds_root_and_fifth(const BelowChordTones& t, double x, double y) {
  // An unknown root or fifth counts as not held, which puts all pairs of that position level in
  // the key.
  if (!t.root || !t.fifth) return false;
  const double px = pitch_class(x);
  const double py = pitch_class(y);
  return (px == *t.root || py == *t.root) && (px == *t.fifth || py == *t.fifth);
}

// Re-voices poorly covered or unsound positions for the most chord tones, then the third, then root and fifth.
void ordered_coverage_revoicing(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    const double gU0 = m - u;
    const double gL0 = m - l;
    const double g0 = u - l;
    // The exempted diminished shape has a non-chord upper voice on purpose, so it must not count
    // as a non-chord position. The other two triggers can still apply to it.
    const bool special = diminished_blocked_exception(t, m, u, l);
    const bool non_chord = !special && (!contains(t.pcs, pitch_class(u)) || !contains(t.pcs, pitch_class(l)));
    bool unsound = !(u >= pass.floor(0, m) && l >= pass.floor(1, m) && gU0 >= 3 && g0 >= 5 &&
                     (gU0 <= 0 || gU0 > 8 || !(harsh(ic(gU0)) || rubbing(ic(gU0)))));
    // The lower voice is checked over a wider range than the upper: harsh intervals up to 19 below
    // the melody, seconds and sevenths up to 12.
    if (!unsound && gL0 > 0 && ((gL0 <= 19 && harsh(ic(gL0))) || (gL0 <= 12 && rubbing(ic(gL0))))) unsound = true;
    const bool melody_chord = contains(t.pcs, pitch_class(m));
    if (!(unsound || non_chord || (!melody_chord && gU0 >= 3 && gL0 >= 11 && gU0 <= 7))) continue;
    auto U = pass.candidates(0, u, m, t);
    add_placements(U, {m - 4, m - 5, m - 7, m - 8, m - 9, u}, t.pcs);
    auto L = pass.candidates(1, l, m, t);
    add_placements(L, {m - 7, m - 8, m - 9, m - 10, m - 12, l}, t.pcs);
    const bool dim = diminished(t);
    const double s = dim ? 3 : 5;
    const double wide = pass.ctx.profile.secondCeiling + 6;
    const bool blocks = kit::melody_blocks_third(m, t.pcs);
    const std::size_t np = t.pcs.size();
    const auto admit = [&](double x, double y) {
      const double gU = m - x;
      const double gL = m - y;
      const double g = x - y;
      // A pair reaching far below the melody is refused unless the present lower voice is already
      // that far down.
      if (gL > wide && !(gL0 > wide)) return false;
      // For a diminished chord that has a non-chord tone, the lower voice may form a second-class
      // interval with the melody if both voices lie well below it; the harsh test still applies.
      const bool waived = dim && gU >= 7 && non_chord && g >= 3 && gL >= 10;
      return g >= s && !(gU <= 12 && harsh(ic(gU))) && !(gU <= 8 && rubbing(ic(gU))) && gU >= 3 && gL >= 7 &&
             !(gL <= 19 && harsh(ic(gL))) && (waived || !(gL <= 12 && rubbing(ic(gL)))) && ic(g) != 1 &&
             ic(g) != 11 && !(g <= 8 && ic(g) == 6);
    };
    const auto key = [&](double x, double y) {
      const auto w = sounded(x, y, m, t.pcs);
      // Two voices can add at most two classes, so three are expected only when the melody is
      // itself a chord tone. On a triad with the melody on the fifth, root and third leave 0
      // uncovered, while root and fifth leave 1.
      const double want = std::min<double>(static_cast<double>(np), melody_chord ? 3 : 2);
      const double uncovered = std::max(0.0, want - covered_count(w.view(), t.pcs));
      const bool third_missing = np >= 3 && !blocks && pitch_class(m) != t.pcs[1] && pitch_class(x) != t.pcs[1] &&
                                 pitch_class(y) != t.pcs[1];
      return Key{uncovered,
                 third_missing ? 1.0 : 0.0,
                 holds_root_and_fifth(t, x, y) ? 0.0 : 1.0,
                 std::fabs(m - x - 4),
                 std::fabs(m - y - 8),
                 std::fabs(x - y - 5),
                 std::fabs(x - u) + std::fabs(y - l)};
    };
    // The opening key starts at 1 uncovered tone, so a pair that leaves two expected tones
    // uncovered can never win.
    const auto best = ordered_pair(pass, i, U, L, {1, 1, 1, 99, 99, 99, kInf}, admit, key);
    if (best && *best != Pair{u, l}) write(pass, i, *best);
  }
}

// Re-spaces pairs that sit too close to the melody, to each other or under their floors.
void spacing_and_floor_repair(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty()) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    const bool dim = diminished(t);
    const double s = dim ? 3 : 5;
    // A diminished chord may keep its voices 3 apart, while other chords need 5, so the same pair
    // can be left alone on one chord and re-spaced on another.
    if (!(m - l < 5 || m - u < 3 || u < pass.floor(0, m) || l < pass.floor(1, m) || u - l < s)) continue;
    auto U = pass.candidates(0, u, m, t);
    add_placements(U, {m - 3, m - 4, m - 5, m - 7, m - 8, u}, t.pcs);
    auto L = pass.candidates(1, l, m, t);
    add_placements(L, {m - 7, m - 8, m - 9, m - 10, m - 12, l}, t.pcs);
    const bool blocks = kit::melody_blocks_third(m, t.pcs);
    const auto admit = [&](double x, double y) {
      const double gU = m - x;
      const double gL = m - y;
      const double g = x - y;
      return g >= s && !(gU <= 12 && harsh(ic(gU))) && !(gU <= 8 && rubbing(ic(gU))) && gL >= 5 && gU >= 3 &&
             !(gL <= 19 && harsh(ic(gL))) && !(gL <= 12 && rubbing(ic(gL))) && ic(g) != 1 && ic(g) != 11 &&
             !(g <= 8 && ic(g) == 6);
    };
    // The preferred distances form a lower, tighter shape for a diminished chord: 8 and 11 below
    // the melody are exactly the 3 apart that is asked for.
    const double a = dim ? 8 : 4;
    const double b = dim ? 11 : 8;
    const double c = dim ? 3 : 5;
    const auto key = [&](double x, double y) {
      const double px = pitch_class(x);
      const double py = pitch_class(y);
      const bool holds_root = t.root && (px == *t.root || py == *t.root);
      const bool holds_fifth = t.fifth && (px == *t.fifth || py == *t.fifth);
      const bool root_without_fifth = t.root && t.fifth && holds_root && !holds_fifth;
      // A pair with the root but no fifth is marked only by the second entry. With a blocked
      // third, root and third thus give 0, 1 and rank ahead of third and fifth with 1, 0.
      const bool third_held = t.pcs.size() >= 3 && blocks && (px == t.pcs[1] || py == t.pcs[1]) && !root_without_fifth;
      return Key{third_held ? 1.0 : 0.0,
                 root_without_fifth ? 1.0 : 0.0,
                 std::fabs(m - x - a),
                 std::fabs(m - y - b),
                 std::fabs(x - y - c),
                 std::fabs(x - u) + std::fabs(y - l)};
    };
    const auto best = ordered_pair(pass, i, U, L, {1, 1, 99, 99, 99, kInf}, admit, key);
    if (best && *best != Pair{u, l}) write(pass, i, *best);
  }
}

// Nudges the voices of a diminished chord onto chord tones clear of the melody.
void diminished_chord_repair(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const BelowChordTones& t = pass.tones[i];
    if (t.pcs.empty() || !diminished(t)) continue;
    const double m = pass.melody[i], u = pass.u(i), l = pass.l(i);
    const bool non_chord = !contains(t.pcs, pitch_class(u)) || !contains(t.pcs, pitch_class(l));
    // The position is treated when the upper voice crowds the melody or a voice is off the chord,
    // except for the one shape that diminished_blocked_exception lets stand.
    if (!((m - u < 3 || non_chord) && !diminished_blocked_exception(t, m, u, l))) continue;
    std::vector<double> U;
    // These are plain semitone steps and may miss the chord; ordered_pair discards those that are
    // not chord tones, so the repair does nothing if no listed pitch fits.
    for (const double x : {m - 4, m - 5, m - 7, m - 8, u - 2, u - 1, u}) add_unique(U, x);
    std::vector<double> L;
    for (const double y : {m - 8, m - 9, m - 11, m - 12, l - 3, l - 2, l - 1, l}) add_unique(L, y);
    const auto admit = [&](double x, double y) {
      const double gU = m - x;
      const double gL = m - y;
      const double g = x - y;
      // Deep and spread enough, the lower voice is excused from both interval tests against the
      // melody, the harsh one included; the upper voice never is.
      const bool waived = gL >= 10 && gU >= 7 && g >= 3;
      return g >= 3 && gU >= 3 && gL >= 5 && !(gU <= 12 && harsh(ic(gU))) && !(gU <= 8 && rubbing(ic(gU))) &&
             (waived || (!(gL <= 19 && harsh(ic(gL))) && !(gL <= 12 && rubbing(ic(gL))))) && ic(g) != 1 &&
             ic(g) != 11 && !(g <= 8 && ic(g) == 6);
    };
    const auto key = [&](double x, double y) {
      const auto w = sounded(x, y, m, t.pcs);
      // Coverage is counted against the whole chord here, without the cap of two or three used in
      // the coverage step.
      const double missing = static_cast<double>(t.pcs.size()) - covered_count(w.view(), t.pcs);
      return Key{missing, std::fabs(m - x - 4), std::fabs(m - y - 8), std::fabs(x - y - 5),
                 std::fabs(x - u) + std::fabs(y - l)};
    };
    const auto best = ordered_pair(pass, i, U, L, {99, 99, 99, 99, kInf}, admit, key);
    if (best && *best != Pair{u, l}) write(pass, i, *best);
  }
}

}  // namespace

BelowChordTones below_chord_tones_at(const BasicTriads2vBelowCleanupArgs& args, std::size_t i, double t,
                                     const output_adapter_basic_triads_chord_lookup::ChordTonesAt* states) {
  BelowChordTones out;
  // The list given for a position has priority; the chord states are consulted only when it is
  // absent, too short or empty there.
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size() &&
      !(*args.chordPitchClassesByPosition)[i].empty()) {
    for (const double p : (*args.chordPitchClassesByPosition)[i]) add_unique(out.pcs, pitch_class(p));
    if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) {
      out.root = pitch_class(*(*args.chordRoots)[i]);
      // The fifth is derived from the quality, not looked up in the list: root 11 with a
      // diminished quality gives 11 + 6 = 17, folded to 5. Any other or missing quality counts as
      // 7 semitones.
      double interval = 7;
      if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i]) {
        if (*(*args.chordQualities)[i] == "augmented") interval = 8;
        if (*(*args.chordQualities)[i] == "diminished") interval = 6;
      }
      out.fifth = pitch_class(*out.root + interval);
    } else {
      // Without a given root the order of the list decides: the first class serves as root, the
      // third as fifth, or the second if there are just two. A single class leaves the fifth
      // unset.
      out.root = out.pcs[0];
      if (out.pcs.size() >= 3) {
        out.fifth = out.pcs[2];
      } else if (out.pcs.size() == 2) {
        out.fifth = out.pcs[1];
      }
    }
    return out;
  }
  const auto found =
      states != nullptr
          ? states->at(args.tonic.value_or(0), t)
          : output_adapter_basic_triads_chord_lookup::chord_tones_from_states(args.chordStates, args.tonic.value_or(0), t);
  // If no chord is found the empty result is returned, and the repair steps pass over that
  // position.
  if (found) {
    out.pcs = found->pcs;
    out.root = found->root;
    out.fifth = found->fifth;
  }
  return out;
}

bool diminished_blocked_exception(const BelowChordTones& t, double m, double u, double l) {
  // The shape is a diminished triad whose third is blocked by a non-chord melody, with a non-chord
  // upper voice 4 to 5 below the melody and a chord-tone lower voice 8 to 9 below.
  return diminished(t) && t.pcs.size() >= 3 && !contains(t.pcs, pitch_class(m)) &&
         kit::melody_blocks_third(m, t.pcs) && !contains(t.pcs, pitch_class(u)) && contains(t.pcs, pitch_class(l)) &&
         4 <= m - u && m - u <= 5 && 8 <= m - l && m - l <= 9;
}

bool local_pair_accepts(double gain, bool forced) { return forced ? gain > 0 : gain >= 10; }

bool sequence_path_accepts(double improvement) { return improvement >= 12; }

bool chord_tone_snap_accepts(double arrival_cost, double best_cost, double move) {
  // Against an arrival cost of 100, a move of 7 is accepted up to a cost of 124, while a move of 4
  // needs no cost limit.
  return arrival_cost > best_cost + 1e-6 || move <= 4 || best_cost <= arrival_cost + 24;
}

// Re-voices the two voices below the melody as a chord bed of chord tones at the profile's distances.
void run_output_adapter_basic_triads_2v_below_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const BasicTriads2vBelowCleanupArgs& args) {
  if (args.preset != "basic-triads" || args.placement != "below" || voice_count != 2 || voices.size() < 2) return;
  if (args.melodyNotes.empty() || args.chordStates.empty()) return;
  // The initialisers follow the field order of Pass, so a new or moved field has to be matched
  // here. Taking the shorter voice as n keeps every index valid in both.
  Pass pass{args, voices, {}, std::min(voices[0].notes.size(), voices[1].notes.size()), false, {}, {}, {}, {}};
  if (pass.n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(pass.n, 5000)) return;

  const std::string_view spread = args.sharedSpreadLevel.empty() ? "normal" : args.sharedSpreadLevel;
  const std::string_view closeness = args.sharedClosenessLevel.empty() ? "normal" : args.sharedClosenessLevel;
  auto profile = chord_bed_below_pair_spread_profile::resolve_chord_bed_below_pair_spread_profile("basic-triads",
                                                                                                  spread, closeness);
  // A spread and closeness for which no profile is resolved fall back to the default profile
  // instead of stopping the pass.
  pass.ctx.profile = profile ? std::move(*profile) : kit::default_below_pair_profile();
  pass.ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  pass.ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  pass.ctx.voiceCeilings = {args.voiceCeilingCallback(0, "below"), args.voiceCeilingCallback(1, "below")};
  // An empty scale counts as no scale; as a real set it would reject each pitch outside the chord.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) add_unique(set, pitch_class(pc));
    pass.ctx.scalePitchClasses = std::move(set);
  }
  pass.aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, args.melodyNotes);
  const output_adapter_basic_triads_chord_lookup::ChordTonesAt states(args.chordStates);
  for (std::size_t i = 0; i < pass.n; ++i) {
    // The upper voice's note gives the time for the position, and the lower note of the same index
    // is taken to belong with it.
    const double t = args.noteStart(voices[0].notes[i]);
    pass.melody.push_back(output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, pass.aligned, i, t));
    // The per-position chord lists are read at the melody position that sounds with note i.
    pass.tones.push_back(below_chord_tones_at(
        args, output_adapter_note_lookup::melody_partner_index(args.melodyNotes, pass.aligned, i, t), t, &states));
  }

  // The order is part of the result. The cost-based repairs come first and the key-based ones
  // later, and the root octave fix runs again because the steps in between may have moved the
  // lower voice.
  local_pair_repair(pass);
  sequence_step(pass);
  root_octave_lower_fix(pass);
  descending_melody_revoicing(pass);
  unsound_pair_repair(pass);
  chord_tone_snap(pass);
  open_fifth_for_blocked_third(pass);
  root_doubling_under_root_melody(pass);
  ordered_blocked_third_revoicing(pass);
  ordered_coverage_revoicing(pass);
  root_octave_lower_fix(pass);
  spacing_and_floor_repair(pass);
  diminished_chord_repair(pass);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup
