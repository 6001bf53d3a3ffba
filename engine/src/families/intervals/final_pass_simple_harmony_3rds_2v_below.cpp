/*
 * Re-chooses the two voices under the melody, one (upper, lower) pair per note position, by
 * scoring candidate pairs and searching for a cheap path through them. The entry point first turns
 * the positions into SequenceState records, runs the sequence search over them, and then runs four
 * repairs in a fixed order. The records stay as they were built, while the voices vector is
 * rewritten by the stages and read back through held_pair. A record's present pair is therefore
 * the one held before the pass, not the current one. Chord, scale and cost tables are shared so
 * that the scoring loops stay cheap.
 */
#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "request/work_count.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_below {

namespace cm = output_adapter_chord_metadata;
namespace fps = final_pass_sequence_optimizer;
namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;

namespace {

// What one move the sequence search prices counts against the request's work budget.
constexpr std::uint64_t kPricedMoveUnits = 4;

// Marks a forbidden pair in the node score, and a search for a minimum that has not found a pair
// yet.
constexpr double kInf = std::numeric_limits<double>::infinity();
using interval_pass_support::held_pair;
using interval_pass_support::kStepOffsets;
using interval_pass_support::write_pair;
// Wanted distances in semitones from the melody down to the upper voice. A distance in the table
// costs nothing; 6 lies one away from both 5 and 7, so voice_terms charges 16 for it.
constexpr double kUpperGaps[] = {3, 4, 5, 7, 8, 9, 12};
// Wanted distances from the melody down to the lower voice, in semitones.
constexpr double kLowerGaps[] = {7, 8, 9, 10, 12, 15, 16, 19, 24};
// Wanted distances between the two voices. The smallest is 7, so the general score leans to open
// spacing: a span of 4 is three away and costs 30. The close stacks come from the later repairs,
// which do not use this table.
constexpr double kSpanGaps[] = {7, 8, 9, 10, 12, 15, 16};

using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::harsh_clash;
using interval_pass_support::mild_clash;

using interval_pass_support::ClassTable;
using interval_pass_support::pc;

// The scale, which must outlive the test, and its table; no scale admits
// every pitch.
struct ScaleTest {
  // Borrowed pointer that serves as the "there is a scale" flag; the class lookups go through the
  // table.
  const std::vector<double>* scale = nullptr;
  ClassTable table;
  ScaleTest() = default;
  // An absent scale leaves the pointer null, so every pitch is admitted. That differs from a
  // present but empty scale, where the table is consulted.
  explicit ScaleTest(const std::optional<std::vector<double>>& s) {
    if (!s) return;
    scale = &*s;
    table = ClassTable(*s);
  }
  // Takes a pitch class that is already reduced; admits() below is the one for a full pitch.
  bool admits_class(double c) const { return scale == nullptr || table.has(c); }
  bool admits(double p) const { return admits_class(pc(p)); }
};

// The chord's class table.
struct ChordTest {
  ClassTable table;
  explicit ChordTest(std::span<const double> c) : table(c) {}
  explicit ChordTest(const ClassTable& t) : table(t) {}
  bool holds_class(double c) const { return table.has(c); }
};

// The whole numbers 0 to 127, at which the costs below are worked out once.
constexpr std::size_t kTabled = 128;

// The index of a whole d under kTabled, or kTabled.
[[gnu::always_inline]] inline std::size_t tabled(double d) {
  // NaN fails both comparisons and a fraction fails the round trip: 3.5 becomes 3, which is not
  // 3.5. Both end at kTabled, which tells the caller to compute the value directly. The range test
  // has to come before the cast, since casting a negative or huge double to an unsigned integer is
  // undefined.
  if (d >= 0 && d < static_cast<double>(kTabled)) {
    const auto k = static_cast<std::size_t>(d);
    if (static_cast<double>(k) == d) return k;
  }
  return kTabled;
}

template <class F>
auto table_of(const F& f) {
  // The array is value-initialised first, so the result type of f must be default-constructible.
  std::array<decltype(f(0.0)), kTabled> t{};
  for (std::size_t k = 0; k < kTabled; ++k) t[k] = f(static_cast<double>(k));
  return t;
}

// Holds the results of leap_cost itself, so a changed weight there reaches the table without a
// second edit.
const auto kLeapTable = table_of([](double d) { return leap_cost(d); });

// leap_cost, read from the table for whole steps.
[[gnu::always_inline]] inline double leap(double d) {
  // Falls back to the formula for fractional steps and for steps of 128 or more, so the result is
  // the same as that of leap_cost.
  const std::size_t k = tabled(d);
  return k < kTabled ? kLeapTable[k] : leap_cost(d);
}

// pair_motion_cost, with the steps' costs read from the table.
[[gnu::always_inline]] inline double motion(const Pair& from, const Pair& to) {
  // In a Pair the first member is the upper voice and the second the lower one; du and dl are
  // their step sizes.
  const double du = std::fabs(to.first - from.first);
  const double dl = std::fabs(to.second - from.second);
  double cost = leap(du) + leap(dl);
  // Octave-or-wider steps are charged again per pair, on top of leap_cost. If both voices move by
  // 12, the two leaps cost 1179.6 each, then come 260 here and 220 and 160 below, 2999.2 in all.
  if (du >= 12 && dl >= 12)
    cost += 260;
  else if (du >= 12 || dl >= 12)
    cost += 120;
  // An exact octave costs extra, so a step of 12 can end up dearer than one of 13: the upper voice
  // pays 220 more here but saves just 70.8 in leap_cost.
  if (du == 12) cost += 220;
  if (dl == 12) cost += 160;
  return cost;
}

// Accepts thirds widened by octaves, such as 15 and 16. Callers pass an absolute distance, so the
// remainder is not negative.
bool class_third(double d) {
  const double c = jsmath::js_rem12(d);
  return c == 3 || c == 4;
}

// True for a gap of three semitones or less low down: (57, 54) is refused, while (58, 54) with its
// gap of 4 passes. Callers have already put b under a or test that separately.
bool low_close(double a, double b) { return a <= 62 && b <= 54 && a - b <= 3; }

// What the node score of a pair takes from one of its pitches alone, so that
// a position's pairs can share it.
struct VoiceTerms {
  // The terms hold for one reference pair, melody note and chord, so they can be shared within a
  // position but must be worked out again for the next one.
  double pitch = 0;
  double gap = 0;   // the weighted distance to the voice's gap table
  double move = 0;  // the weighted distance to the reference pitch
  bool close = false;
  bool harsh = false;
  bool mild = false;
  bool inScale = false;
  bool chordTone = false;
  double bassBonus = 0;  // lower voice: on the root or the fifth
};

// The terms of pitch p in the upper voice or the lower one.
VoiceTerms voice_terms(bool upper, double p, double reference, double m, const BelowChordFacts& chord,
                       const ChordTest& chord_test, const ScaleTest& scale) {
  // Positive when the pitch lies under the melody. The caller checks the order; a pitch above the
  // melody is not refused here.
  const double d = m - p;
  const double c = pc(p);
  double bonus = 0;
  // The root is tested before the fifth, so a class that is both earns the root's bonus.
  if (!upper && chord.rootPc && *chord.rootPc == c) {
    // Position within a span of four time units, compared exactly. A start of 6 gives 2 and earns
    // 28; a start of 5 gives 1 and earns 14.
    const double beat = std::fmod(chord.start, 4);
    bonus = (beat == 0 || beat == 2) ? 28 : 14;
  } else if (!upper && chord.fifthPc && *chord.fifthPc == c) {
    bonus = 8;
  }
  // Filled by position, so these values must stay in the order in which VoiceTerms declares its
  // fields.
  return {p,
          upper ? 16 * dist(d, kUpperGaps) : 12 * dist(d, kLowerGaps),
          (upper ? 0.9 : 0.75) * std::fabs(p - reference),
          upper ? d < 3 : d < 7,
          harsh_clash(d),
          mild_clash(d),
          scale.admits_class(c),
          chord_test.holds_class(c),
          bonus};
}

// What the node score takes from the span between the two voices.
struct SpanTerms {
  double gap = 0;  // the weighted distance to the span gap table
  bool harsh = false;
  bool mild = false;
};

// The weight 10 is below the 16 and 12 that voice_terms uses, so a poor span counts for less than
// an equally poor distance from the melody.
SpanTerms span_terms_of(double dul) { return {10 * dist(dul, kSpanGaps), harsh_clash(dul), mild_clash(dul)}; }

// Built from span_terms_of, so a table entry and a direct call agree for the same span.
const auto kSpanTable = table_of(span_terms_of);

// span_terms_of, read from the table for whole spans.
[[gnu::always_inline]] inline SpanTerms span_terms(double dul) {
  // Spans that are negative, fractional or 128 and over are computed directly.
  const std::size_t k = tabled(dul);
  return k < kTabled ? kSpanTable[k] : span_terms_of(dul);
}

// The node score of the pair of the two pitches, the lower under the upper
// under the melody.
double pair_score(const VoiceTerms& up, const VoiceTerms& lo) {
  // Assumes that lower < upper < melody. score_pair and build_state test this before they call,
  // because a crossed pair would get a finite score here.
  const double u = up.pitch;
  const double l = lo.pitch;
  const double dul = u - l;
  // Low register of the pair. Here the lower voice's clashes with the melody and a very tight span
  // cost more: a span of 3 adds 2600 instead of 1200.
  const bool low = l <= 54 && u <= 62;
  const SpanTerms span = span_terms(dul);
  double cost = up.gap + span.gap + lo.gap + up.move + lo.move;
  if (up.close) cost += 1200;
  if (lo.close) cost += 240;
  if (up.harsh) cost += 1700;
  if (up.mild) cost += 340;
  if (lo.harsh) cost += low ? 680 : 420;
  if (lo.mild) cost += low ? 220 : 120;
  if (span.harsh) cost += 1750;
  if (span.mild) cost += 440;
  if (dul <= 3) cost += low ? 2600 : 1200;
  // Charged once, whether one voice or both are outside the scale.
  if (!up.inScale || !lo.inScale) cost += 1800;
  if (!up.chordTone) cost += 30;
  if (!lo.chordTone) cost += 22;
  // The bonus is subtracted, so a score can fall below zero: a pair with no other charge and its
  // root on a strong beat scores -28.
  if (lo.bassBonus != 0) cost -= lo.bassBonus;
  return cost;
}

// Puts into `out`, in order, the first `k` items of a stable sort of
// `items` under `less`, which must be a strict weak order on them; the rest
// are left unsorted.
template <class T, class Less, class Out>
void first_stably(const std::vector<T>& items, std::size_t k, const Less& less, std::vector<std::uint32_t>& order,
                  const Out& out) {
  // Sorts indices rather than the items, so `items` stays untouched and `order` can be reused from
  // call to call.
  order.resize(items.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  // Equal items keep their order: with the index as the last key the order
  // is total, so its first `k` are what the stable sort puts first.
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    if (less(items[a], items[b])) return true;
    if (less(items[b], items[a])) return false;
    return a < b;
  };
  // A `k` beyond the size takes every item, and an empty list gives no output.
  const std::size_t take = std::min(k, items.size());
  const auto end = order.begin() + static_cast<std::ptrdiff_t>(take);
  // Moves the best `take` indices to the front in linear time, so the sort below handles just
  // those. It is skipped when every item is taken, as there is nothing to split off.
  if (take < order.size()) std::nth_element(order.begin(), end, order.end(), before);
  std::sort(order.begin(), end, before);
  for (std::size_t i = 0; i < take; ++i) out(items[order[i]]);
}

// Whole pitches of moderate size: the motion costs between such pairs are
// multiples of 0.2 apart or equal but for rounding far below 1e-6, so
// comparing them within 1e-6 orders them as a strict weak order does.
bool whole_pitches(std::span<const double> pitches) {
  // NaN and infinity fail the size test, so a list that holds one is not counted as whole.
  return std::all_of(pitches.begin(), pitches.end(),
                     [](double p) { return std::fabs(p) <= 1000 && p == std::trunc(p); });
}

// voice_candidate_cost with the chord's table.
double candidate_cost(const BelowCandidateRequest& r, const ChordTest& chord, double c) {
  // Side 0 is the upper voice; any other value is treated as the lower one.
  const bool upper = r.side == 0;
  const double d = r.melody - c;
  // Without a previous pitch, as at the first position, the step is free.
  const double motion = r.previous ? leap(std::fabs(c - *r.previous)) : 0;
  const bool chord_tone = chord.holds_class(pc(c));
  // With melody 72, own pitch 68 and previous pitch 67, the candidate 67 costs 1 if it is a chord
  // tone. Staying on 68 costs 0.8 for the step, plus 18 if 68 is not in the chord.
  if (upper) return 14 * dist(d, kUpperGaps) + std::fabs(c - r.own) + motion + (chord_tone ? 0 : 18) + (d < 3 ? 220 : 0);
  double cost = 10 * dist(d, kLowerGaps) + std::fabs(c - r.own) + motion + (chord_tone ? 0 : 14) + (d < 7 ? 120 : 0);
  // Very low pitches pay 6 for each semitone under 30, so 27 adds 18. This discourages them; the
  // hard limit is the floor from voice_bounds.
  if (c < 30) cost += 6 * (30 - c);
  return cost;
}

// build_voice_candidates with the chord's and the scale's tables.
std::vector<double> candidates_for(const BelowCandidateRequest& r, const BelowChordFacts& chord,
                                   const ChordTest& chord_test, double min_upper, double min_bass,
                                   const rp::OutputAdapterRangeContext& context, const ScaleTest& scale) {
  const bool upper = r.side == 0;
  // The ceiling does not depend on the melody, which is why the filter below also asks for c <
  // r.melody.
  const auto [floor, ceiling] = voice_bounds(r.side, r.melody, min_upper, min_bass, context);
  // Room kept from call to call.
  thread_local pitch_arithmetic::UniqueList pool;
  // These buffers belong to the thread and still hold the last call's data, so each must be
  // cleared or resized before use. The result is returned in a vector of its own.
  thread_local std::vector<std::pair<double, double>> kept;
  thread_local std::vector<std::uint32_t> order;
  pool.clear();
  pool.add(r.own);
  for (const double k : kStepOffsets) {
    pool.add(r.own + k);
    if (r.previous) pool.add(*r.previous + k);
  }
  if (r.previous) pool.add(*r.previous);
  for (const double g : upper ? std::span<const double>(kUpperGaps) : std::span<const double>(kLowerGaps))
    pool.add(r.melody - g);
  // The previous pitch comes last so that the count of 3 leaves it out. The 0 that stands in for a
  // missing one is then not read.
  const double anchors[] = {r.own, r.other, r.melody, r.previous.value_or(0)};
  for (const double a : std::span<const double>(anchors, r.previous ? 4 : 3))
    interval_pass_support::append_octave_spread(pool, a, chord.chordPcs, chord.rootPc, chord.fifthPc);
  kept.clear();
  bool costs_ordered = true;  // no NaN among them
  for (const double c : pool.items())
    if (floor <= c && c <= ceiling && c < r.melody && scale.admits(c)) {
      // The cost is stored beside the pitch, so it is worked out once per candidate and not at
      // each comparison.
      const double cost = candidate_cost(r, chord_test, c);
      if (std::isnan(cost)) costs_ordered = false;
      kept.emplace_back(cost, c);
    }
  // Keeps the list non-empty when no pitch passes. With melody 40 the lower voice would want 28
  // but is lifted to its floor of 29. The scale and the melody are not tested here, and if the
  // floor lies above the ceiling the floor wins, so callers test the pairs again.
  if (kept.empty()) return {std::max(floor, std::min(ceiling, r.melody - (upper ? 4 : 12)))};
  const auto by_cost = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::vector<double> out;
  out.reserve(20);
  // first_stably needs a strict weak order, which a NaN cost would break.
  if (costs_ordered) {
    // Twenty pitches per voice bound the work: at most 400 pairs have to be scored at a position.
    first_stably(kept, 20, by_cost, order, [&](const auto& e) { out.push_back(e.second); });
    return out;
  }
  std::vector<std::pair<double, double>> sorted = kept;
  std::stable_sort(sorted.begin(), sorted.end(), by_cost);
  for (std::size_t k = 0; k < sorted.size() && k < 20; ++k) out.push_back(sorted[k].second);
  return out;
}

// score_pair_candidate with the chord's and the scale's tables.
double score_pair(const Pair& pair, const Pair& reference, double m, const BelowChordFacts& chord,
                  const ChordTest& chord_test, const ScaleTest& scale) {
  // Written as a negated test so that a NaN pitch is also forbidden; comparing the other way round
  // would let it through.
  if (!(pair.second < pair.first && pair.first < m)) return kInf;
  return pair_score(voice_terms(true, pair.first, reference.first, m, chord, chord_test, scale),
                    voice_terms(false, pair.second, reference.second, m, chord, chord_test, scale));
}

// What the stages know of one position. candidates and nodeScores run in parallel, so whoever adds
// to one must add to the other. The repairs use the chord, melody, note and candidates, and fetch
// the current pair from the voices again.
struct SequenceState {
  BelowChordFacts chord;
  ClassTable chordTable;  // of chord.chordPcs
  std::vector<Pair> candidates;
  std::vector<double> nodeScores;  // score_pair of each candidate against the present pair
  std::size_t note = 0;
  double melody = 0;
  Pair present;
};

// The optimizer's values for the states' candidate lists.
template <class State>
std::vector<std::vector<double>> candidate_indices(const std::vector<State>& states) {
  // The values stand for places in a candidate list, not for pitches; pair_at turns them back into
  // pairs.
  return interval_pass_support::index_values_by(states, [](const State& s) { return s.candidates.size(); });
}

// Settings shared by the stages for one call.
struct PassValues {
  double minUpper = 0;
  double minBass = 0;
  // Points into the caller's arguments, so it is valid for the length of the pass.
  const rp::OutputAdapterRangeContext* context = nullptr;
  std::optional<std::vector<double>> scale;
  // Points at the vector inside `scale` of this same object. It has to be set after `scale`, and a
  // copied PassValues would still point into the first one, so the struct is handed on by
  // reference.
  ScaleTest scaleTest;  // of scale
};

ChordTest chord_test(const SequenceState& s) { return ChordTest(s.chordTable); }

// Returns the upper list first. `own` is passed apart from the record because the repairs ask for
// candidates around the pair held now, which may differ from s.present.
std::pair<std::vector<double>, std::vector<double>> both_lists(const PassValues& pv, const SequenceState& s,
                                                                const Pair& own, const std::optional<Pair>& previous) {
  BelowCandidateRequest up{0, own.first, own.second, s.melody, std::nullopt};
  // Own and other pitch swap roles here, so the lower voice's list also gathers chord tones around
  // the upper voice's pitch.
  BelowCandidateRequest low{1, own.second, own.first, s.melody, std::nullopt};
  if (previous) {
    up.previous = previous->first;
    low.previous = previous->second;
  }
  const ChordTest chord = chord_test(s);
  return {candidates_for(up, s.chord, chord, pv.minUpper, pv.minBass, *pv.context, pv.scaleTest),
          candidates_for(low, s.chord, chord, pv.minUpper, pv.minBass, *pv.context, pv.scaleTest)};
}

// Room that build_state reuses from one position to the next.
struct StateScratch {
  // Contents last for one position; build_state clears each list before filling it.
  std::vector<VoiceTerms> lowerSides;
  std::vector<std::pair<double, Pair>> byScore;
  struct Moved {
    double motion, score;
    Pair pair;
  };
  // The same pairs as byScore, ranked by their motion from the previous position.
  std::vector<Moved> moved;
  std::vector<std::uint32_t> order;
};

// Needs at least two voices, each with a note at index i. It reads the voices without changing
// them, so previous_present is the pair held before the pass.
SequenceState build_state(const PassValues& pv, const std::vector<OutputHarmonyVoice>& voices, std::size_t i,
                          const SimpleHarmony3rds2vBelowArgs& args, const cm::ChordStateLookup& chords,
                          const std::optional<Pair>& previous_present, StateScratch& scratch) {
  SequenceState s;
  s.note = i;
  // The first voice's start time stands for the whole position in both the melody and the chord
  // lookup.
  const double t = voices[0].notes[i].start;
  s.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
  auto info = cm::resolve_chord_info_at_time_or_index(chords, 0, t, args.tonic.value_or(0));
  // Moves the class list out of `info`, so info.pcs must not be read after this line.
  s.chord = {std::move(info.pcs), info.rootPc, info.fifthPc, t};
  s.chordTable = ClassTable(s.chord.chordPcs);
  s.present = held_pair(voices, i);
  // A single candidate pins the position: the search then has to route through the present pair.
  // Its score is infinite if the voices cross each other or the melody.
  const auto present_only = [&] {
    s.candidates = {s.present};
    s.nodeScores = {score_pair(s.present, s.present, s.melody, s.chord, chord_test(s), pv.scaleTest)};
    return s;
  };
  // Without chord tones there is nothing to rank candidates by, so the position stays as it is.
  if (s.chord.chordPcs.empty()) return present_only();
  const auto [upper, lower] = both_lists(pv, s, s.present, previous_present);
  // Every pair under the melody, scored (each list holds distinct pitches, so
  // no pair comes twice).
  std::vector<VoiceTerms>& lower_sides = scratch.lowerSides;
  lower_sides.clear();
  const ChordTest chord = chord_test(s);
  // The lower voice's terms do not depend on the upper pitch. Working them out once saves
  // repeating them for up to 20 upper pitches.
  for (const double b : lower)
    lower_sides.push_back(voice_terms(false, b, s.present.second, s.melody, s.chord, chord, pv.scaleTest));
  std::vector<std::pair<double, Pair>>& by_score = scratch.byScore;
  by_score.clear();
  bool scores_ordered = true;  // no NaN among them
  for (const double a : upper) {
    if (!(a < s.melody)) continue;
    const VoiceTerms up = voice_terms(true, a, s.present.first, s.melody, s.chord, chord, pv.scaleTest);
    for (const VoiceTerms& lo : lower_sides)
      if (lo.pitch < a && lo.pitch < s.melody) {
        const double score = pair_score(up, lo);
        if (std::isnan(score)) scores_ordered = false;
        by_score.emplace_back(score, Pair{a, lo.pitch});
      }
  }
  // Reached when each list has pitches but no two of them lie in order under the melody, which the
  // fallback pitch of a list can cause.
  if (by_score.empty()) return present_only();
  // Enough for 28 pairs by score, 18 by motion and the present pair, 47 at most.
  s.candidates.reserve(48);
  s.nodeScores.reserve(48);
  // The scores found here are the node scores the search asks for again.
  const auto take = [&](const Pair& p, double score) {
    s.candidates.push_back(p);
    s.nodeScores.push_back(score);
  };
  // The lists by score and by motion overlap, so a pair already taken is skipped and the second
  // list may add fewer than 18.
  const auto take_unique = [&](const Pair& p, double score) {
    if (!contains(std::span<const Pair>(s.candidates), p)) take(p, score);
  };
  const auto by_score_less = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (scores_ordered) {
    first_stably(by_score, 28, by_score_less, scratch.order, [&](const auto& e) { take(e.second, e.first); });
  } else {
    std::vector<std::pair<double, Pair>> sorted = by_score;
    std::stable_sort(sorted.begin(), sorted.end(), by_score_less);
    for (std::size_t k = 0; k < sorted.size() && k < 28; ++k) take(sorted[k].second, sorted[k].first);
  }
  // Adds pairs that are close to the previous position's present pair even if their own score is
  // middling. The search then has smooth routes to choose from and not just good single chords.
  if (previous_present) {
    using Moved = StateScratch::Moved;
    std::vector<Moved>& moved = scratch.moved;
    moved.clear();
    for (const auto& [score, p] : by_score) moved.push_back({motion(*previous_present, p), score, p});
    const auto moved_less = [](const Moved& a, const Moved& b) {
      // Motion costs within 1e-6 count as equal and the score decides. Such a tolerance is not
      // transitive for arbitrary numbers: 0 and 0.8e-6 tie, 0.8e-6 and 1.6e-6 tie, but 0 and
      // 1.6e-6 do not. The whole-pitch test below therefore guards the faster selection.
      if (std::fabs(a.motion - b.motion) > 1e-6) return a.motion < b.motion;
      return a.score < b.score;
    };
    const double previous_pitches[] = {previous_present->first, previous_present->second};
    if (scores_ordered && whole_pitches(previous_pitches) && whole_pitches(upper) && whole_pitches(lower)) {
      first_stably(moved, 18, moved_less, scratch.order, [&](const Moved& m) { take_unique(m.pair, m.score); });
    } else {
      std::stable_sort(moved.begin(), moved.end(), moved_less);
      for (std::size_t k = 0; k < moved.size() && k < 18; ++k) take_unique(moved[k].pair, moved[k].score);
    }
  }
  // Keeps the present pair on offer, so the search can leave a position alone.
  if (!contains(std::span<const Pair>(s.candidates), s.present))
    take(s.present, score_pair(s.present, s.present, s.melody, s.chord, chord, pv.scaleTest));
  return s;
}

// Phase B: each position takes the best pair of thirds stacked under the
// melody within an octave of the settled previous pair.
void repair_stacked_thirds(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                           const PassValues& pv) {
  // The pair settled at the position before, after its repair. Each choice depends on the one
  // before it, so the loop must run from left to right.
  std::optional<Pair> prev;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const SequenceState& s = states[i];
    const Pair now = held_pair(voices, s.note);
    const double m = s.melody;
    std::optional<Pair> next;
    // The next pair is still the one an earlier stage left, since this loop has not reached it.
    if (i + 1 < states.size()) next = held_pair(voices, states[i + 1].note);
    const auto [upper, lower] = both_lists(pv, s, now, prev);
    const auto near_prev = [&](double a, double b) {
      return !prev || (std::fabs(a - prev->first) < 12 && std::fabs(b - prev->second) < 12);
    };
    std::vector<Pair> pairs;
    const auto [u, l] = now;
    // The present pair enters first and skips the scale and octave tests. Being first, it also
    // wins ties, so a stack that is already good moves only for a real gain.
    if (l < u && u < m && !low_close(u, l) && class_third(std::fabs(m - u)) && class_third(std::fabs(u - l)))
      append_unique(pairs, now);
    for (const double a : upper) {
      if (!(a < m && class_third(std::fabs(m - a)))) continue;
      for (const double b : lower)
        if (b < a && b < m && !low_close(a, b) && class_third(std::fabs(a - b)) && near_prev(a, b))
          append_unique(pairs, Pair{a, b});
    }
    const auto [upper_floor, upper_ceiling] = voice_bounds(0, m, pv.minUpper, pv.minBass, *pv.context);
    const auto [lower_floor, lower_ceiling] = voice_bounds(1, m, pv.minUpper, pv.minBass, *pv.context);
    // Adds stacks at exact thirds, also widened by octaves, that the capped lists may have
    // dropped. With melody 72, g = 3 and h = 4 give the pair (69, 65). These pitches have not
    // passed the candidate filter, so range and scale are tested here.
    for (const double g : {3.0, 4.0, 15.0, 16.0, 27.0, 28.0}) {
      const double a = m - g;
      if (!(upper_floor <= a && a <= upper_ceiling) || !pv.scaleTest.admits(a)) continue;
      for (const double h : {3.0, 4.0, 15.0, 16.0}) {
        const double b = a - h;
        if (b < m && !low_close(a, b) && lower_floor <= b && b <= lower_ceiling && pv.scaleTest.admits(b) &&
            near_prev(a, b))
          append_unique(pairs, Pair{a, b});
      }
    }
    // With no stack in reach the position is left unchanged, but it still becomes the reference
    // for the next one.
    if (pairs.empty()) {
      prev = now;
      continue;
    }
    Pair best = pairs.front();
    double best_cost = score_neighbour_pair(best, now, prev, next, s.chord.chordPcs);
    for (std::size_t k = 1; k < pairs.size(); ++k) {
      const double c = score_neighbour_pair(pairs[k], now, prev, next, s.chord.chordPcs);
      // The margin keeps the earlier pair when two costs differ by rounding alone.
      if (c + 1e-6 < best_cost) {
        best = pairs[k];
        best_cost = c;
      }
    }
    write_pair(voices, s.note, best);
    prev = best;
  }
}

