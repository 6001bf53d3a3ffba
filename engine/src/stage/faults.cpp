/*
 * Turns a record of fault counters into one weighted score and decides whether a candidate's
 * record may stand in for the current one. A single table ties line names to counters, and the
 * fixed line sequence, filtered by the scope, says which lines are judged and in what order. The
 * score folds the counters together under the scope's prices, and a precomputed set of weights
 * gives the same number faster for ordinary records. Admittance ignores the score: it compares the
 * two records line by line and weighs losses against gains by authority class. The refusal check
 * works out beforehand which lines refuse by themselves, so a lower bound on a record can be
 * turned down before its counters are complete.
 */
#include "stage/faults.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

using Counter = std::uint64_t Faults::*;

struct Line {
  std::string_view name;  // empty: not reachable by name
  Counter counter;
};

// The order must be the member order of Faults. ScoreWeights fills its weights by a record's
// position in memory, while `at` and the plain loop in its call operator go through this table, so
// a swapped row would pair a counter with another one's weight.
constexpr std::array<Line, kCounters> kLines = {{
    {"parallels", &Faults::parallels},
    {"spacing", &Faults::spacing},
    {"leapsOverOctave", &Faults::leapsOverOctave},
    {"leapsLargeNoDirectionChange", &Faults::leapsLargeNoDirectionChange},
    {"lowInterval", &Faults::lowInterval},
    {"offSplit", &Faults::offSplit},
    {"crossings", &Faults::crossings},
    {"overlaps", &Faults::overlaps},
    {"secondBelowEmbellishment", &Faults::secondBelowEmbellishment},
    {"thirds", &Faults::thirds},
    {"sixFours", &Faults::sixFours},
    {"unclassifiedSixFours", &Faults::unclassifiedSixFours},
    {"firstOrLastSixFour", &Faults::firstOrLastSixFour},
    {"leadingToneDoubled", &Faults::leadingToneDoubled},
    {"chordalSeventhDoubled", &Faults::chordalSeventhDoubled},
    {"dissonantLeaps", &Faults::dissonantLeaps},
    {"parallelsByVoice", &Faults::parallelsByVoice},
    {"partCrossingsOuter", &Faults::partCrossingsOuter},
    {"partCrossingsInner", &Faults::partCrossingsInner},
    {"hiddenPerfectsOuterBothLeap", &Faults::hiddenPerfectsOuterBothLeap},
    {"hiddenPerfectsOuterUpperLeap", &Faults::hiddenPerfectsOuterUpperLeap},
    {"tendencyOuter", &Faults::tendencyOuter},
    {"augmentedLeaps", &Faults::augmentedLeaps},
    {"augmentedSeconds", &Faults::augmentedSeconds},
    {"diminishedLeapsUnrecovered", &Faults::diminishedLeapsUnrecovered},
    {"diminishedLeapsRecovered", &Faults::diminishedLeapsRecovered},
    {"dissonantLeapsUnrecovered", &Faults::dissonantLeapsUnrecovered},
    {"dissonantLeapsRecovered", &Faults::dissonantLeapsRecovered},
    {"secondsAbove", &Faults::secondsAbove},
    {"outOfRange", &Faults::outOfRange},
    {"leapSizeGrade", &Faults::leapSizeGrade},
    {"semitoneRoughness", &Faults::semitoneRoughness},
    {"carefulSteps", &Faults::carefulSteps},
    {"carefulUnisons", &Faults::carefulUnisons},
    {"tuneClashes", &Faults::tuneClashes},
    {"tuneClashesExempt", &Faults::tuneClashesExempt},
    {"tuneSimilarMotion", &Faults::tuneSimilarMotion},
    {"leapsUnturned", &Faults::leapsUnturned},
    {"", &Faults::partRepeats},
    {"", &Faults::tunePerfects},
    {"", &Faults::tuneUnshadowed},
    {"chordMembersMissing", &Faults::chordMembersMissing},
    {"tuneForeignDoubled", &Faults::tuneForeignDoubled},
    {"tuneCrossRelation", &Faults::tuneCrossRelation},
    {"zigzags", &Faults::zigzags},
    {"thinTriads", &Faults::thinTriads},
    {"bassGaps", &Faults::bassGaps},
    {"stillOnsets", &Faults::stillOnsets},
    {"leapPairs", &Faults::leapPairs},
}};

