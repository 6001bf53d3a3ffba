/*
 * Prices three-voice stacks above a melody and sorts candidate pitches by keys built from motion,
 * preferred gaps and chord fit. A stack's price comes in three steps: voice_terms lists the
 * amounts one voice adds, pair_flags records the tests on two voices, and finish_total turns those
 * flags into charges. The direct cost and the cached Close3vAboveListCosts share these steps and
 * must add in the same order, because a different order could round differently. The pitch keys
 * are separate formulas with their own weights, and the list builders pass them to order_and_cut.
 * The state shared between calls is work counter 7, which the counted forms and the ranking
 * advance.
 */
#include "families/close_harmony/close_harmony_3v_stack_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "request/score_once_sort.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::close_harmony_3v_stack_scoring {
namespace {

namespace rp = output_adapter_range_policy;

constexpr std::size_t kStackCounter = 7;

// The first remainder can be negative, so 12 is added and the remainder taken again: -13.5 gives
// -1.5, then 10.5. A plain 12 ends at 0.
double pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

// Equality is exact, so a fractional class such as 0.5 matches no whole-numbered class.
bool contains(std::span<const double> values, double x) {
  return std::find(values.begin(), values.end(), x) != values.end();
}

// Interval class 1, 6 or 11: semitone, tritone, major seventh.
bool harsh_class(double k) { return k == 1 || k == 6 || k == 11; }
// Interval class 1, 2, 10 or 11: a second or its inversion.
bool rub_class(double k) { return k == 1 || k == 2 || k == 10 || k == 11; }

// The gap keeps its sign, so a pitch on the wrong side of the melody is measured from below the
// whole table: -3 against a table starting at 10 gives 13. An empty table would give infinity.
double gap_distance(double gap, std::span<const double> table) {
  double best = std::numeric_limits<double>::infinity();
  for (const double e : table) best = rp::math_min(best, std::fabs(gap - e));
  return best;
}

// Preferred gaps above the melody of the stack cost and the cleanup key.
constexpr double kTopClear[] = {10, 12, 14, 15, 16};
// Near the ceiling the preferred gaps start lower (7 instead of 10 for the top voice), so a stack
// squeezed under the ceiling is not charged for being compact.
constexpr double kTopNear[] = {7, 8, 9, 10, 12};
constexpr double kMiddleClear[] = {7, 8, 9, 10, 12};
constexpr double kMiddleNear[] = {5, 7, 8, 9, 10};
constexpr double kLowClear[] = {3, 4, 5, 7, 8};
constexpr double kLowNear[] = {3, 4, 5, 7};

// The spans view constants with static storage, so callers may keep them. A voice past 2 panics
// instead of borrowing another voice's table.
std::span<const double> above_gaps(std::size_t voice, bool near) {
  switch (voice) {
    case 0:
      return near ? std::span<const double>(kTopNear) : std::span<const double>(kTopClear);
    case 1:
      return near ? std::span<const double>(kMiddleNear) : std::span<const double>(kMiddleClear);
    case 2:
      return near ? std::span<const double>(kLowNear) : std::span<const double>(kLowClear);
    default:
      tsr::panic("close stack voice index");
  }
}

// Preferred gaps below the melody of the overflow key.
constexpr double kOverflowTop[] = {2, 3, 4, 5, 7, 9, 12};
constexpr double kOverflowMiddle[] = {5, 7, 8, 9, 12, 14};
constexpr double kOverflowLow[] = {9, 12, 14, 16, 19, 24};

// Preferred gaps above the melody of the final scale list.
constexpr double kScaleTop[] = {7, 8, 9, 12};
constexpr double kScaleMiddle[] = {9, 12, 14, 16};
constexpr double kScaleLow[] = {3, 4, 5, 7};

std::span<const double> final_scale_gaps(std::size_t voice) {
  switch (voice) {
    case 0:
      return kScaleTop;
    case 1:
      return kScaleMiddle;
    case 2:
      return kScaleLow;
    default:
      tsr::panic("close stack voice index");
  }
}

// There is no 0 here because the current pitch is put in the list before the moves are applied.
constexpr double kFinalScaleMoves[] = {-24, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 24};

// Distances from the melody of the one-above, two-below lists.
constexpr double kCloseTop[] = {3, 4, 5, 7, 8};
constexpr double kCloseMiddle[] = {3, 4, 5, 7, 8, 9};
constexpr double kCloseLow[] = {7, 8, 9, 10, 12, 15};
constexpr double kWideTop[] = {3, 4, 5, 7, 8, 10, 12, 15, 16, 17, 19};
constexpr double kWideMiddle[] = {3, 4, 5, 7, 8, 9, 10, 12, 15, 16, 17};
constexpr double kWideLow[] = {7, 8, 9, 10, 12, 14, 15, 17, 19, 22};

// Keeps the first occurrence, so insertion order survives and later decides ties in the stable
// sort.
void add_unique(std::vector<double>& list, double x) {
  if (!contains(list, x)) list.push_back(x);
}

}  // namespace

