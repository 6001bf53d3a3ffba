/*
 * Checks how a Faults record is looked up by name, priced and admitted against a current record
 * under the switches of a Scope. Hand-worked cases fix literal results, then seeded random sweeps
 * compare a fast answer with a slower one, or check that one refusal implies others. The scopes
 * all start from plain(), and many records are built from a plain array by std::bit_cast, so an
 * array index stands for a counter's place inside Faults. ScoreWeights and OutrightRefusal are
 * built from a finished scope, so a changed scope needs a new object. The tests share no mutable
 * state and can run in any order.
 */
#include "stage/faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
using vls::context::Scope;
using fl::Faults;

namespace {

// Two voices are the least that keep the lines between voices in play: with one voice,
// ListsByScope expects spacing, thirds and the six-four counts to vanish.
Scope plain() {
  Scope s;
  s.voice_count = 2;
  return s;
}

// Differs from plain() by one switch, so a result that changes between the two comes from
// full_lines alone.
Scope full() {
  Scope s = plain();
  s.full_lines = true;
  return s;
}

}  // namespace

// Two names may share a counter: augmentedA2 and augmentedSeconds both read the 3. A name is
// matched with its case, and a name that get() does not know reads as 0 and raises no error. The
// counter tunePerfects is reached by at(39) but not by get(), which answers 0 although the counter
// holds 9.
TEST(FaultRecord, LookupByName) {
  Faults f;
  f.augmentedSeconds = 3;
  f.leapPairs = 7;
  f.tunePerfects = 9;
  EXPECT_EQ(f.get("augmentedA2"), 3u);
  EXPECT_EQ(f.get("augmentedSeconds"), 3u);
  EXPECT_EQ(f.get("leapPairs"), 7u);
  EXPECT_EQ(f.at(48), 7u);
  EXPECT_EQ(f.at(39), 9u);
  EXPECT_EQ(f.get(""), 0u);
  EXPECT_EQ(f.get("LeapPairs"), 0u);
  EXPECT_EQ(f.get("tunePerfects"), 0u);

  // By place in the applicable-line sequence, every line reads the counter
  // its name reads (every counter holds a value of its own here).
  std::array<std::uint64_t, fl::kCounters> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 100 + i;
  // A field added to Faults without raising kCounters stops the build here; the cast below needs
  // equal sizes to map element i to counter i.
  static_assert(sizeof(Faults) == sizeof(values));
  const Faults distinct = std::bit_cast<Faults>(values);
  for (std::size_t i = 0; i < fl::detail::kLineSequence.size(); ++i)
    EXPECT_EQ(distinct.line_at(i), distinct.get(fl::detail::kLineSequence[i])) << fl::detail::kLineSequence[i];
}

TEST(FaultRecord, RunScore) {
  EXPECT_EQ(Faults{}.rule_score(full()), 0u);

  // Each parallel costs 4, so 5 of them score 20, and parallel_allow takes the price away
  // altogether.
  Faults p;
  p.parallels = 5;
  Scope allowed = plain();
  allowed.parallel_allow = true;
  EXPECT_EQ(p.rule_score(allowed), 0u);
  EXPECT_EQ(p.rule_score(plain()), 20u);

  // The price of a crossing depends on the line set: 1 each in the lean set, giving 3, and 2 each
  // in the full set, giving 6.
  Faults c;
  c.crossings = 3;
  EXPECT_EQ(c.rule_score(plain()), 3u);
  EXPECT_EQ(c.rule_score(full()), 6u);

  // With free_classified set, nine sixFours cost nothing and only the unclassified one is charged,
  // at 4.
  Scope free = full();
  free.free_classified = true;
  Faults six;
  six.sixFours = 9;
  EXPECT_EQ(six.rule_score(free), 0u);
  six.unclassifiedSixFours = 1;
  EXPECT_EQ(six.rule_score(free), 4u);

  // The tune's switches multiply the ordinary price by 256, so one parallel scores 4 * 256 = 1024.
  // One tunePerfects then adds a bare 6, outside that factor, for 1030. Setting native_intervals
  // multiplies the whole sum by 256 again: 1030 * 256 = 263680.
  Scope tune = plain();
  tune.clash_consonances = std::vector<std::int64_t>{3, 4};
  tune.tune_motion_lines = true;
  Faults one;
  one.parallels = 1;
  EXPECT_EQ(one.rule_score(tune), 1024u);
  one.tunePerfects = 1;
  EXPECT_EQ(one.rule_score(tune), 1030u);
  tune.native_intervals = {3, 4};
  EXPECT_EQ(one.rule_score(tune), 263680u);

  Scope careful = plain();
  careful.leap_level = 1;
  careful.careful_lines = true;
  // An empty list still counts as set here: the single careful step, worth 1, comes out as 256.
  careful.clash_consonances = std::vector<std::int64_t>{};
  careful.tune_motion_lines = true;
  Faults step;
  step.carefulSteps = 1;
  EXPECT_EQ(step.rule_score(careful), 256u);

  // Half the range times the price of 4 would overflow, so the score has to stop at UINT64_MAX. A
  // wrapped sum would make a terrible record look cheap. The search_trigger value has to cap in
  // the same way.
  Faults huge;
  huge.parallels = UINT64_MAX / 2;
  EXPECT_EQ(huge.rule_score(plain()), UINT64_MAX);
  EXPECT_EQ(huge.search_trigger(plain()), UINT64_MAX);
}