// The test b > UINT64_MAX / a holds exactly when the true product passes 64 bits, since the
// division rounds down. The check for zero comes first because it guards that division.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// A running sum that saturates.
struct Sum {
  std::uint64_t v = 0;
  Sum& operator+=(std::uint64_t x) {
    add(v, x);
    return *this;
  }
};

// These three conditions are shared by the score and the authority classes, and line_applies
// spells the same conditions out again for places 23 and 30 to 32. Change them together, or a line
// could be scored under one rule and judged under another.
bool careful_policy(const Scope& s) { return s.leap_level == 1 && s.careful_lines; }
bool tendency_policy(const Scope& s) { return s.rules_level == 2 && s.tendency_line; }
bool seventh_lines(const Scope& s) { return s.doubling_lines() && s.seventh_doubled != 0; }

// Classes are doubled to leave room for a half step: under the careful policy carefulUnisons gets
// 1, between class 0 (0) and class 1 (2). Without that policy it is an ordinary class 1 line and
// gets 2.
std::uint8_t doubled_class(std::string_view line, const Scope& s) {
  if (careful_policy(s) && line == "carefulSteps") return 0;
  if (careful_policy(s) && line == "carefulUnisons") return 1;
  return static_cast<std::uint8_t>(2 * authority(line, s).cls);
}

// Picks the hard lines that can be traded against each other when the hard-line mode tolerates it.
// Lines with a nonzero hard kind are left out because a rise in one of them refuses the candidate
// before any totals are taken.
bool hard_line(std::string_view line, const Scope& s) {
  const Authority a = authority(line, s);
  return a.cls == 3 && a.hard_kind == 0;
}

}  // namespace

std::uint64_t Faults::get(std::string_view name) const {
  // Needed because three rows of the table have an empty name; without this test an empty name
  // would match the first of them and return partRepeats.
  if (name.empty()) return 0;
  if (name == "augmentedA2") return augmentedSeconds;
  for (const Line& line : kLines) {
    if (line.name == name) return this->*line.counter;
  }
  return 0;
}

// An index past 48 throws std::out_of_range from the array's `at`.
std::uint64_t Faults::at(std::size_t index) const { return this->*kLines.at(index).counter; }

namespace {

// The counters `get` finds for the applicable-line sequence's names, found
// once; null where it finds none.
constexpr std::array<Counter, detail::kLineSequence.size()> kSequenceCounters = [] {
  // Repeats the lookup rules of `get`, the alias and the empty name included, at compile time. The
  // two must stay in step, because admittance finds worse lines through this table but reads gains
  // through `get`.
  std::array<Counter, detail::kLineSequence.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string_view name = detail::kLineSequence[i];
    if (name.empty()) continue;
    if (name == "augmentedA2") {
      out[i] = &Faults::augmentedSeconds;
      continue;
    }
    for (const Line& line : kLines) {
      if (line.name == name) {
        out[i] = line.counter;
        break;
      }
    }
  }
  return out;
}();

// applicable_line_places_iter over the places where `worse(i)` holds.
template <class Worse, class Visit>
void for_each_worse_place(const Scope& s, const Worse& worse, Visit&& visit) {
  for (std::size_t i = 0; i < detail::kLineSequence.size(); ++i) {
    if (worse(i) && detail::line_applies(i, s) && !visit(i, detail::kLineSequence[i])) return;
  }
}

}  // namespace

std::uint64_t Faults::line_at(std::size_t index) const {
  const Counter counter = kSequenceCounters.at(index);
  return counter != nullptr ? this->*counter : 0;
}