// Exactly 7 below the ceiling already counts: with a ceiling of 79, a melody or lowest voice at 72
// sets the flag.
bool close_3v_above_near_ceiling(double ceiling, double melody, double lowest) {
  return ceiling - 7 <= lowest || ceiling - 7 <= melody;
}

namespace {

// There is no bounds check. One voice adds at most nine amounts, since the three tests on its
// index exclude each other, and the array holds eleven; recount before adding terms.
void add_amount(Close3vAboveVoiceTerms& t, double x) { t.amounts[t.count++] = x; }

// Voice i of a stack above the melody at pitch p: its class and the amounts
// its terms add, in cost order.
void voice_terms(Close3vAboveVoiceTerms& t, std::size_t i, double p, const Close3vAboveStackContext& c) {
  const double m = c.melody;
  const bool near = c.nearCeiling;
  const bool chord_known = c.chordTriad && !c.chordTriad->empty();
  // Resetting the count lets a record be refilled; amounts left beyond it are not read.
  t.count = 0;
  const double g = p - m;
  const double a = std::fabs(g);
  const double k = jsmath::js_rem12(a);
  const double h = pc(p);
  t.pc = h;
  add_amount(t, 1.15 * std::fabs(p - c.current[i]));
  // A top voice 11 above the melody, away from the ceiling, is 1 from both 10 and 12 and pays 16.
  // The lower two voices pay 22 for each semitone of misfit.
  add_amount(t, (i == 0 ? 16.0 : 22.0) * gap_distance(g, above_gaps(i, near)));
  if (p <= m) add_amount(t, 2200);
  if (c.scaleSet && !contains(*c.scaleSet, h)) add_amount(t, 1400);
  if (chord_known && !contains(*c.chordTriad, h)) add_amount(t, 14);
  if (i == 0 && !near && g < 9) add_amount(t, 280);
  if (i == 1 && g < 5) add_amount(t, 700);
  if (i == 2 && g < 3) add_amount(t, 1800);
  // These charges stack up. Voice 2 one semitone above the melody pays 44 for its gap, 1800 for
  // being under 3, 1200 here and 280 for the rub, before motion, scale and chord are counted.
  if (a <= 8 && harsh_class(k)) add_amount(t, 1200);
  if (a <= 6 && rub_class(k)) add_amount(t, i == 2 ? 280 : 140);
  if (p >= 84) add_amount(t, 12 * (p - 84));
}

// The tests on two voices of a stack, upper u over lower l, as flags: those
// every pair makes, then those the stack's closing terms read of its top pair
// (voices 0 and 1) or its low pair (voices 1 and 2).
enum PairFlag : std::uint16_t {
  kCrossed = 1 << 0,     // u < l
  kUnison = 1 << 1,      // u == l
  kHarsh = 1 << 2,       // within 8 and a semitone, tritone or major seventh apart
  kRub = 1 << 3,         // within 4 and a second apart
  kTopBonus = 1 << 4,    // near the ceiling, the top pair 2 to 4 apart
  kLowSpacing = 1 << 5,  // top: low and tight; low: low and at most 4 apart
  kTight = 1 << 6,       // less than 2 apart
  kLowish = 1 << 7,      // top: lowest at or under 52, at most 4 apart; low: under 55, at most 5
  kThirdApart = 1 << 8,  // low: at most 3 apart
  kLowSixth = 1 << 9,    // low: 6 to 8 apart with the lower at or under 55
  kSame = 1 << 10,       // top: u == l; low: u <= l
};

// The indices hi and lo choose which pair-specific tests run; voice 0 over voice 2 gets only the
// common ones. The signed distance d goes negative when voices cross, while a does not. A top pair
// of 55 over 57 is therefore crossed, a rub and tight, and near the ceiling it also gets the top
// bonus.
std::uint16_t pair_flags(double u, double l, std::size_t hi, std::size_t lo, bool near) {
  std::uint16_t f = 0;
  const double d = u - l;
  const double a = std::fabs(d);
  const double k = jsmath::js_rem12(a);
  if (u < l) f |= kCrossed;
  if (d == 0) f |= kUnison;
  if (a <= 8 && harsh_class(k)) f |= kHarsh;
  if (a <= 4) {
    if (rub_class(k)) f |= kRub;
    if (hi == 0 && lo == 1 && near && a >= 2) f |= kTopBonus;
  }
  if (hi == 0 && lo == 1) {
    const double upper_min = rp::math_min(u, l);
    // Every top pair that passes this test also passes the kLowish test below, so finish_total
    // must look at kLowSpacing first.
    if (upper_min <= 52 && rp::math_max(u, l) <= 60 && d <= 3) f |= kLowSpacing;
    if (d < 2) f |= kTight;
    if (upper_min <= 52 && d <= 4) f |= kLowish;
    if (u == l) f |= kSame;
  }
  if (hi == 1 && lo == 2) {
    const double lower_min = rp::math_min(u, l);
    if (lower_min <= 55 && d <= 4) f |= kLowSpacing;
    if (d < 2) f |= kTight;
    if (lower_min <= 55 && d <= 5) f |= kLowish;
    // Set whatever the register, so it means something only together with kLowSpacing, which is
    // how finish_total reads it.
    if (d <= 3) f |= kThirdApart;
    if (d >= 6 && d <= 8 && l <= 55) f |= kLowSixth;
    if (u <= l) f |= kSame;
  }
  return f;
}

// Adds the terms of the voices' pairs (0 over 1, 0 over 2, 1 over 2, from
// their flags) and then the stack's closing terms, one at a time in the
// cost's fixed order.
double finish_total(double total, std::uint16_t f01, std::uint16_t f02, std::uint16_t f12, bool near) {
  const std::array<std::uint16_t, 3> pairs = {f01, f02, f12};
  for (std::size_t p = 0; p < 3; ++p) {
    const std::uint16_t f = pairs[p];
    if (f & kCrossed) total += 2200;
    // Near the ceiling doubling is cheaper, above all for the top pair. Three voices on 72 there
    // pay 40 + 120 + 120, plus 400 for all being the same, 680 in all.
    if (f & kUnison) total += near ? (p == 0 ? 40 : 120) : 220;
    if (f & kHarsh) total += 1200;
    if (f & kRub) total += 220;
    if (f & kTopBonus) total -= 20;
  }
  // The two branches read different flags: kTight, kLowish and kLowSixth count only away from the
  // ceiling, and the all-same charge only near it.
  if (near) {
    if (f01 & kLowSpacing) total += 520;
    if (f12 & kLowSpacing) total += (f12 & kThirdApart) ? 780 : 360;
    if ((f01 & kSame) && (f12 & kSame)) total += 400;
  } else {
    if (f01 & kTight) total += 220;
    if (f12 & kTight) total += 180;
    if (f01 & kLowSpacing) {
      total += 520;
    } else if (f01 & kLowish) {
      total += 120;
    }
    // With voice 2 at 52, voice 1 at 55 costs 780, at 56 costs 360 and at 57 costs 120. The else
    // keeps the wider test from charging the same pair twice.
    if (f12 & kLowSpacing) {
      total += (f12 & kThirdApart) ? 780 : 360;
    } else if (f12 & kLowish) {
      total += 120;
    }
    if (f12 & kLowSixth) total -= 28;
  }
  return total;
}

// Whether a stack at this position is priced for lacking the chord's third
// when no voice holds it: the chord has one and the melody is neither on it
// nor a semitone from it.
bool third_priced(const Close3vAboveStackContext& c) {
  // The third is read from index 1, so a triad with fewer than two entries is never priced.
  if (!c.chordTriad || c.chordTriad->size() < 2) return false;
  const double third = (*c.chordTriad)[1];
  const double pm = pc(c.melody);
  // Measures both ways round the octave, so a semitone across the wrap is found: third 0 and
  // melody class 11 give 1 and 11, and the smaller, 1, excuses the missing third.
  const double around = rp::math_min(jsmath::js_rem12(third - pm + 12), jsmath::js_rem12(pm - third + 12));
  return pm != third && around != 1;
}

// Whether a voice of class h holds the chord's third (only asked when priced).
bool holds_third(double h, const Close3vAboveStackContext& c) { return !(h != (*c.chordTriad)[1]); }

// Adds one amount at a time instead of a stored subtotal, because grouping fractional amounts
// differently could change the last bits and so the order of near-equal stacks.
double add_terms(double total, const Close3vAboveVoiceTerms& t) {
  for (std::size_t k = 0; k < t.count; ++k) total += t.amounts[k];
  return total;
}

double uncounted_cost(const Stack3& s, const Close3vAboveStackContext& c) {
  std::array<Close3vAboveVoiceTerms, 3> terms;
  for (std::size_t i = 0; i < 3; ++i) voice_terms(terms[i], i, s[i], c);
  // third_priced must come first: holds_third reads the chord without checking that it is present.
  const bool third = third_priced(c) && !holds_third(terms[0].pc, c) && !holds_third(terms[1].pc, c) &&
                     !holds_third(terms[2].pc, c);
  double total = third ? 1500 : 0;
  for (const auto& t : terms) total = add_terms(total, t);
  const bool near = c.nearCeiling;
  return finish_total(total, pair_flags(s[0], s[1], 0, 1, near), pair_flags(s[0], s[2], 0, 2, near),
                      pair_flags(s[1], s[2], 1, 2, near), near);
}

}  // namespace