// Phase C: a lower voice that clashes with the melody under a proper upper
// third moves to the best consonant pair.
void repair_harsh_lower(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                        const PassValues& pv) {
  // As in the repair before, this follows the settled pairs from left to right.
  std::optional<Pair> prev;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const SequenceState& s = states[i];
    const Pair now = held_pair(voices, s.note);
    const double m = s.melody;
    // Distance from melody to lower voice with octaves removed. Melody 72 over 61 gives 11, which
    // is one of the three classes that start a repair.
    const double cl_now = jsmath::js_rem12(std::fabs(m - now.second));
    // A position whose upper voice is not a third under the melody is passed over, even if its
    // lower voice clashes.
    if (!class_third(std::fabs(m - now.first)) || !(cl_now == 1 || cl_now == 6 || cl_now == 11)) {
      prev = now;
      continue;
    }
    std::optional<Pair> next;
    if (i + 1 < states.size()) next = held_pair(voices, states[i + 1].note);
    const auto [upper, lower] = both_lists(pv, s, now, prev);
    std::optional<Pair> best;
    double best_cost = kInf;
    std::vector<Pair> seen;
    for (const double a : upper) {
      for (const double b : lower) {
        if (!(a < m && b < a && b < m) || low_close(a, b)) continue;
        const double cml = jsmath::js_rem12(std::fabs(m - b));
        const double cul = jsmath::js_rem12(std::fabs(a - b));
        // What remains between melody and lower voice are the classes 0, 3, 4, 5, 7, 8 and 9.
        if (cml == 1 || cml == 2 || cml == 6 || cml == 10 || cml == 11) continue;
        if (!(cul == 0 || cul == 3 || cul == 4 || cul == 5 || cul == 7 || cul == 8 || cul == 9)) continue;
        // append_unique also reports whether the pair was new, so each pair is priced once. It
        // must stay last in the test, or rejected pairs would be recorded too.
        if (!class_third(std::fabs(m - a)) || !append_unique(seen, Pair{a, b})) continue;
        double cost = score_neighbour_pair({a, b}, now, prev, next, s.chord.chordPcs);
        // Favours stacked thirds. Under melody 72 the pair (68, 64) adds -8 here and 10 for its
        // class of 8 below, 2 in all, while (68, 60) adds 72 and 6, which makes 78.
        cost += (cul == 3 || cul == 4) ? -8 : 72;
        if (cml == 0)
          cost += 6;
        else if (cml == 5 || cml == 7 || cml == 8 || cml == 9)
          cost += 10;
        else
          cost += 80;
        // A lower voice two octaves or more under the melody pays a little extra. Wide steps from
        // the previous pair are not refused in this stage; they just cost more through
        // score_neighbour_pair.
        if (std::fabs(m - b) >= 24) cost += 10;
        if (!best || cost + 1e-6 < best_cost) {
          best = Pair{a, b};
          best_cost = cost;
        }
      }
    }
    if (!best) {
      prev = now;
      continue;
    }
    write_pair(voices, s.note, *best);
    prev = *best;
  }
}