namespace {

// The score's arithmetic: saturating, or wide enough that nothing
// overflows (every counter under 2^64 and the weights, a few hundred in all
// and then 3, 256 and 256 on top, keep the score under 2^92). Both answer
// the same once the wide score is capped at the largest 64-bit value: a
// saturated step only ever feeds sums and products that saturate too.
struct Saturating {
  using Value = std::uint64_t;
  static Value mul(Value a, Value b) { return faults::mul(a, b); }
  static void add(Value& v, Value x) { faults::add(v, x); }
};
struct Wide {
  __extension__ typedef unsigned __int128 Value;
  static Value mul(Value a, Value b) { return a * b; }
  static void add(Value& v, Value x) { v += x; }
  static std::uint64_t result(Value v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(v); }
};

template <class Ar>
struct SumOf {
  typename Ar::Value v = 0;
  SumOf& operator+=(typename Ar::Value x) {
    Ar::add(v, x);
    return *this;
  }
};

// The scope alone decides the branches and no counter is ever tested, so the result is linear in
// the record. ScoreWeights depends on that: a threshold, a minimum or a product of two counters
// added here would make its weights wrong.
template <class Ar>
typename Ar::Value score_with(const Faults& f, const Scope& s) {
  const bool full = s.full_lines;
  SumOf<Ar> score;
  if (!s.parallel_allow) score += Ar::mul(4, f.parallels);
  SumOf<Ar> three;
  three += f.spacing;
  three += f.leapsOverOctave;
  three += f.offSplit;
  three += f.secondBelowEmbellishment;
  three += f.outOfRange;
  score += Ar::mul(3, three.v);
  score += f.leapsLargeNoDirectionChange;
  score += Ar::mul(2, f.lowInterval);
  score += f.overlaps;
  score += Ar::mul(full ? 2 : 1, f.crossings);
  if (full) {
    SumOf<Ar> a;
    a += f.leadingToneDoubled;
    a += f.thirds;
    a += f.thinTriads;
    score += Ar::mul(3, a.v);
    SumOf<Ar> b;
    // With free_classified the unclassified count goes in twice and sixFours not at all. For
    // sixFours 3 and unclassifiedSixFours 1 the two lines add 1 + 1 = 2, priced 4; without the
    // switch they add 3 + 1 = 4, priced 8.
    b += s.free_classified ? f.unclassifiedSixFours : f.sixFours;
    b += f.unclassifiedSixFours;
    b += f.firstOrLastSixFour;
    b += f.zigzags;
    b += f.bassGaps;
    score += Ar::mul(2, b.v);
    if (s.dissonant_leaps != 0) {
      score += f.dissonantLeapsRecovered;
      score += Ar::mul(2, f.dissonantLeapsUnrecovered);
    } else {
      score += f.dissonantLeaps;
    }
    score += Ar::mul(4, f.parallelsByVoice);
  }
  score += Ar::mul(s.price_leaps, f.leapPairs);
  score += Ar::mul(2, f.semitoneRoughness);
  score += f.stillOnsets;
  if (full && s.part_crossings != 0) {
    score += f.partCrossingsInner;
    score += Ar::mul(2, f.partCrossingsOuter);
  }
  // Full scopes turn these counters on through hidden_perfects and the others through
  // outer_hidden_one. The heavy setting prices both kinds at 4, in place of 2 when both voices
  // leap and 1 when the upper one does.
  if ((full && s.hidden_perfects != 0) || (s.outer_hidden_one && !full)) {
    if (s.hidden_heavy) {
      SumOf<Ar> h;
      h += f.hiddenPerfectsOuterBothLeap;
      h += f.hiddenPerfectsOuterUpperLeap;
      score += Ar::mul(4, h.v);
    } else {
      score += Ar::mul(2, f.hiddenPerfectsOuterBothLeap);
      score += f.hiddenPerfectsOuterUpperLeap;
    }
  }
  if (tendency_policy(s)) score += Ar::mul(2, f.tendencyOuter);
  if (full && s.dim_leaps != 0) {
    score += Ar::mul(3, f.augmentedLeaps);
    score += Ar::mul(2, f.diminishedLeapsUnrecovered);
    score += f.diminishedLeapsRecovered;
  }
  if (full && s.aug_second_line != 0 && s.a2_phase != 0) score += Ar::mul(3, f.augmentedSeconds);
  if (full && seventh_lines(s)) score += Ar::mul(3, f.chordalSeventhDoubled);
  if (s.clash_consonances) {
    score += Ar::mul(3, f.tuneClashes);
    score += Ar::mul(2, f.tuneClashesExempt);
  }
  if (s.chord_members != 0) {
    score += Ar::mul(s.members_soft ? 1 : 3, f.chordMembersMissing);
    score += Ar::mul(3, f.tuneForeignDoubled);
    // A full scope has already charged leadingToneDoubled at 3 above, so it is added here only for
    // the others; dropping the test would charge it twice.
    if (!full) score += Ar::mul(3, f.leadingToneDoubled);
  }
  if (s.cross_relation) score += Ar::mul(3, f.tuneCrossRelation);
  if (careful_policy(s)) {
    SumOf<Ar> careful;
    // Tripling the score so far makes one point of it worth a careful unison and a careful step
    // together. A score of 5 with 2 unisons and 1 step becomes 15 + 4 + 1 = 20.
    careful += Ar::mul(3, score.v);
    careful += Ar::mul(2, f.carefulUnisons);
    careful += f.carefulSteps;
    score = careful;
  }
  if (s.clash_consonances) {
    if (s.tune_motion_lines) {
      SumOf<Ar> tuned;
      // Scaling by 256 ranks the earlier score above the tune lines as long as their weighted sum
      // stays below 256. A score of 2 with 1 repeat, 3 motion faults and 1 tune perfect becomes
      // 512 + 2 + 9 + 6 = 529.
      tuned += Ar::mul(256, score.v);
      tuned += Ar::mul(2, f.partRepeats);
      SumOf<Ar> motion;
      motion += f.tuneSimilarMotion;
      motion += f.leapsUnturned;
      tuned += Ar::mul(3, motion.v);
      tuned += Ar::mul(6, f.tunePerfects);
      score = tuned;
    }
    if (!s.native_intervals.empty()) {
      SumOf<Ar> shadowed;
      // This scales whatever stands by now, so when the motion lines were added too, the score
      // from before both steps ends up multiplied by 65536.
      shadowed += Ar::mul(256, score.v);
      shadowed += Ar::mul(3, f.tuneUnshadowed);
      score = shadowed;
    }
  }
  return score.v;
}

}  // namespace