double close_3v_above_stack_cost(const Stack3& s, const Close3vAboveStackContext& c) {
  work_count::advance(kStackCounter);
  return uncounted_cost(s, c);
}

double close_3v_above_stack_cost_uncounted(const Stack3& s, const Close3vAboveStackContext& c) {
  return uncounted_cost(s, c);
}

// Works out the per-voice terms now and leaves the pair tables to be filled on demand. Storage
// grows with the products of two list lengths, not of all three. Context and lists are kept by
// reference, so temporaries must not be passed.
Close3vAboveListCosts::Close3vAboveListCosts(const Close3vAboveStackContext& context,
                                             const std::array<std::vector<double>, 3>& lists)
    : context_(context), lists_(lists), priced_(third_priced(context)) {
  // All flags set together make 2047, well under the 0xFFFF marker. A new flag has to keep that
  // distance.
  static_assert(kNotMade > (kSame << 1), "no pair's flags read as not made");
  for (std::size_t v = 0; v < 3; ++v) {
    terms_[v].resize(lists[v].size());
    holds_[v].resize(lists[v].size());
    for (std::size_t i = 0; i < lists[v].size(); ++i) {
      voice_terms(terms_[v][i], v, lists[v][i], context);
      holds_[v][i] = priced_ && holds_third(terms_[v][i].pc, context);
    }
  }
  const std::size_t n0 = lists[0].size();
  const std::size_t n1 = lists[1].size();
  const std::size_t n2 = lists[2].size();
  upper_totals_[0].resize(n0 * n1);
  // The second table exists only when the third is priced; cost picks it only under the same
  // condition.
  if (priced_) upper_totals_[1].resize(n0 * n1);
  flags01_.assign(n0 * n1, kNotMade);
  flags02_.assign(n0 * n2, kNotMade);
  flags12_.assign(n1 * n2, kNotMade);
}

