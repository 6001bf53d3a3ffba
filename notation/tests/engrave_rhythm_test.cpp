/*
 * Pins exact answers of the engraver's rhythm and meter functions, mostly through tables of
 * literal inputs and expected results. Two units of time occur: the rhythm functions count beats
 * as doubles, a quarter note being 1.0, and the meter functions count integer ticks, 6720 to a
 * quarter. An optional answer is asserted to hold a value before it is dereferenced. The tests
 * share no state, so they can run in any order; those that lay out symbols in ticks reduce the
 * results to comparable pairs through one helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engrave/meter.hpp"
#include "engrave/rhythm.hpp"

namespace {

using namespace notation_core::engrave;
using rhythm::NoteValue;

TEST(EngraveRhythm, SymbolTableIsOrderedLongestFirst) {
  // Seven note values, whole to 64th, each plain, dotted and double-dotted, make 21 lengths; the
  // whole note gives 4, 6 and 7. The series interleave, so 3.5, a double-dotted half, stands
  // between 4 and 3. Each length is a sum of powers of two, which lets doubles be compared
  // exactly.
  const std::vector<double> expected = {7,     6,      4,        3.5,   3,    2,       1.75,
                                        1.5,   1,      0.875,    0.75,  0.5,  0.4375,  0.375,
                                        0.25,  0.21875, 0.1875,  0.125, 0.109375, 0.09375, 0.0625};
  const auto table = rhythm::all_symbols();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].beats, expected[i]) << i;
  EXPECT_EQ(table[0].value, NoteValue::Whole);
  EXPECT_EQ(table[0].dots, 2);
}

TEST(EngraveRhythm, LookupsAndTriplets) {
  const auto dotted_eighth = rhythm::to_notated(0.75);
  ASSERT_TRUE(dotted_eighth);
  EXPECT_EQ(dotted_eighth->value, NoteValue::Eighth);
  EXPECT_EQ(dotted_eighth->dots, 1);
  EXPECT_FALSE(rhythm::to_notated(1.0 / 3.0));

  // The first argument is the length and the second the triplet step, both in beats. One step of
  // 1/3 is written as an eighth and two steps as a quarter, yet beats keeps the sounding 1/3, not
  // the written 0.5.
  const auto triplet_eighth = rhythm::triplet_value(1.0 / 3.0, 1.0 / 3.0);
  ASSERT_TRUE(triplet_eighth);
  EXPECT_EQ(triplet_eighth->value, NoteValue::Eighth);
  EXPECT_EQ(triplet_eighth->tuplet, rhythm::kTriplet);
  EXPECT_DOUBLE_EQ(triplet_eighth->beats, 1.0 / 3.0);

  const auto triplet_quarter = rhythm::triplet_value(2.0 / 3.0, 1.0 / 3.0);
  ASSERT_TRUE(triplet_quarter);
  EXPECT_EQ(triplet_quarter->value, NoteValue::Quarter);

  // Three steps fill the whole group, so the result is a plain quarter without a tuplet mark.
  const auto whole_group = rhythm::triplet_value(1.0, 1.0 / 3.0);
  ASSERT_TRUE(whole_group);
  EXPECT_EQ(whole_group->value, NoteValue::Quarter);
  EXPECT_FALSE(whole_group->tuplet);
  // Three steps of 0.1 make 0.3 beat, and no plain symbol has that length.
  EXPECT_FALSE(rhythm::triplet_value(0.3, 0.1));
}

TEST(EngraveRhythm, Decompose) {
  struct Case {
    double beats;
    std::size_t max;
    // An empty list is the valid answer for zero beats; nullopt means that the length cannot be
    // written with at most max symbols. So 2.5 beats is 2 + 0.5 with four allowed but nullopt with
    // one.
    std::optional<std::vector<double>> parts;
  };
  const Case cases[] = {
      {2.5, 4, std::vector<double>{2.0, 0.5}},
      {1.0625, 4, std::vector<double>{1.0, 0.0625}},
      {3.5, 4, std::vector<double>{3.5}},
      {0.0, 4, std::vector<double>{}},
      {1.0 / 3.0, 4, std::nullopt},
      {2.5, 1, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), 4, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::size_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    // The limit comes first in the call, though the rows list the beats first. The infinite row
    // pairs with the largest limit, so the symbol count alone cannot be relied on to end the work.
    const auto got = rhythm::decompose(c.max, c.beats);
    ASSERT_EQ(got.has_value(), c.parts.has_value()) << c.beats;
    if (!got) continue;
    std::vector<double> lengths;
    for (const auto& n : *got) lengths.push_back(n.beats);
    EXPECT_EQ(lengths, *c.parts) << c.beats;
  }
}

TEST(EngraveRhythm, SplitAtBarlines) {
  using P = rhythm::BarPiece;
  // Arguments are start, length and bar length. From 3.5, half a beat fits before the barline at 4
  // and half follows; the last two fields mark a piece tied onward and a piece tied from before,
  // in the order from, to.
  EXPECT_EQ(rhythm::split_at_barlines(3.5, 1.0, 4.0), (std::vector<P>{{3.5, 0.5, false, true}, {4.0, 0.5, true, false}}));
  // The start lies 0.0000005 beat before the barline and counts as on it; otherwise a sliver would
  // be cut off in front.
  const auto near = rhythm::split_at_barlines(3.9999995, 1.0, 4.0);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_DOUBLE_EQ(near[0].length, 1.0);
  EXPECT_TRUE(rhythm::split_at_barlines(1.0, 0.0, 4.0).empty());
  EXPECT_EQ(rhythm::split_at_barlines(0.0, 9.0, 4.0).size(), 3u);
  // Lengths that are not numbers and bars that cannot be cut at end the cutting.
  EXPECT_EQ(rhythm::split_at_barlines(1.0, std::numeric_limits<double>::quiet_NaN(), 4.0).size(), 1u);
  EXPECT_EQ(rhythm::split_at_barlines(1.0, 2.0, 0.0).size(), 1u);
  EXPECT_EQ(rhythm::split_at_barlines(1.0, std::numeric_limits<double>::infinity(), 4.0).size(), 1u);
  // At 1e300 adding 4 yields the same double, so stepping from barline to barline would never
  // advance.
  EXPECT_EQ(rhythm::split_at_barlines(1e300, 8.0, 4.0).size(), 1u);
}

TEST(EngraveRhythm, ChooseGrid) {
  struct Case {
    std::vector<std::vector<double>> onsets;
    // The first two are arguments, the last the expected grid. Finest is no strict floor: from 1.0
    // with finest 0.3 the answer is 0.25. One stray onset need not refine the grid either: 1.25
    // misses the 0.5 grid that the second row expects. An infinite start stays infinite, as
    // halving cannot reduce it.
    double start, finest, grid;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{{0, 0.25, 0.5}}, 1.0, 0.0625, 0.25},
      {{{0, 0.5, 1.0, 1.25}}, 1.0, 0.0625, 0.5},
      {{{1.0, 1.04}}, 1.0, 0.0625, 1.0},
      {{{}}, 1.0, 0.0625, 1.0},
      {{{0, 0.1, 0.2}}, 1.0, 0.3, 0.25},
      {{{0, nan, 0.25}, {0}}, 1.0, 0.0625, 0.5},
      {{{0, 0.5}}, 0.25, 0.25, 0.25},
      {{{0, 0.1, 0.2, 0.3}}, std::numeric_limits<double>::infinity(), 0.0625, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) EXPECT_EQ(rhythm::choose_grid(c.onsets, c.start, c.finest), c.grid);
}

TEST(EngraveRhythm, MeterText) {
  using M = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Spaces around the numbers are accepted, but a sign, a fraction or a second slash is not.
  // 4294967296 is one more than 32 bits can hold.
  const std::pair<const char*, M> cases[] = {
      {"4/4", M{{4, 4}}},   {" 12 / 8 ", M{{12, 8}}}, {"6 /8", M{{6, 8}}},    {"4/4 ", M{{4, 4}}},
      {"4", std::nullopt},   {"4/0", std::nullopt},     {"+4/4", std::nullopt}, {"4/4/4", std::nullopt},
      {"3.5/4", std::nullopt}, {"0/4", std::nullopt},   {"4294967296/4", std::nullopt}, {"/4", std::nullopt},
      // Only 1 to 64 beats of a whole note down to a 64th read as a meter.
      {"64/64", M{{64, 64}}}, {"1/1", M{{1, 1}}},      {"65/4", std::nullopt},  {"4/3", std::nullopt},
      {"4/128", std::nullopt}, {"100000000/4", std::nullopt}, {"4294967295/1", std::nullopt},
  };
  for (const auto& [text, parsed] : cases) EXPECT_EQ(rhythm::parse_meter(text), parsed) << text;
  // The result is in quarter beats: 6/8 gives 6 x 4 / 8 = 3. Text that does not read as a meter
  // falls back to 4.
  EXPECT_EQ(rhythm::beats_per_bar("6/8"), 3.0);
  EXPECT_EQ(rhythm::beats_per_bar("2/2"), 4.0);
  EXPECT_EQ(rhythm::beats_per_bar("7/8"), 3.5);
  EXPECT_EQ(rhythm::beats_per_bar("0/4"), 4.0);
  EXPECT_EQ(rhythm::beats_per_bar("5000/4"), 4.0);
}

TEST(EngraveMeter, Grouping) {
  const auto m128 = meter::MeterInfo::of("12/8");
  // Twelve eighths are six quarters, 6 x 6720 = 40320 ticks. A compound beat is a dotted quarter,
  // 10080 ticks.
  EXPECT_EQ(m128.bar_ticks, 40320);
  EXPECT_EQ(m128.beat_ticks, 10080);
  EXPECT_EQ(m128.half_bar, 20160);
  EXPECT_TRUE(m128.compound);
  const auto m22 = meter::MeterInfo::of("2/2");
  EXPECT_EQ(m22.beat_ticks, 13440);
  // 2/2 lasts as long as 4/4 but gets no half bar and is not common time, so bar length alone does
  // not decide either.
  EXPECT_FALSE(m22.half_bar);
  EXPECT_FALSE(m22.common_time);
  EXPECT_TRUE(meter::MeterInfo::of("bad").common_time);
  EXPECT_EQ(meter::MeterInfo::of("bad").half_bar, 13440);
  EXPECT_FALSE(meter::MeterInfo::of("3/8").compound);
  EXPECT_EQ(meter::MeterInfo::of("3/8").beat_ticks, 3360);
  EXPECT_TRUE(meter::MeterInfo::of("3/4").simple_duple_or_triple);
  EXPECT_FALSE(meter::MeterInfo::of("6/8").half_bar);
  // A meter outside the bound is read as one that does not parse.
  EXPECT_TRUE(meter::MeterInfo::of("4/1000000").common_time);
  EXPECT_EQ(meter::MeterInfo::of("1000000/4").bar_ticks, meter::MeterInfo::of("bad").bar_ticks);
}

// Keeps the tick position and the length in beats of each symbol, so that a result can be compared
// with a literal list.
std::vector<std::pair<std::int64_t, double>> layout(const std::vector<rhythm::TimedValue>& values) {
  std::vector<std::pair<std::int64_t, double>> out;
  for (const auto& v : values) out.emplace_back(v.at, v.value.beats);
  return out;
}

TEST(EngraveMeter, SpellNotesAndRests) {
  using L = std::vector<std::pair<std::int64_t, double>>;
  struct Case {
    const char* meter;
    bool rest;
    // Start and end ticks, not start and length: 6720 to 20160 is two beats. As a note in 4/4 it
    // is cut at the half bar, 13440, into two quarters.
    std::int64_t a, b;
    L expected;
  };
  const Case cases[] = {
      {"4/4", false, 0, 20160, {{0, 3.0}}},
      {"4/4", false, 6720, 20160, {{6720, 1.0}, {13440, 1.0}}},
      {"4/4", false, 3360, 10080, {{3360, 0.5}, {6720, 0.5}}},
      {"4/4", false, 0, 23520, {{0, 2.0}, {13440, 1.5}}},
      {"4/4", false, 5, 5, {}},
      {"4/4", true, 0, 26880, {{0, 2.0}, {13440, 2.0}}},
      {"4/4", true, 3360, 6720, {{3360, 0.5}}},
      {"4/4", true, 6720, 26880, {{6720, 1.0}, {13440, 2.0}}},
      {"3/4", true, 0, 20160, {{0, 1.0}, {6720, 1.0}, {13440, 1.0}}},
      {"6/8", true, 0, 20160, {{0, 1.5}, {10080, 1.5}}},
      {"6/8", true, 0, 6720, {{0, 1.0}}},
  };
  for (const auto& c : cases) {
    const auto m = meter::MeterInfo::of(c.meter);
    const auto got = c.rest ? meter::spell_rest(c.a, c.b, m) : meter::spell_note(c.a, c.b, m);
    EXPECT_EQ(layout(got), c.expected) << c.meter << " " << c.a << "-" << c.b << (c.rest ? " rest" : " note");
  }
}

TEST(EngraveMeter, SymbolsAndGreedy) {
  const auto dotted_whole = meter::symbol(40320);
  ASSERT_TRUE(dotted_whole);
  EXPECT_EQ(dotted_whole->value, NoteValue::Whole);
  EXPECT_EQ(dotted_whole->dots, 1);
  EXPECT_FALSE(meter::symbol(47040));  // a double-dotted whole is never a tick symbol
  EXPECT_FALSE(meter::symbol(2240));
  // 16800 ticks are 2.5 beats: the half takes 13440 and the eighth starts there. A third of a
  // beat, 2240 ticks, yields nothing at all.
  EXPECT_EQ(layout(meter::greedy(0, 16800)), (std::vector<std::pair<std::int64_t, double>>{{0, 2.0}, {13440, 0.5}}));
  EXPECT_TRUE(meter::greedy(0, 2240).empty());
}

}  // namespace