namespace detail {
std::uint64_t saturating_rule_score(const Faults& f, const Scope& s) { return score_with<Saturating>(f, s); }
}  // namespace detail

std::uint64_t Faults::rule_score(const Scope& s) const { return Wide::result(score_with<Wide>(*this, s)); }

// Keeps a reference to the scope for the fallback to rule_score, so the scope must outlive this
// object. It must also stay unchanged, since the weights are worked out here once.
ScoreWeights::ScoreWeights(const Scope& s) : scope_(s) {
  using Counters = std::array<std::uint64_t, kCounters>;
  static_assert(sizeof(Faults) == sizeof(Counters));
  Counters ones;
  ones.fill(1);
  // Because the score is linear, a record with every counter at 1 scores exactly the sum of all
  // the weights.
  const Wide::Value total = score_with<Wide>(std::bit_cast<Faults>(ones), s);
  // Leaves summed_ false and the weights at zero, so every record goes to rule_score and `weight`
  // answers 0 for such a scope.
  if (total >> 32 != 0) return;
  summed_ = true;
  // All weights are zero here and already stored as such. Going on would give a width of 0 and a
  // division by zero below.
  if (total == 0) return;
  // Every weight is at most the total, so a counter of 2^(k * width) puts
  // its weight in bits k * width and up, clear of the others; counters stay
  // below 2^64 and the sum below 2^(64 + width).
  const std::size_t width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(total)));
  // The highest shift, (per_probe - 1) * width, stays at 63 or less, so each probe counter fits in
  // 64 bits. A total of 100 has width 7, which gives 10 counters per probe at shifts 0 to 63 and
  // five probes for the 49 counters.
  const std::size_t per_probe = 63 / width + 1;
  for (std::size_t first = 0; first < kCounters; first += per_probe) {
    const std::size_t end = std::min(kCounters, first + per_probe);
    Counters probe{};
    for (std::size_t i = first; i < end; ++i) probe[i] = std::uint64_t{1} << ((i - first) * width);
    const Wide::Value sum = score_with<Wide>(std::bit_cast<Faults>(probe), s);
    // Reads each weight back from its own group of bits. With width 7 and weights 4 and 3 in the
    // first two places, the sum holds 4 + 3 * 128 = 388; the low seven bits give 4 and the next
    // seven give 3.
    for (std::size_t i = first; i < end; ++i)
      weights_[i] = static_cast<std::uint64_t>((sum >> ((i - first) * width)) & ((Wide::Value{1} << width) - 1));
  }
}