// Fills a table entry on first use and returns it afterwards. Since const calls write here, calls
// on one object must not run at the same time.
std::uint16_t Close3vAboveListCosts::flags(std::vector<std::uint16_t>& made, std::size_t at, std::size_t hi,
                                           std::size_t a, std::size_t lo, std::size_t b) const {
  std::uint16_t& f = made[at];
  if (f == kNotMade) f = pair_flags(lists_[hi][a], lists_[lo][b], hi, lo, context_.nearCeiling);
  return f;
}

double Close3vAboveListCosts::cost(std::size_t i, std::size_t j, std::size_t k) const {
  const std::size_t n1 = lists_[1].size();
  const std::size_t n2 = lists_[2].size();
  const std::size_t ij = i * n1 + j;
  // This test has to come before flags() is called for the pair, because that call replaces the
  // marker and the running totals would then stay unmade.
  if (flags01_[ij] == kNotMade) {
    // The pair's running totals are made with its flags.
    const double top = add_terms(0, terms_[0][i]);
    upper_totals_[0][ij] = add_terms(top, terms_[1][j]);
    // The 1500 is the starting value, as in uncounted_cost; adding it at the end could round
    // differently.
    if (priced_) upper_totals_[1][ij] = add_terms(add_terms(1500, terms_[0][i]), terms_[1][j]);
  }
  const std::uint16_t f01 = flags(flags01_, ij, 0, i, 1, j);
  const std::uint16_t f02 = flags(flags02_, i * n2 + k, 0, i, 2, k);
  const std::uint16_t f12 = flags(flags12_, j * n2 + k, 1, j, 2, k);
  const bool third = priced_ && !holds_[0][i] && !holds_[1][j] && !holds_[2][k];
  const double total = add_terms(upper_totals_[third ? 1 : 0][ij], terms_[2][k]);
  return finish_total(total, f01, f02, f12, context_.nearCeiling);
}