// Phase D: windows of up to four positions around each octave-or-wider step,
// kept when they lower the number of such steps or, at an equal number, the
// largest step.
void run_leap_window_repair(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                            const PassValues& pv) {
  const std::size_t n = states.size();
  // Each accepted window lowers the line's leap statistics, so the scan ends;
  // the bound only guards against non-finite pitches.
  std::size_t budget = 64 * n + 64;
  std::size_t j = 1;
  while (j < n && budget-- > 0) {
    // Read afresh on each turn, because an accepted window may have changed either pair.
    const Pair p = held_pair(voices, states[j - 1].note);
    const Pair q = held_pair(voices, states[j].note);
    if (std::fabs(q.first - p.first) < 12 && std::fabs(q.second - p.second) < 12) {
      ++j;
      continue;
    }
    // Two positions before the wide step's target and one after it. For j = 5 in a long line the
    // window is 3 to 6, with 2 and 7 as fixed neighbours; near the ends it is shorter.
    const std::size_t lo = j >= 2 ? j - 2 : 0;
    const std::size_t hi = std::min(n - 1, j + 1);
    std::optional<Pair> before;
    std::optional<Pair> after;
    if (lo >= 1) before = held_pair(voices, states[lo - 1].note);
    if (hi + 1 < n) after = held_pair(voices, states[hi + 1].note);
    std::vector<SequenceState> win;
    for (std::size_t g = lo; g <= hi; ++g) {
      SequenceState w = states[g];
      // The record still holds the pair from before the pass, so it is replaced with the current
      // one in this copy.
      w.present = held_pair(voices, w.note);
      std::vector<Pair> candidates;
      for (const Pair& c : states[g].candidates) append_unique(candidates, c);
      // The current pair must be on offer, as earlier repairs may have written one that is not
      // among the stored candidates.
      append_unique(candidates, w.present);
      w.candidates = std::move(candidates);
      win.push_back(std::move(w));
    }
    const std::size_t len = win.size();
    const auto pair_at = [&](std::size_t k, double v) {
      return interval_pass_support::marked_candidate(v, std::span<const Pair>(win[k].candidates), win[k].present);
    };
    const auto node = [&](std::size_t k, double v) {
      const Pair c = pair_at(k, v);
      // Scored anew, because the copied nodeScores were measured against the old present pair and
      // no longer match the rebuilt candidate list.
      double cost = score_pair(c, win[k].present, win[k].melody, win[k].chord, chord_test(win[k]), pv.scaleTest);
      // The steps into and out of the window are priced with its end positions, since the search
      // itself sees just the moves inside.
      if (k == 0 && before) cost += motion(*before, c);
      if (k + 1 == len && after) cost += motion(c, *after);
      return cost;
    };
    const auto trans = [&](std::size_t pk, std::size_t k, double pv2, double v) {
      return motion(pair_at(pk, pv2), pair_at(k, v));
    };
    const auto run = fps::optimize_final_pass_sequence_with_floor(
        candidate_indices(win), std::vector<double>(len, std::nan("")), node, trans, 0.0);
    bool accepted = false;
    if (run.bestPath) {
      std::vector<Pair> old_seq;
      std::vector<Pair> new_seq;
      // The fixed neighbours join both sequences, so a window cannot win by pushing a wide step
      // out to its edge.
      if (before) {
        old_seq.push_back(*before);
        new_seq.push_back(*before);
      }
      for (std::size_t k = 0; k < len; ++k) {
        old_seq.push_back(win[k].present);
        new_seq.push_back(pair_at(k, (*run.bestPath)[k]));
      }
      if (after) {
        old_seq.push_back(*after);
        new_seq.push_back(*after);
      }
      const auto [old_count, old_largest] = interval_pass_support::pair_leap_profile(old_seq);
      const auto [new_count, new_largest] = interval_pass_support::pair_leap_profile(new_seq);
      // The search cost alone is not enough to accept: the line must improve in the number of wide
      // steps or in the largest one. This strict gain is also what keeps the scan from going round
      // in circles.
      if (new_count < old_count || (new_count == old_count && new_largest < old_largest)) {
        for (std::size_t k = 0; k < len; ++k) write_pair(voices, win[k].note, pair_at(k, (*run.bestPath)[k]));
        accepted = true;
      }
    }
    // After a change the scan goes back to the step that enters the window. From j = 5 it returns
    // to 3, the step between positions 2 and 3, which may now be wide. It does not go below 1, as
    // each step needs a position before it.
    j = accepted ? std::max<std::size_t>(j >= 2 ? j - 2 : 0, 1) : j + 1;
  }
}