// Sums first and checks afterwards. `read` gathers the bits of every counter, and if one reaches
// 2^32 the sum is thrown away and rule_score answers. Otherwise the sum cannot wrap, because
// counters below 2^32 times weights adding to less than 2^32 stay below 2^64.
std::uint64_t ScoreWeights::operator()(const Faults& f) const {
  if (!summed_) return f.rule_score(scope_);
  std::uint64_t read = 0;
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Two counters at a time: each lane's low half times its weight.
  static_assert(sizeof(Faults) == kCounters * sizeof(std::uint64_t));
  const auto* counters = reinterpret_cast<const __m128i*>(&f);
  const auto* weights = reinterpret_cast<const __m128i*>(weights_.data());
  __m128i read_pairs = _mm_setzero_si128();
  __m128i sum_pairs = _mm_setzero_si128();
#pragma GCC unroll 12
  for (std::size_t k = 0; k < kCounters / 2; ++k) {
    // The record is only sure of 8-byte alignment, so it needs the unaligned load; the weights are
    // declared with 16-byte alignment and may use the aligned one.
    const __m128i pair = _mm_loadu_si128(counters + k);
    read_pairs = _mm_or_si128(read_pairs, pair);
    sum_pairs = _mm_add_epi64(sum_pairs, _mm_mul_epu32(pair, _mm_load_si128(weights + k)));
  }
  // Copies the high lane onto the low one and combines the two, so the low 64 bits cover both
  // halves; the next line does the same for the sum.
  read = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_or_si128(read_pairs, _mm_unpackhi_epi64(read_pairs, read_pairs))));
  sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(sum_pairs, _mm_unpackhi_epi64(sum_pairs, sum_pairs))));
  i = kCounters / 2 * 2;
#endif
  // After the paired loop this handles only the odd 49th counter; on other targets it handles all
  // of them. The mask mirrors the vector multiply, which reads just the low 32 bits of each lane.
  for (; i < kCounters; ++i) {
    const std::uint64_t counter = f.*kLines[i].counter;
    read |= counter;
    sum += (counter & 0xffffffffu) * weights_[i];
  }
  return read >> 32 == 0 ? sum : f.rule_score(scope_);
}

// A higher class means a graver line: a gain can pay for losses only in lower classes. A nonzero
// hard kind means that a rise refuses outright and, in the main comparison, that a fall buys
// nothing. The admittance rules here test only whether the kind is zero.
Authority authority(std::string_view line, const Scope& s) {
  using L = std::string_view;
  static constexpr std::array<L, 3> kClass0 = {"carefulSteps", "tuneSimilarMotion", "leapsUnturned"};
  static constexpr std::array<L, 9> kClass1 = {"crossings",          "overlaps",          "sixFours",
                                               "dissonantLeaps",     "partCrossingsOuter", "partCrossingsInner",
                                               "diminishedLeapsRecovered", "dissonantLeapsRecovered", "carefulUnisons"};
  static constexpr std::array<L, 6> kClass2 = {"spacing",           "leapsLargeNoDirectionChange", "tendencyOuter",
                                               "diminishedLeapsUnrecovered", "dissonantLeapsUnrecovered",
                                               "tuneClashesExempt"};
  static constexpr std::array<L, 9> kClass3 = {"parallels",      "leapsOverOctave",  "unclassifiedSixFours",
                                               "firstOrLastSixFour", "parallelsByVoice", "augmentedLeaps",
                                               "augmentedSeconds", "tuneClashes",     "tuneForeignDoubled"};
  static constexpr std::array<L, 5> kHard1 = {"lowInterval", "secondBelowEmbellishment", "secondsAbove",
                                              "semitoneRoughness", "tuneCrossRelation"};
  static constexpr std::array<L, 2> kHard2 = {"offSplit", "outOfRange"};
  const auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), line) != list.end(); };
  if (in(kClass0)) return {0, 0};
  if (in(kClass1)) return {1, 0};
  if (in(kClass2)) return {2, 0};
  if (in(kClass3)) return {3, 0};
  if (in(kHard1)) return {3, 1};
  if (in(kHard2)) return {3, 2};
  if (line == "thirds") return s.thirds_authority != 0 ? Authority{3, 0} : Authority{2, 0};
  if (line == "chordMembersMissing") return s.members_soft ? Authority{2, 0} : Authority{3, 0};
  if (line == "chordalSeventhDoubled") return seventh_lines(s) ? Authority{3, 2} : Authority{1, 0};
  if (line == "leadingToneDoubled") {
    // Tested before chord_members, so with the seventh lines on a doubled leading tone refuses
    // outright even where the chord members are judged as well.
    if (seventh_lines(s)) return {3, 2};
    return s.chord_members != 0 ? Authority{3, 0} : Authority{1, 0};
  }
  if (line == "hiddenPerfectsOuterBothLeap")
    return s.hidden_heavy || tendency_policy(s) ? Authority{3, 0} : Authority{2, 0};
  if (line == "hiddenPerfectsOuterUpperLeap") {
    if (s.hidden_heavy) return {3, 0};
    return tendency_policy(s) ? Authority{2, 0} : Authority{1, 0};
  }
  // Every name in the line sequence is settled above, so this strictest answer goes to names
  // outside it, such as leapSizeGrade or the alias augmentedA2.
  return {3, 2};
}