namespace {

// A scope of random score switches and prices.
Scope random_score_scope(std::mt19937_64& rng) {
  // Takes the lowest bit of one draw. Each switch below uses up a draw in turn, so adding or
  // reordering one changes every later scope and record of a seeded run.
  const auto bit = [&] { return (rng() & 1) != 0; };
  // Gives 0 to n - 1, and n may be at most 256 for the result to fit the uint8_t; price_leaps uses
  // that whole range, 0 to 255.
  const auto small = [&](std::uint64_t n) { return static_cast<std::uint8_t>(rng() % n); };
  Scope s = plain();
  s.full_lines = bit();
  s.parallel_allow = bit();
  s.free_classified = bit();
  s.dissonant_leaps = small(2);
  s.price_leaps = small(256);
  s.part_crossings = small(2);
  s.hidden_perfects = small(2);
  s.outer_hidden_one = bit();
  s.hidden_heavy = bit();
  s.rules_level = small(3);
  s.tendency_line = bit();
  s.dim_leaps = small(2);
  s.aug_second_line = small(2);
  s.a2_phase = small(2);
  s.doubling_contract = bit();
  s.seventh_doubled = small(2);
  // Left unset half the time, since a list that is set, even an empty one, changes the score.
  if (bit()) s.clash_consonances = std::vector<std::int64_t>{3, 4};
  s.members_soft = bit();
  s.chord_members = small(2);
  s.cross_relation = bit();
  s.leap_level = small(3);
  s.careful_lines = bit();
  s.tune_motion_lines = bit();
  if (bit()) s.native_intervals = {3, 4};
  return s;
}

// A third of the counters set, all small, near 2^32, of any size or near
// the top (by `scale`).
Faults random_record(std::mt19937_64& rng, int scale) {
  std::array<std::uint64_t, fl::kCounters> values{};
  for (std::uint64_t& v : values) {
    // Two draws in three leave the counter at zero, which keeps records sparse, so sums do not all
    // run into the cap.
    if (rng() % 3 != 0) continue;
    if (scale == 0) v = rng() % 100;
    if (scale == 1) v = (std::uint64_t{1} << 32) - 50 + rng() % 100;
    // Shifting by 0 to 63 bits spreads the values over all magnitudes; a bare draw would nearly
    // always be huge.
    if (scale == 2) v = rng() >> (rng() % 64);
    // Lands on the top four values, UINT64_MAX - 3 to UINT64_MAX, where a single addition or a
    // price above 1 can overflow.
    if (scale == 3) v = UINT64_MAX - rng() % 4;
  }
  return std::bit_cast<Faults>(values);
}

}  // namespace