// Here `present` is the pair held when the compact run starts, after the other repairs.
struct CompactState {
  std::vector<double> chordPcs;
  std::vector<Pair> candidates;
  std::size_t note = 0;
  double melody = 0;
  Pair present;
};

// Prices a pair against the neighbours now in the voices, not against the candidates the search is
// trying there. Nothing is written until the search is over, so the value for a given pair stays
// the same throughout.
double compact_pair_node_cost(std::size_t k, const Pair& pair, const std::vector<CompactState>& cs,
                              const std::vector<OutputHarmonyVoice>& voices) {
  const CompactState& c = cs[k];
  const std::optional<Pair> prev = k > 0 ? std::optional<Pair>(held_pair(voices, cs[k - 1].note)) : std::nullopt;
  const std::optional<Pair> next =
      k + 1 < cs.size() ? std::optional<Pair>(held_pair(voices, cs[k + 1].note)) : std::nullopt;
  return compact_stack_cost(pair, c.present, c.melody, c.chordPcs, prev, next);
}

// Phase E: one run over compact stacks under the melody, kept when it is
// more compact without wider or more large steps.
void run_compact_run(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states,
                     const PassValues& pv) {
  if (states.empty()) return;
  std::vector<CompactState> cs;
  for (const SequenceState& s : states) {
    const double m = s.melody;
    const auto [upper_floor, upper_ceiling] = voice_bounds(0, m, pv.minUpper, pv.minBass, *pv.context);
    const auto [lower_floor, lower_ceiling] = voice_bounds(1, m, pv.minUpper, pv.minBass, *pv.context);
    std::vector<Pair> candidates;
    // At most six pairs come from these offsets. is_compact_stack drops the 3 + 3 stack, whose
    // outer distance is 6, so no more than five are left.
    for (const double a : {m - 3, m - 4}) {
      if (!(upper_floor <= a && a <= upper_ceiling) || !pv.scaleTest.admits(a)) continue;
      for (const double b : {a - 3, a - 4, a - 5})
        if (lower_floor <= b && b <= lower_ceiling && pv.scaleTest.admits(b) && is_compact_stack(m, a, b))
          append_unique(candidates, Pair{a, b});
    }
    const Pair now = held_pair(voices, s.note);
    // A position without a compact stack keeps its pair as the single candidate, even if that pair
    // pays the 1200 penalty. Elsewhere the present pair is on the list only if it is compact
    // itself.
    if (candidates.empty()) candidates.push_back(now);
    cs.push_back({s.chord.chordPcs, std::move(candidates), s.note, m, now});
  }
  const auto pair_at = [&](std::size_t k, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(cs[k].candidates), cs[k].present);
  };
  const auto node = [&](std::size_t k, double v) { return compact_pair_node_cost(k, pair_at(k, v), cs, voices); };
  const auto trans = [&](std::size_t pk, std::size_t k, double pv2, double v) {
    return motion(pair_at(pk, pv2), pair_at(k, v));
  };
  const auto run = fps::optimize_final_pass_sequence_with_floor(
      candidate_indices(cs), std::vector<double>(cs.size(), std::nan("")), node, trans, 0.0);
  if (!run.bestPath) return;
  std::vector<Pair> old_seq;
  std::vector<Pair> new_seq;
  int old_invalid = 0;
  int new_invalid = 0;
  double old_depth = 0;
  double new_depth = 0;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const double m = cs[k].melody;
    const Pair o = cs[k].present;
    const Pair nw = pair_at(k, (*run.bestPath)[k]);
    old_seq.push_back(o);
    new_seq.push_back(nw);
    // Counts the positions that are not compact, before and after the run.
    if (!is_compact_stack(m, o.first, o.second)) ++old_invalid;
    if (!is_compact_stack(m, nw.first, nw.second)) ++new_invalid;
    // Sums the distances of both voices from the melody: (68, 64) under 72 adds 4 + 8 = 12, and
    // (69, 65) adds 3 + 7 = 10.
    old_depth += (m - o.first) + (m - o.second);
    new_depth += (m - nw.first) + (m - nw.second);
  }
  const auto [old_count, old_largest] = interval_pass_support::pair_leap_profile(old_seq);
  const auto [new_count, new_largest] = interval_pass_support::pair_leap_profile(new_seq);
  // Wide steps may not get worse in number or size. After that, fewer non-compact positions win,
  // and at an equal number a smaller depth does. The line is taken as a whole or not at all,
  // because these measures describe the full sequence.
  const bool take = new_largest <= old_largest && new_count <= old_count &&
                    (new_invalid < old_invalid || (new_invalid == old_invalid && new_depth < old_depth - 1e-6));
  if (!take) return;
  for (std::size_t k = 0; k < cs.size(); ++k) write_pair(voices, cs[k].note, new_seq[k]);
}

}  // namespace