double Close3vAboveListCosts::operator()(std::size_t i, std::size_t j, std::size_t k) const {
  work_count::advance(kStackCounter);
  return cost(i, j, k);
}

std::vector<std::size_t> rank_close_3v_above_costs(std::span<const double> costs) {
  score_once_sort::CostRanking ranked = score_once_sort::rank_by_cost(costs);
  // Five comparisons add ten units. Costs obtained through a counting call would add their own
  // units on top.
  work_count::advance_by(kStackCounter, 2 * ranked.comparisons);
  // A member of a local object is not moved implicitly on return, so the explicit move avoids
  // copying the order.
  return std::move(ranked.order);
}

// Computes each key once, before sorting. An empty list stays empty, and a keep larger than the
// list keeps everything.
void order_and_cut(std::vector<double>& pitches, std::size_t keep, const std::function<double(double)>& key) {
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(pitches.size());
  for (const double p : pitches) {
    const double k = key(p);
    // A NaN compares false with everything, which would break the ordering the sort depends on.
    if (std::isnan(k)) tsr::panic("candidate key is not a number");
    keyed.emplace_back(k, p);
  }
  // Compares keys only; the pair's default comparison would break ties by pitch and lose the
  // listed order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  pitches.clear();
  for (std::size_t i = 0; i < keyed.size() && i < keep; ++i) pitches.push_back(keyed[i].second);
}

// Gap misfit weighs 16 for every voice, unlike in the stack cost. For voice 0 away from the
// ceiling, melody 60, current 70 and candidate 71 give 1 + 16 = 17, or 29 if 71 is off a known
// chord. Penalties only push a pitch back; they do not remove it.
double close_3v_above_voice_pitch_key(double p, std::size_t voice, double current, double m, bool near,
                                      std::span<const double> triad, bool chord_known) {
  const double g = p - m;
  double key = std::fabs(p - current) + 16 * gap_distance(g, above_gaps(voice, near));
  if (voice == 2 && g < 3) key += 240;
  if (voice == 1 && g < 5) key += 160;
  if (voice == 0 && !near && g < 9) key += 120;
  if (chord_known && !contains(triad, pc(p))) key += 12;
  return key;
}

double close_3v_above_overflow_pitch_key(double p, std::size_t voice, double current, double m,
                                         std::span<const double> triad, bool chord_known) {
  const std::span<const double> gaps = voice == 0   ? std::span<const double>(kOverflowTop)
                                       : voice == 1 ? std::span<const double>(kOverflowMiddle)
                                                    : std::span<const double>(kOverflowLow);
  // The gap is melody minus pitch, positive below the melody. For voice 0 under a melody of 72,
  // pitch 66 is 1 from both 5 and 7 and pays 18 plus its motion.
  double key = std::fabs(p - current) + 18 * gap_distance(m - p, gaps);
  if (chord_known && !contains(triad, pc(p))) key += 18;
  return key;
}

double close_3v_above_final_scale_pitch_key(double p, std::size_t voice, double current, double m) {
  return std::fabs(p - current) + 12 * gap_distance(p - m, final_scale_gaps(voice));
}