// The score sums wide and caps once; it answers as saturating every step,
// on random scopes and counters small, near 2^32 and near the top.
TEST(FaultRecord, RunScoreCapsAsTheSaturatingSum) {
  std::mt19937_64 rng(5511);
  int saturated = 0;
  for (int round = 0; round < 3000; ++round) {
    const Scope s = random_score_scope(rng);
    const Faults f = random_record(rng, static_cast<int>(rng() % 4));
    // The reference saturates at every step, so it cannot wrap midway, and it shows whether the
    // wide sum with its one cap loses anything.
    const std::uint64_t want = fl::detail::saturating_rule_score(f, s);
    ASSERT_EQ(f.rule_score(s), want) << "round " << round;
    saturated += want == UINT64_MAX ? 1 : 0;
  }
  // Guards the sweep itself: unless more than 100 of the 3000 rounds reach the cap, agreement
  // would say little about capping.
  EXPECT_GT(saturated, 100);
}

// The weighted sum answers as rule_score: each weight is the score of its
// counter alone, and on random scopes the sum scores records of small
// counters, of counters either side of 2^32 and of any size alike, and
// the largest prices alike.
TEST(FaultRecord, ScoreWeightsScoreAsTheRunScore) {
  std::mt19937_64 rng(7723);
  for (int round = 0; round < 3000; ++round) {
    Scope s = random_score_scope(rng);
    // Every tenth round overrides the random switches. This has to come before the weights are
    // built, so that they and rule_score price under the same scope.
    if (round % 10 == 0) {
      // The largest weights: the dearest leap pairs under every factor.
      s.price_leaps = 255;
      s.leap_level = 1;
      s.careful_lines = true;
      s.clash_consonances = std::vector<std::int64_t>{};
      s.tune_motion_lines = true;
      s.native_intervals = {3};
    }
    const fl::ScoreWeights weights(s);
    // Checks the weights one by one in the first 300 rounds only, 30 of which carry the dearest
    // prices; later rounds check the sums. A record with a single 1 at place i scores exactly the
    // price of counter i.
    if (round < 300) {
      for (std::size_t i = 0; i < fl::kCounters; ++i) {
        std::array<std::uint64_t, fl::kCounters> unit{};
        unit[i] = 1;
        ASSERT_EQ(weights.weight(i), std::bit_cast<Faults>(unit).rule_score(s)) << "round " << round << " counter " << i;
      }
    }
    const Faults f = random_record(rng, static_cast<int>(rng() % 4));
    ASSERT_EQ(weights(f), f.rule_score(s)) << "round " << round;
    // One counter just below 2^32 and then at 2^32, the rest small.
    Faults edge = random_record(rng, 0);
    const std::size_t at = rng() % fl::kCounters;
    // The record is turned back into an array so that a counter can be picked by index. Only
    // values[at] changes between the three passes, so a mismatch points at that counter crossing
    // 2^32.
    std::array<std::uint64_t, fl::kCounters> values = std::bit_cast<std::array<std::uint64_t, fl::kCounters>>(edge);
    for (const std::uint64_t v : {(std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 7}) {
      values[at] = v;
      edge = std::bit_cast<Faults>(values);
      ASSERT_EQ(weights(edge), edge.rule_score(s)) << "round " << round << " counter " << at << " at " << v;
    }
  }
  // The temporary scope lives until the end of this full expression, so it is still there when the
  // weights are called.
  EXPECT_EQ(fl::ScoreWeights(full())(Faults{}), 0u);
}

// Order matters as well as membership, because the checks read lines by position. ASSERT_EQ on a
// size comes before the indexing so that a short list ends the test instead of being read past its
// end.
TEST(ApplicableLines, ListsByScope) {
  const std::vector<std::string_view> lean = fl::applicable_lines(plain());
  EXPECT_EQ(lean, (std::vector<std::string_view>{"parallels", "spacing", "leapsOverOctave",
                                                 "leapsLargeNoDirectionChange", "lowInterval", "offSplit", "crossings",
                                                 "overlaps", "secondBelowEmbellishment", "secondsAbove", "outOfRange",
                                                 "semitoneRoughness"}));
  const std::vector<std::string_view> full_list = fl::applicable_lines(full());
  ASSERT_EQ(full_list.size(), 19u);
  EXPECT_EQ(full_list[15], "outOfRange");
  EXPECT_EQ(full_list[18], "parallelsByVoice");

  // Turns on nearly every switch that adds lines, to reach the longest list expected here, 40
  // lines. Allowing parallels then takes two lines away, leaving 38.
  Scope all = full();
  all.leap_level = 1;
  all.rules_level = 2;
  all.part_crossings = all.hidden_perfects = all.dim_leaps = all.aug_second_line = all.a2_phase = 1;
  all.dissonant_leaps = all.seventh_doubled = all.chord_members = 1;
  all.tendency_line = all.careful_lines = all.cross_relation = all.tune_motion_lines = true;
  all.doubling_contract = true;
  all.clash_consonances = std::vector<std::int64_t>{};
  const std::vector<std::string_view> forty = fl::applicable_lines(all);
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(forty[19], "partCrossingsOuter");
  EXPECT_EQ(forty[39], "leapsUnturned");
  all.parallel_allow = true;
  EXPECT_EQ(fl::applicable_lines(all).size(), 38u);

  // Counting to exactly 1 also catches a line listed twice. In the lean set these two switches
  // bring in carefulSteps but not carefulUnisons.
  Scope careful = plain();
  careful.leap_level = 1;
  careful.careful_lines = true;
  const auto c = fl::applicable_lines(careful);
  EXPECT_EQ(std::count(c.begin(), c.end(), "carefulSteps"), 1);
  EXPECT_EQ(std::count(c.begin(), c.end(), "carefulUnisons"), 0);

  // At rules_level 1 the tendency_line switch is not enough to list tendencyOuter.
  Scope relaxed = full();
  relaxed.tendency_line = true;
  relaxed.rules_level = 1;
  const auto r = fl::applicable_lines(relaxed);
  EXPECT_EQ(std::count(r.begin(), r.end(), "tendencyOuter"), 0);

  // With a single voice the lines that compare voices drop out, while firstOrLastSixFour stays
  // because edge_six_fours asks for it.
  Scope one = full();
  one.voice_count = 1;
  one.edge_six_fours = true;
  const auto o = fl::applicable_lines(one);
  EXPECT_EQ(std::count(o.begin(), o.end(), "firstOrLastSixFour"), 1);
  for (const std::string_view gone : {"thirds", "spacing", "sixFours", "unclassifiedSixFours"})
    EXPECT_EQ(std::count(o.begin(), o.end(), gone), 0) << gone;

  // One switch adds three lines to the lean twelve, and not all at the end: leadingToneDoubled
  // goes in at place 9 and pushes secondsAbove to 10, while the other two follow at 13 and 14.
  Scope members = plain();
  members.chord_members = 1;
  const auto m = fl::applicable_lines(members);
  ASSERT_EQ(m.size(), 15u);
  EXPECT_EQ(m[9], "leadingToneDoubled");
  EXPECT_EQ(m[13], "chordMembersMissing");
  EXPECT_EQ(m[14], "tuneForeignDoubled");

  // A callback that keeps returning true must receive the same lines in the same order as the list
  // holds.
  std::vector<std::string_view> lazy;
  fl::applicable_lines_iter(all, [&](std::string_view l) {
    lazy.push_back(l);
    return true;
  });
  EXPECT_EQ(lazy, fl::applicable_lines(all));
}

// An unchanged record is admitted the standard way, since nothing is worse, but fails mud_allowed,
// which wants fewer low intervals.
TEST(Admittance, HardLinesAndAuthority) {
  const Faults same;
  EXPECT_TRUE(same.admitted_standard_with(same, full(), false));
  EXPECT_FALSE(same.mud_allowed(same, full()));

  Scope s = full();
  s.dim_leaps = 1;  // augmented and diminished leaps are lines
  // The candidate gains one parallel and loses two augmented leaps. Mode 0 refuses it for the
  // parallel alone. Mode 1 weighs hard lines together, 1 against 2, and admits it; with one
  // augmented leap back it is 2 against 2, and a tie is not enough. The drop in spacing from 3 to
  // 0 does not help, being of a lower class.
  Faults k;
  k.augmentedLeaps = 2;
  k.spacing = 3;
  Faults c = k;
  c.parallels = 1;
  c.augmentedLeaps = 0;
  c.spacing = 0;
  EXPECT_FALSE(c.admitted_standard_with(k, s, false));  // mode 0
  s.hard_line_mode = 1;
  EXPECT_TRUE(c.admitted_standard_with(k, s, false));
  c.augmentedLeaps = 1;
  EXPECT_FALSE(c.admitted_standard_with(k, s, false));  // totals equal

  s.hard_line_mode = 2;
  EXPECT_FALSE(c.admitted_standard_with(k, s, false));
  s.clash_consonances = std::vector<std::int64_t>{};
  // Under mode 2, with the list set though empty, giving up one tuneClashes pays for one augmented
  // leap. One more augmentedSeconds on top is refused, both by the standard rule and by
  // admitted().
  Faults k2;
  k2.tuneClashes = 1;
  Faults c2;
  c2.augmentedLeaps = 1;
  EXPECT_TRUE(c2.admitted_standard_with(k2, s, false));
  c2.augmentedSeconds = 1;
  EXPECT_FALSE(c2.admitted_standard_with(k2, s, false));
  EXPECT_FALSE(c2.admitted(k2, s));

  // Mode 1 still wants something in return: one more low interval with nothing lowered is refused.
  Faults low;
  low.lowInterval = 1;
  low.parallels = 0;
  Scope tolerated = full();
  tolerated.hard_line_mode = 1;
  EXPECT_FALSE(low.admitted_standard_with(Faults{}, tolerated, false));

  // These two names read the same counter, yet their authority differs in the second number, 2
  // against 0, so a caller cannot swap one name for the other here.
  EXPECT_EQ(fl::authority("augmentedA2", full()), (fl::Authority{3, 2}));
  EXPECT_EQ(fl::authority("augmentedSeconds", full()), (fl::Authority{3, 0}));
  EXPECT_EQ(fl::authority("spacing", full()), (fl::Authority{2, 0}));
  Scope thirds = full();
  thirds.thirds_authority = 1;
  EXPECT_EQ(fl::authority("thirds", thirds), (fl::Authority{3, 0}));
  Scope doubling = full();
  doubling.doubling_contract = true;
  doubling.seventh_doubled = 1;
  EXPECT_EQ(fl::authority("leadingToneDoubled", doubling), (fl::Authority{3, 2}));
}

TEST(Admittance, SoftLinesCarefulAndMud) {
  // A drop in spacing pays for one more crossing, but a drop in overlaps does not, so which line
  // improves matters, not just how many faults there are in total.
  Faults k;
  k.spacing = 1;
  k.overlaps = 1;
  Faults c = k;
  c.crossings = 1;
  c.spacing = 0;
  EXPECT_TRUE(c.admitted_standard_with(k, plain(), false));
  c.spacing = 1;
  c.overlaps = 0;
  EXPECT_FALSE(c.admitted_standard_with(k, plain(), false));

  Scope careful = full();
  careful.leap_level = 1;
  careful.careful_lines = true;
  // Fewer carefulUnisons pay for an extra carefulSteps, and fewer crossings pay for an extra
  // carefulUnisons. The reverse fails: in the last case carefulSteps falls to 0, but that cannot
  // buy a second unison.
  Faults base;
  base.carefulUnisons = 1;
  base.crossings = 1;
  base.carefulSteps = 1;
  Faults a = base;
  a.carefulSteps = 2;
  a.carefulUnisons = 0;
  EXPECT_TRUE(a.admitted_standard_with(base, careful, false));
  Faults b = base;
  b.carefulUnisons = 2;
  b.crossings = 0;
  EXPECT_TRUE(b.admitted_standard_with(base, careful, false));
  b.crossings = 1;
  b.carefulSteps = 0;
  EXPECT_FALSE(b.admitted_standard_with(base, careful, false));

  // Going from 2 low intervals to 1 buys one dissonant leap but not two, and without that drop
  // even one leap is refused.
  Faults mk;
  mk.lowInterval = 2;
  Faults mud = mk;
  mud.dissonantLeaps = 1;
  mud.lowInterval = 1;
  EXPECT_TRUE(mud.mud_allowed(mk, full()));
  mud.dissonantLeaps = 2;
  EXPECT_FALSE(mud.mud_allowed(mk, full()));
  mud.dissonantLeaps = 1;
  mud.lowInterval = 2;
  EXPECT_FALSE(mud.mud_allowed(mk, full()));
  // The standard rule still refuses this record; admitted() lets it through because mud_trade
  // opens a second way in.
  Scope trade = full();
  trade.mud_trade = true;
  mud.lowInterval = 1;
  EXPECT_FALSE(mud.admitted_standard(mk, trade));
  EXPECT_TRUE(mud.admitted(mk, trade));
}

namespace {

using Counters = std::array<std::uint64_t, fl::kCounters>;

// Index i of the array becomes the counter at place i in Faults, which lets the sweep below change
// counters at random without naming them.
Faults record_of(const Counters& c) { return std::bit_cast<Faults>(c); }

// The scopes the outright refusals differ by: the lean and full line sets,
// the hard lines tolerated or not and the one that bars augmented seconds,
// the deferred outer hidden perfects, the heavy hidden perfects, the careful
// lines, chord members, the tune's lines, the thirds and doubling
// authorities and the mud trade.
std::vector<std::pair<const char*, Scope>> refusal_scopes() {
  std::vector<std::pair<const char*, Scope>> out = {{"lean", plain()}, {"full", full()}};
  // The same s is carried from entry to entry, so "seconds barred" keeps the dim_leaps set for
  // "tolerated". Each emplace_back stores a copy, so later edits leave stored scopes alone, and s
  // = full() starts afresh.
  Scope s = full();
  s.hard_line_mode = 1;
  s.dim_leaps = 1;
  out.emplace_back("tolerated", s);
  s.hard_line_mode = 2;
  s.aug_second_line = s.a2_phase = 1;
  out.emplace_back("seconds barred", s);
  s = full();
  s.hidden_perfects = 1;
  s.tendency_line = true;
  s.rules_level = 2;
  out.emplace_back("deferred hidden", s);
  s.hidden_heavy = true;
  s.hard_line_mode = 1;
  out.emplace_back("heavy hidden tolerated", s);
  s = plain();
  s.leap_level = 1;
  s.careful_lines = true;
  s.chord_members = 1;
  s.clash_consonances = std::vector<std::int64_t>{};
  s.tune_motion_lines = true;
  s.cross_relation = true;
  out.emplace_back("careful, members, tune lines", s);
  s = full();
  s.thirds_authority = 1;
  s.doubling_contract = true;
  s.seventh_doubled = 1;
  s.doubling_clause = 1;
  s.repair_phase = 1;
  out.emplace_back("thirds and doubling", s);
  s = full();
  s.mud_trade = true;
  s.dissonant_leaps = 1;
  out.emplace_back("mud trade", s);
  return out;
}

}  // namespace

// What refuses a lower bound refuses every record above it: records built
// from a current record by a few changed counters, each refused bound raised
// on a few counters, must all be refused by every admittance. The cases name
// the lines whose refusal the bound must find, and those it must leave to the
// whole record.
TEST(Admittance, OutrightRefusalRefusesEveryRecordAbove) {
  const auto scopes = refusal_scopes();
  // Compares text, not pointers, and returns a copy that a case may alter freely. A misspelt name
  // fails the test but still yields plain(), so the remaining cases run.
  const auto scope_named = [&](std::string_view name) {
    for (const auto& [n, s] : scopes)
      if (name == n) return s;
    ADD_FAILURE() << name;
    return plain();
  };
  // One expectation: whether raising this single counter is enough for an outright refusal in the
  // named scope. False means the bound leaves the matter open, not that the record is admitted.
  struct Case {
    const char* scope;
    std::uint64_t Faults::* line;
    bool refuses;
  };
  const std::vector<Case> cases = {
      {"lean", &Faults::parallels, true},
      {"lean", &Faults::lowInterval, true},  // a hard kind
      {"lean", &Faults::spacing, false},     // class 2
      {"lean", &Faults::thirds, false},      // not a lean line
      {"full", &Faults::thirds, false},
      {"thirds and doubling", &Faults::thirds, true},
      {"thirds and doubling", &Faults::leadingToneDoubled, true},
      {"full", &Faults::unclassifiedSixFours, true},
      {"tolerated", &Faults::parallels, false},
      {"tolerated", &Faults::augmentedLeaps, false},
      {"tolerated", &Faults::offSplit, true},
      {"seconds barred", &Faults::augmentedSeconds, true},
      {"tolerated", &Faults::augmentedSeconds, false},  // not a line there
      {"deferred hidden", &Faults::hiddenPerfectsOuterBothLeap, false},
      {"deferred hidden", &Faults::tendencyOuter, false},
      {"heavy hidden tolerated", &Faults::hiddenPerfectsOuterUpperLeap, false},
      {"careful, members, tune lines", &Faults::tuneCrossRelation, true},
      {"careful, members, tune lines", &Faults::tuneForeignDoubled, true},
      {"careful, members, tune lines", &Faults::carefulSteps, false},
      {"mud trade", &Faults::dissonantLeaps, false},
      {"mud trade", &Faults::parallels, true},  // no fewer low intervals
  };
  for (const Case& k : cases) {
    const Scope s = scope_named(k.scope);
    Faults current;
    current.lowInterval = 1;
    // Adds to the counter instead of setting it, so the lowInterval case goes from 3 to 4 and the
    // others from 2 to 3. Nothing falls, low intervals included, so no trade can excuse the rise.
    current.*k.line += 2;
    Faults lower = current;
    lower.*k.line += 1;
    EXPECT_EQ(fl::OutrightRefusal(s).refuses(lower, current), k.refuses) << k.scope;
    EXPECT_FALSE(fl::OutrightRefusal(s).refuses(current, current)) << k.scope;
  }
  // The mud trade may admit a record with fewer low intervals, whatever
  // else is worse; one more augmented second is barred even so.
  {
    Scope s = scope_named("mud trade");
    Faults current;
    current.lowInterval = 2;
    Faults mud = current;
    mud.parallels = 1;
    mud.lowInterval = 1;
    EXPECT_FALSE(fl::OutrightRefusal(s).refuses(mud, current));
    // The scope has changed, so the check below builds a new OutrightRefusal from it.
    s.hard_line_mode = 2;
    s.dim_leaps = 1;
    mud.augmentedSeconds = 1;
    EXPECT_TRUE(fl::OutrightRefusal(s).refuses(mud, current));
  }

  std::mt19937 random(20261228);
  // Gives 0 to n - 1. Passing 0 would wrap n - 1 to the largest value, so n has to be at least 1.
  // The distribution's exact results differ between standard libraries, so the counts at the end
  // are loose minimums.
  const auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
  for (const auto& [name, s] : scopes) {
    const fl::OutrightRefusal refusal(s);
    int refused = 0;
    int admitted_otherwise = 0;
    for (int trial = 0; trial < 4000; ++trial) {
      Counters current{};
      // Values of 0 to 2 make ties and zeros common, which is where the admittance rules turn. One
      // trial in fifty also puts a counter at or just under the maximum.
      for (std::uint64_t& c : current) c = pick(3);
      if (trial % 50 == 0) current[pick(fl::kCounters)] = UINT64_MAX - pick(2);
      Counters lower = current;
      for (std::uint64_t m = 1 + pick(3); m > 0; --m) {
        std::uint64_t& c = lower[pick(fl::kCounters)];
        // A zero counter goes up instead of down and a full one is not raised, so no step wraps. A
        // wrapped counter would turn a rise into a huge fall.
        if (pick(2) == 0 && c > 0) {
          --c;
        } else if (c < UINT64_MAX) {
          ++c;
        }
      }
      const Faults k = record_of(current);
      const Faults low = record_of(lower);
      if (!refusal.refuses(low, k)) {
        // Counts records that were left open and then admitted, which shows that the refusal does
        // not simply turn everything away.
        admitted_otherwise += low.admitted(k, s) ? 1 : 0;
        continue;
      }
      ++refused;
      for (int above = 0; above < 4; ++above) {
        Counters whole = lower;
        // Raises up to three counters by 0 to 2 each, so whole is nowhere below lower. With no
        // raise at all it equals the bound, which has to be refused too. The addition must not
        // wrap at the maximum, or the record would no longer lie above the bound.
        for (std::uint64_t m = pick(4); m > 0; --m) fl::add(whole[pick(fl::kCounters)], pick(3));
        const Faults f = record_of(whole);
        EXPECT_FALSE(f.admitted(k, s)) << name << " trial " << trial;
        EXPECT_FALSE(f.admitted_standard(k, s)) << name << " trial " << trial;
        EXPECT_FALSE(f.admitted_without_clause(k, s)) << name << " trial " << trial;
      }
    }
    // Both sides are reached, so the sweep is no empty check.
    EXPECT_GT(refused, 100) << name;
    EXPECT_GT(admitted_otherwise, 10) << name;
  }
}