// For whole pitches this leaves five shapes, given as melody to upper plus upper to lower: 3+4,
// 3+5, 4+3, 4+4 and 4+5. Under 72 these are (69, 65), (69, 64), (68, 65), (68, 64) and (68, 63).
bool is_compact_stack(double m, double a, double b) {
  if (!(b < a && a < m)) return false;
  const double upper = jsmath::js_rem12(m - a);
  const double span = jsmath::js_rem12(a - b);
  const double lower = jsmath::js_rem12(m - b);
  // The second test shuts out thirds widened by an octave, whose class alone would pass.
  if ((upper != 3 && upper != 4) || m - a > 4) return false;
  if (span != 3 && span != 4 && span != 5) return false;
  return m - b <= 9 && lower != 1 && lower != 2 && lower != 6 && lower != 10 && lower != 11;
}

// Expects a step size of zero or more. The cost rises gently and then jumps: 9 costs 7.2, 10 costs
// 200, 11 costs 222.8 and 12 costs 1179.6. Small steps are thus nearly free, and an octave
// outweighs most other preferences.
double leap_cost(double d) {
  if (d < 10) return 0.8 * d;
  if (d < 12) return 0.8 * d + 170 + 22 * (d - 9);
  return 0.8 * d + 1100 + 70 * (d - 11);
}