std::vector<double> close_3v_above_final_scale_voice_candidates(std::size_t voice, double current, double m,
                                                                const rp::OutputAdapterRangeContext& range,
                                                                double floor, std::span<const double> scale_set) {
  const std::span<const double> gaps = final_scale_gaps(voice);
  double ceiling = rp::get_voice_max_pitch(range, rp::VoiceDir::Above, voice);
  // Only ever raises the limit: a melody of 80 guarantees room up to 89, and one of 88 up to 96.
  // Above 88 the range's own ceiling stands.
  if (m <= 88) ceiling = rp::math_max(ceiling, rp::math_min(m + 9, 96));

  std::vector<double> raw;
  // The current pitch goes in first, then the moves, then the gap targets; equal keys later keep
  // this order.
  add_unique(raw, current);
  for (const double move : kFinalScaleMoves) add_unique(raw, current + move);
  for (const double e : gaps) {
    add_unique(raw, m + e);
    add_unique(raw, m + e + 12);
  }
  std::vector<double> kept;
  // The current pitch gets no exemption from these filters, so the result can be empty, and it is
  // empty whenever the scale set is.
  for (const double p : raw)
    if (floor <= p && p <= ceiling && p > m && contains(scale_set, pc(p))) kept.push_back(p);
  order_and_cut(kept, 18, [&](double p) { return close_3v_above_final_scale_pitch_key(p, voice, current, m); });
  return kept;
}

std::span<const double> close_3v_both_close_targets(std::size_t voice) {
  switch (voice) {
    case 0:
      return kCloseTop;
    case 1:
      return kCloseMiddle;
    case 2:
      return kCloseLow;
    default:
      tsr::panic("close stack voice index");
  }
}

std::span<const double> close_3v_both_wide_targets(std::size_t voice) {
  switch (voice) {
    case 0:
      return kWideTop;
    case 1:
      return kWideMiddle;
    case 2:
      return kWideLow;
    default:
      tsr::panic("close stack voice index");
  }
}

// Distance to the melody is absolute, so the key does not check which side a voice is on. For
// voice 2 with melody 60, current 50 and root class 0, pitch 48 costs 2. Pitch 55, if a chord
// tone, costs 5 + 20 + 18 + 90 = 133.
double close_3v_both_close_candidate_key(double x, std::size_t voice, double current, double m,
                                         std::span<const double> pcs, std::optional<double> root) {
  const double d = std::fabs(x - m);
  const double h = pc(x);
  double key =
      std::fabs(x - current) + (voice == 2 ? 10.0 : 16.0) * gap_distance(d, close_3v_both_close_targets(voice));
  if (!contains(pcs, h)) key += voice == 0 ? 18 : 28;
  // Adds to the chord-tone charge: a low voice off the chord pays 28 + 18 when the root is known,
  // and another chord tone pays 18.
  if (voice == 2 && root && h != *root) key += 18;
  if (voice == 0 && d < 3) key += 240;
  if (voice == 1 && d < 3) key += 220;
  if (voice == 2 && d < 7) key += 90;
  return key;
}

double close_3v_both_wide_candidate_key(double x, std::size_t voice, double current, double m,
                                        std::span<const double> pcs) {
  const double d = std::fabs(x - m);
  double key =
      0.8 * std::fabs(x - current) + (voice == 2 ? 8.0 : 10.0) * gap_distance(d, close_3v_both_wide_targets(voice));
  if (!contains(pcs, pc(x))) key += voice == 0 ? 8 : 14;
  // Comes on top of the table misfit. Voice 0 at distance 24 is 5 past the last target, 19, so it
  // pays 50 there and 48 here.
  if (voice == 0 && d > 22) key += 24 * (d - 22);
  if (voice == 1 && d > 22) key += 20 * (d - 22);
  if (voice == 2 && d > 26) key += 14 * (d - 26);
  return key;
}

// The list is taken by value, so the caller's own copy keeps its order and length unless it is
// moved in.
std::vector<double> order_close_3v_both_close_candidates(std::vector<double> list, std::size_t voice, double current,
                                                         double m, std::span<const double> pcs,
                                                         std::optional<double> root) {
  order_and_cut(list, 16, [&](double x) { return close_3v_both_close_candidate_key(x, voice, current, m, pcs, root); });
  return list;
}

std::vector<double> order_close_3v_both_wide_candidates(std::vector<double> list, std::size_t voice, double current,
                                                        double m, std::span<const double> pcs) {
  order_and_cut(list, voice == 2 ? 18 : 20,
                [&](double x) { return close_3v_both_wide_candidate_key(x, voice, current, m, pcs); });
  return list;
}

}  // namespace harmony_core::engine::close_harmony_3v_stack_scoring