namespace detail {

// The numbers are places in kLineSequence, so inserting or moving a name there means renumbering
// the tests here. The first group asks whether the scope switches a line on; the later ones take
// lines away for allowed parallels, for scopes without full lines and for fewer than two voices.
bool line_applies(std::size_t i, const Scope& s) {
  const bool full = s.full_lines;
  bool yielded = true;
  if (i == 19 || i == 20) yielded = s.part_crossings != 0;
  if (i == 21 || i == 22) yielded = s.hidden_perfects != 0;
  if (i == 23) yielded = s.tendency_line && s.rules_level == 2;
  if (i >= 24 && i <= 26) yielded = s.dim_leaps != 0;
  if (i == 27) yielded = s.aug_second_line != 0 && s.a2_phase != 0;
  if (i == 28 || i == 29) yielded = s.dissonant_leaps != 0;
  if (i == 30) yielded = full && s.doubling_lines() && s.seventh_doubled != 0;
  if (i == 31) yielded = s.leap_level == 1 && s.careful_lines;
  if (i == 32) yielded = full && s.leap_level == 1 && s.careful_lines;
  if (i == 33 || i == 34) yielded = s.chord_members != 0;
  if (i == 35) yielded = s.cross_relation;
  if (i == 36 || i == 37) yielded = s.clash_consonances.has_value();
  if (i == 38 || i == 39) yielded = s.clash_consonances.has_value() && s.tune_motion_lines;
  if (!yielded) return false;
  // Places in the sequence: 0 parallels, 1 spacing, 9 thirds, 10 sixFours,
  // 11 unclassifiedSixFours, 12 firstOrLastSixFour, 13 leadingToneDoubled,
  // 16 dissonantLeaps, 18 parallelsByVoice.
  if (s.parallel_allow && (i == 0 || i == 18)) return false;
  if (!full) {
    if (i == 9 || i == 10 || i == 11 || i == 16 || i == 18 || (i >= 19 && i <= 22) || (i >= 24 && i <= 29))
      return false;
    if (i == 13 && s.chord_members == 0) return false;
    if (i == 12 && !s.edge_six_fours) return false;
  }
  if (s.voice_count < 2) {
    if (i == 9 || i == 1 || i == 10 || i == 11) return false;
    // Repeated from the branch above so that it also holds for a full scope with a single voice.
    if (i == 12 && !s.edge_six_fours) return false;
  }
  return true;
}

}  // namespace detail