double pair_motion_cost(const Pair& from, const Pair& to) { return motion(from, to); }

// Builds both tables for this one call and returns infinity for a pair out of order. Within the
// pass the tables are kept and score_pair is called directly.
double score_pair_candidate(const Pair& pair, const Pair& reference, double m, const BelowChordFacts& chord,
                            const std::optional<std::vector<double>>& scale) {
  return score_pair(pair, reference, m, chord, ChordTest(chord.chordPcs), ScaleTest(scale));
}

// Weighs a pair by its neighbours and the chord. It does not test voice order, scale or range, so
// the repairs filter their pairs before they ask for a cost.
double score_neighbour_pair(const Pair& pair, const Pair& present, const std::optional<Pair>& previous,
                            const std::optional<Pair>& next, std::span<const double> chord_pcs) {
  const auto [a, b] = pair;
  double cost = 0.9 * std::fabs(a - present.first) + 0.75 * std::fabs(b - present.second);
  if (previous) {
    const double da = std::fabs(a - previous->first);
    const double db = std::fabs(b - previous->second);
    // The leap is scaled down here, but an octave still weighs a lot: for the upper voice 0.22 *
    // 1179.6 is about 259.5, and the exact octave adds 110.
    cost += 0.22 * leap(da) + 0.2 * leap(db);
    if (da == 12) cost += 110;
    if (db == 12) cost += 80;
  }
  if (next) {
    const double da = std::fabs(next->first - a);
    const double db = std::fabs(next->second - b);
    // The step to the next pair weighs less than the one from the previous pair, except for exact
    // octaves, which cost more on this side.
    cost += 0.18 * leap(da) + 0.14 * leap(db);
    if (da == 12) cost += 160;
    if (db == 12) cost += 120;
  }
  if (!contains(chord_pcs, pc(a))) cost += 8;
  if (!contains(chord_pcs, pc(b))) cost += 6;
  return cost;
}

std::pair<double, double> voice_bounds(int side, double m, double min_upper, double min_bass,
                                       const rp::OutputAdapterRangeContext& context) {
  const bool upper = side == 0;
  double floor = 0;
  // Under a melody of 62 or lower these fixed floors replace the requested minimums; from above 62
  // on the requested ones apply. At melody 62 the upper voice may go down to 38, and at 55 to 36.
  if (m <= 48)
    floor = upper ? 34 : 29;
  else if (m <= 55)
    floor = upper ? 36 : 31;
  else if (m <= 62)
    floor = upper ? 38 : 33;
  else
    floor = upper ? min_upper : min_bass;
  // The floor is not compared with the ceiling. If it lies above, no pitch passes the filter and
  // candidates_for uses its fallback.
  return {floor, rp::get_voice_max_pitch(context, rp::VoiceDir::Below, static_cast<std::size_t>(side))};
}

double voice_candidate_cost(const BelowCandidateRequest& r, const BelowChordFacts& chord, double c) {
  return candidate_cost(r, ChordTest(chord.chordPcs), c);
}

// Builds its tables for this one call; the pass reuses the stored ones through candidates_for, so
// both run the same selection.
std::vector<double> build_voice_candidates(const BelowCandidateRequest& r, const BelowChordFacts& chord,
                                           double min_upper, double min_bass, const rp::OutputAdapterRangeContext& context,
                                           const std::optional<std::vector<double>>& scale) {
  return candidates_for(r, chord, ChordTest(chord.chordPcs), min_upper, min_bass, context, ScaleTest(scale));
}