std::vector<std::string_view> applicable_lines(const Scope& scope) {
  std::vector<std::string_view> lines;
  applicable_lines_iter(scope, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

// Works in stages: rises that refuse by themselves, then the deferred hidden perfects, then trades
// among hard lines, then gains against losses by class, and last a few special allowances. The
// order matters, since the deferred and hard stages return their own verdict and never look at
// `worst`.
bool Faults::admitted_standard_with(const Faults& k, const Scope& s, bool clause) const {
  const Faults& c = *this;
  if (s.hard_line_mode == 2 && s.full_lines && s.dim_leaps != 0 && c.augmentedSeconds > k.augmentedSeconds)
    return false;
  const bool tolerated = s.hard_line_mode != 0 && s.full_lines;
  bool any_worse = false;
  bool deferred = false;
  bool hard_worse = false;
  bool refused = false;
  std::uint8_t worst = 0;
  // A line no worse has no say: the counters are compared before the scope
  // is asked whether the line applies.
  const auto worse_at = [&](std::size_t i) {
    const Counter counter = kSequenceCounters[i];
    return counter != nullptr && c.*counter > k.*counter;
  };
  for_each_worse_place(s, worse_at, [&](std::size_t, std::string_view line) {
    any_worse = true;
    // The tendency policy puts this line in class 3, which would refuse at once. It is set aside
    // instead, and the visit goes on so that another hard line can still refuse.
    if (line == "hiddenPerfectsOuterBothLeap" && !tolerated && tendency_policy(s)) {
      deferred = true;
      return true;
    }
    const Authority a = authority(line, s);
    if (a.hard_kind != 0) {
      refused = true;
      return false;
    }
    if (a.cls == 3) {
      hard_worse = true;
      if (!tolerated) {
        refused = true;
        return false;
      }
      return true;
    }
    worst = std::max(worst, doubled_class(line, s));
    return true;
  });
  if (refused) return false;
  // A record equal to the current one is admitted too, so a true answer does not mean that
  // anything improved.
  if (!any_worse) return true;
  // The rise has to be paid for by a fall in one of these four lines. Softer lines that got worse
  // are not weighed here.
  if (deferred) {
    bool better = false;
    applicable_lines_iter(s, [&](std::string_view line) {
      if ((line == "parallels" || line == "thirds" || line == "unclassifiedSixFours" || line == "parallelsByVoice") &&
          c.get(line) < k.get(line))
        better = true;
      return !better;
    });
    return better;
  }
  // Reached only when hard lines are tolerated, because otherwise the rise has already refused.
  if (hard_worse) {
    const auto hard_total = [&](const Faults& f, bool seconds_for_aug_leaps) {
      Sum total;
      applicable_lines_iter(s, [&](std::string_view line) {
        if (hard_line(line, s))
          total += seconds_for_aug_leaps && line == "augmentedLeaps" ? f.augmentedSeconds : f.get(line);
        return true;
      });
      return total.v;
    };
    // Mode 1 lets hard lines trade freely as long as their total falls: one more in parallels
    // against two fewer in leapsOverOctave passes.
    if (s.hard_line_mode == 1) return hard_total(c, false) < hard_total(k, false);
    // In the other tolerant mode augmentedLeaps is the only tradable hard line that may rise, and
    // the totals count augmentedSeconds in its place. One more augmented leap with parallels down
    // from 2 to 1 and the seconds unchanged therefore passes.
    bool other_hard_worse = false;
    applicable_lines_iter(s, [&](std::string_view line) {
      if (line != "augmentedLeaps" && hard_line(line, s) && c.get(line) > k.get(line)) other_hard_worse = true;
      return !other_hard_worse;
    });
    if (other_hard_worse) return false;
    if (c.augmentedSeconds > k.augmentedSeconds) return false;
    return hard_total(c, true) < hard_total(k, true);
  }
  bool admit = false;
  // Hidden perfects rank above spacing under hidden_heavy, so without this bar fewer of them would
  // pay for worse spacing.
  const bool hidden_barred = s.hidden_heavy && c.spacing > k.spacing;
  applicable_lines_iter(s, [&](std::string_view line) {
    if (c.get(line) >= k.get(line)) return true;
    const Authority a = authority(line, s);
    if (a.hard_kind != 0) return true;
    if (hidden_barred && (line == "hiddenPerfectsOuterBothLeap" || line == "hiddenPerfectsOuterUpperLeap")) return true;
    if (careful_policy(s) && line == "carefulSteps") return true;
    if (careful_policy(s) && line == "carefulUnisons") {
      admit = worst == 0;
    } else {
      // The gain must lie in a strictly higher class than the worst loss. A rise in dissonantLeaps
      // (2) is paid for by a fall in spacing (4), but not by a fall in crossings (2).
      admit = worst < 2 * a.cls;
    }
    return !admit;
  });
  if (admit) return true;
  // When only lines of value 0 got worse, a gain in any line but carefulSteps is enough. That
  // includes the hard kinds and class 0 lines, which the pass above does not accept as payment.
  if (worst == 0 && careful_policy(s)) {
    applicable_lines_iter(s, [&](std::string_view line) {
      if (line != "carefulSteps" && c.get(line) < k.get(line)) admit = true;
      return !admit;
    });
    if (admit) return true;
  }
  // Lets a fall in tendencyOuter pay for worse spacing, which the class rule refuses because both
  // are class 2. A rise in any other line of class 2 or more still blocks it.
  if (tendency_policy(s) && c.tendencyOuter < k.tendencyOuter) {
    bool blocked = false;
    applicable_lines_iter(s, [&](std::string_view line) {
      if (line != "spacing" && authority(line, s).cls >= 2 && c.get(line) > k.get(line)) blocked = true;
      return !blocked;
    });
    if (!blocked) return true;
  }
  // Under these switches both doubling lines carry a hard kind, so the class comparison skipped
  // their gains. The clause lets a fall in either one admit the record after all.
  return clause && s.doubling_lines() && s.full_lines && s.seventh_doubled != 0 &&
         (c.leadingToneDoubled < k.leadingToneDoubled || c.chordalSeventhDoubled < k.chordalSeventhDoubled);
}

OutrightRefusal::OutrightRefusal(const Scope& s)
    : seconds_barred_(s.hard_line_mode == 2 && s.full_lines && s.dim_leaps != 0), mud_trade_(s.mud_trade) {
  // As admitted_standard_with judges the first worse line it meets.
  const bool tolerated = s.hard_line_mode != 0 && s.full_lines;
  // Stores counter pointers so that `refuses` compares numbers without looking at names or the
  // scope. The list fits this scope only; another scope needs a new object.
  applicable_line_places_iter(s, [&](std::size_t i, std::string_view line) {
    if (kSequenceCounters[i] == nullptr) return true;
    // A rise here can still be bought by another line's fall, so it is no reason to refuse
    // outright.
    if (line == "hiddenPerfectsOuterBothLeap" && !tolerated && tendency_policy(s)) return true;
    const Authority a = authority(line, s);
    if (a.hard_kind != 0 || (a.cls == 3 && !tolerated)) lines_[count_++] = kSequenceCounters[i];
    return true;
  });
}

// False means only that nothing is settled yet, not that the record will be admitted. Augmented
// seconds are tested first because the mud trade cannot excuse them.
bool OutrightRefusal::refuses(const Faults& lower, const Faults& current) const {
  if (seconds_barred_ && lower.augmentedSeconds > current.augmentedSeconds) return true;
  bool worse = false;
  for (std::size_t i = 0; i < count_ && !worse; ++i) worse = lower.*lines_[i] > current.*lines_[i];
  if (!worse) return false;
  // The mud trade admits a record only with fewer low intervals than the
  // current one.
  return !mud_trade_ || lower.lowInterval >= current.lowInterval;
}

bool Faults::admitted_standard(const Faults& k, const Scope& s) const {
  return admitted_standard_with(k, s, s.doubling_clause != 0 && s.repair_phase != 0);
}

bool Faults::admitted(const Faults& k, const Scope& s) const {
  // Checked again here because mud_allowed does not look at augmented seconds; without it the
  // trade could bring in a record that the mode bars.
  if (s.hard_line_mode == 2 && s.full_lines && s.dim_leaps != 0 && augmentedSeconds > k.augmentedSeconds) return false;
  return admitted_standard(k, s) || (s.mud_trade && mud_allowed(k, s));
}

bool Faults::admitted_without_clause(const Faults& k, const Scope& s) const {
  if (s.hard_line_mode == 2 && s.full_lines && s.dim_leaps != 0 && augmentedSeconds > k.augmentedSeconds) return false;
  return admitted_standard_with(k, s, false) || (s.mud_trade && mud_allowed(k, s));
}

// Accepts exactly one more dissonant leap in return for fewer low intervals, with no other line
// worse. The class rule would not allow this, since lowInterval has a hard kind and its fall pays
// for nothing there.
bool Faults::mud_allowed(const Faults& k, const Scope& s) const {
  if (!(dissonantLeaps == k.dissonantLeaps + 1 && lowInterval < k.lowInterval)) return false;
  std::size_t worse = 0;
  bool all_dissonant = true;
  bool plain_dissonant = false;
  applicable_line_places_iter(s, [&](std::size_t i, std::string_view line) {
    if (line_at(i) <= k.line_at(i)) return true;
    ++worse;
    if (line == "dissonantLeaps") plain_dissonant = true;
    // Where the scope splits dissonant leaps by recovery, the extra leap may raise one of those
    // lines as well, so they are not held against it. Going from 3 to 2 low intervals, 4 to 5
    // leaps and 1 to 2 unrecovered ones is open if nothing else rises.
    if (line != "dissonantLeaps" && line != "dissonantLeapsUnrecovered" && line != "dissonantLeapsRecovered")
      all_dissonant = false;
    return true;
  });
  const bool open = s.dissonant_leaps != 0 ? worse >= 1 && plain_dissonant && all_dissonant
                                           : worse == 1 && plain_dissonant;
  return open;
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