void apply_simple_harmony_3rds_2v_below_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                           std::size_t /*voice_count*/,
                                                           const SimpleHarmony3rds2vBelowArgs& args) {
  // The pass works on the first two voices, so it needs both.
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  // The shortest of all the voices sets the length, further voices included, so index i is valid
  // in each of them.
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 4650)) return;
  PassValues pv;
  pv.minUpper = args.harmonyMinPitchUpper;
  pv.minBass = args.harmonyMinPitchBass;
  pv.context = &args.rangeContext;
  pv.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  // Must follow the line above, since it keeps a pointer to the vector stored there.
  pv.scaleTest = ScaleTest(pv.scale);
  const std::vector<cm::MetaChordState> chord_states(args.chordStates.begin(), args.chordStates.end());
  const cm::ChordStateLookup chords(chord_states);

  std::vector<SequenceState> states;
  states.reserve(n);
  StateScratch scratch;
  for (std::size_t i = 0; i < n; ++i) {
    // The pair held by the position before, not a chosen candidate, as the search has not run yet.
    std::optional<Pair> previous;
    if (!states.empty()) previous = states.back().present;
    states.push_back(build_state(pv, voices, i, args, chords, previous, scratch));
  }

  const auto values = candidate_indices(states);
  const auto pair_at = [&](std::size_t k, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(states[k].candidates), states[k].present);
  };
  const auto node = [&](std::size_t k, double v) {
    const SequenceState& s = states[k];
    // A value that is no valid place in the list stands for the present pair, matching the
    // fallback that pair_at passes on.
    if (std::isnan(v) || v < 0 || s.candidates.empty())
      return score_pair(s.present, s.present, s.melody, s.chord, chord_test(s), pv.scaleTest);
    const double last = static_cast<double>(s.candidates.size() - 1);
    // Reads the score stored by build_state in place of computing it again. The place is rounded
    // down and held to the last entry, so it stays inside the vector.
    return s.nodeScores[static_cast<std::size_t>(std::min(std::floor(v), last))];
  };
  std::uint64_t priced = 0;
  const auto trans = [&](std::size_t pk, std::size_t k, double pv2, double v) {
    // Counted inside the callback, so the charge below follows the moves really priced and not the
    // size of the candidate lists.
    ++priced;
    return motion(pair_at(pk, pv2), pair_at(k, v));
  };
  // A move never costs less than nothing.
  const auto run =
      fps::optimize_final_pass_sequence_with_floor(values, std::vector<double>(n, std::nan("")), node, trans, 0.0);
  // Each move the search priced counts against the request's work budget,
  // past the positions charged above: the floor passes over most of them on
  // a line, far fewer on a melody that leaps (time per priced move over the
  // time of a unit, measured in bench/, BM_LeapingMelodies). Past the budget
  // the repairs after it are left out.
  if (!work_count::charge(priced, kPricedMoveUnits)) return;
  // A small gain is not adopted, but the repairs still run, then on the voices as they came.
  if (run.bestPath && adopts_sequence(run.improvement))
    for (std::size_t k = 0; k < n; ++k) write_pair(voices, states[k].note, pair_at(k, (*run.bestPath)[k]));

  // The order matters, since each repair reads what the one before wrote: thirds are stacked
  // first, clashes left in the lower voice are then moved, wide steps that remain are smoothed,
  // and the compact run judges the finished line.
  repair_stacked_thirds(voices, states, pv);
  repair_harsh_lower(voices, states, pv);
  // A window needs a step between two positions, so a single note has nothing to repair here.
  if (n >= 2) run_leap_window_repair(voices, states, pv);
  run_compact_run(voices, states, pv);
}

// A gain of exactly 12 is adopted; NaN fails the comparison and is not.
bool adopts_sequence(double improvement) { return improvement >= 12; }

// Distance from the melody dominates. Under 72, before the other terms, (69, 65) costs 54 + 56 =
// 110, (69, 64) costs 54 + 64 + 4 = 122 and (68, 64) costs 72 + 64 = 136.
double compact_stack_cost(const Pair& pair, const Pair& present, double m, std::span<const double> chord_pcs,
                          const std::optional<Pair>& previous, const std::optional<Pair>& next) {
  const auto [a, b] = pair;
  // The third term prefers four semitones between the voices, and the last two hold a pair weakly
  // to its present place.
  double cost = 18 * (m - a) + 8 * (m - b) + 4 * std::fabs(a - b - 4) + 0.2 * std::fabs(a - present.first) +
                0.16 * std::fabs(b - present.second);
  if (previous) cost += 0.18 * leap(std::fabs(a - previous->first)) + 0.16 * leap(std::fabs(b - previous->second));
  if (next) cost += 0.12 * leap(std::fabs(next->first - a)) + 0.1 * leap(std::fabs(next->second - b));
  if (!contains(chord_pcs, pc(a))) cost += 4;
  if (!contains(chord_pcs, pc(b))) cost += 3;
  // A penalty and not a ban, so a position with no compact stack still has a finite cost and the
  // search can pass through it.
  if (!is_compact_stack(m, a, b)) cost += 1200;
  return cost;
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_below
