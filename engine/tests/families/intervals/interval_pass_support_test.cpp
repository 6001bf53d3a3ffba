/*
 * Checks the chord lookup and the class table against expected answers. The lookup takes a list of
 * chord states and a time. It runs either as a walk over the list or from an index, which an open
 * scope over that same list provides without being passed to the call. The request tests also read
 * a work counter that lives outside the lists: they compare its value before and after a lookup,
 * then spend the whole budget and expect no answer. The order of opening scopes, reading the
 * counter and looking up therefore decides what each test proves.
 */
#include "families/intervals/interval_pass_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "request/work_count.hpp"

namespace ips = harmony_core::engine::interval_pass_support;
namespace wc = harmony_core::engine::work_count;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;

namespace {

// NaN compares false with every number, so a start of NaN is at or before no time.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaving out the voicing gives a state that only its symbol can explain; a position of nullopt
// gives a state without a time.
MetaChordState state(std::optional<double> position, std::string symbol,
                     std::optional<std::vector<double>> voicing = std::nullopt) {
  return MetaChordState{position, std::move(symbol), std::move(voicing)};
}

}  // namespace

TEST(LatestChord, TakesTheReadableStateWithTheLatestStartByTheTime) {
  struct Case {
    const char* what;
    std::vector<MetaChordState> states;
    double t;
    bool use_voicing;
    // nullopt means that no chord is found; otherwise the classes must match in order too, so IV
    // is 5, 9, 0 and not 0, 5, 9.
    std::optional<std::vector<double>> expected;
  };
  // Two rows need arithmetic. A start of 2.005 counts at time 2 because it is only 0.005 ahead,
  // inside the 0.01 allowance. The voicing 62, 65, 69, 74 reduces modulo 12 to 2, 5, 9, 2, and the
  // repeated 2 is dropped.
  const Case cases[] = {
      {"in order", {state(0, "I"), state(2, "IV"), state(4, "V")}, 3, false, std::vector<double>{5, 9, 0}},
      {"out of order", {state(4, "V"), state(2, "IV"), state(0, "I")}, 3, false, std::vector<double>{5, 9, 0}},
      {"a later start listed first", {state(2, "IV"), state(0, "I")}, 5, false, std::vector<double>{5, 9, 0}},
      {"of equal starts the later", {state(2, "IV"), state(2, "V"), state(0, "I")}, 2, false,
       std::vector<double>{7, 11, 2}},
      {"0.01 beats early counts", {state(0, "I"), state(2.005, "V")}, 2, false, std::vector<double>{7, 11, 2}},
      {"an unreadable latest is passed over", {state(0, "I"), state(2, "IV"), state(3, "??")}, 3, false,
       std::vector<double>{5, 9, 0}},
      {"its voicing with use_voicing", {state(0, "I"), state(3, "??", std::vector<double>{62, 65, 69, 74})}, 3,
       true, std::vector<double>{2, 5, 9}},
      {"a state without a time starts at 0", {state(std::nullopt, "IV"), state(1, "V")}, 0.5, false,
       std::vector<double>{5, 9, 0}},
      {"a NaN start is never begun", {state(0, "I"), state(kNaN, "V")}, 3, false, std::vector<double>{0, 4, 7}},
      {"nothing begun yet", {state(2, "IV"), state(4, "V")}, 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // This lookup must run before the scope below is opened, or both halves of the loop would test
    // the index and none the walk.
    const auto got = ips::latest_chord(c.states, 0, c.t, c.use_voicing);
    // A fatal assertion, since the comparison below dereferences the expected value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->pcs, *c.expected) << c.what;
    }
    // A scope over the very states answers the same from its index.
    const ips::ChordTimesScope scope(c.states);
    const auto indexed = ips::latest_chord(c.states, 0, c.t, c.use_voicing);
    ASSERT_EQ(indexed.has_value(), c.expected.has_value()) << c.what << " (indexed)";
    if (indexed) {
      EXPECT_EQ(indexed->pcs, *c.expected) << c.what << " (indexed)";
    }
  }
}

// Inside a scope over its states a lookup counts nothing; a lookup of other
// states (even equal ones) walks and counts them; a spent request takes none
// either way; the scope ends with its block.
TEST(LatestChord, AScopeOverTheStatesLooksThemUpWithoutCounting) {
  const std::vector<MetaChordState> states = {state(0, "I"), state(0, "ii"), state(2, "IV"), state(4, "V")};
  // Equal contents in another vector: the scope goes by which list it was opened over, not by what
  // the list holds.
  const std::vector<MetaChordState> copy = states;
  {
    const wc::RequestScope request;
    {
      const ips::ChordTimesScope scope(states);
      // Read after the scope is opened, so that the difference covers the lookups alone.
      const std::uint64_t before = wc::request_work();
      ASSERT_TRUE(ips::latest_chord(states, 0, 3, true).has_value());
      EXPECT_EQ(ips::latest_chord(states, 0, 3, true)->pcs, (std::vector<double>{5, 9, 0}));
      EXPECT_EQ(wc::request_work(), before);
      ASSERT_TRUE(ips::latest_chord(copy, 0, 3, true).has_value());
      // The copy has four states, so this one lookup adds 4 although a scope over its equal is
      // still open.
      EXPECT_EQ(wc::request_work(), before + copy.size());
    }
    // Read afresh because the lookup of the copy has moved the counter; the inner scope has
    // closed, so the next lookup walks the list again.
    const std::uint64_t after = wc::request_work();
    ASSERT_TRUE(ips::latest_chord(states, 0, 3, true).has_value());
    EXPECT_EQ(wc::request_work(), after + states.size());
    // Opened again so that the refusal below is shown for the indexed path, which counts nothing
    // itself.
    const ips::ChordTimesScope scope(states);
    // Advancing by the full budget spends the request however little it had used before.
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_FALSE(ips::latest_chord(states, 0, 3, true).has_value());
  }
  // Clears the count once the request has closed, so the spent budget is not left behind for later
  // tests.
  wc::reset();
}

// A scope opened counting the states answers from its index yet counts each
// lookup as a walk over them does, and a spent request takes none.
TEST(LatestChord, ACountingScopeCountsEveryLookupAsAWalkDoes) {
  const std::vector<MetaChordState> states = {state(0, "I"), state(2, "IV"), state(3, "??"), state(4, "V")};
  {
    const wc::RequestScope request;
    const ips::ChordTimesScope scope(states, ips::ChordTimesScope::Counting::every_state);
    // The times cover one before the first start, one exactly on a start, one between starts, one
    // on the unreadable state and one past the last. Each costs 4, even -1, which finds nothing.
    const std::pair<double, std::optional<std::vector<double>>> cases[] = {
        {-1, std::nullopt},
        {0, std::vector<double>{0, 4, 7}},
        {2.5, std::vector<double>{5, 9, 0}},
        {3, std::vector<double>{5, 9, 0}},  // the unreadable state at 3 is passed over
        {9, std::vector<double>{7, 11, 2}},
    };
    for (const auto& [t, expected] : cases) {
      // Taken anew on each turn because the count accumulates: five lookups over four states add
      // 20 in all.
      const std::uint64_t before = wc::request_work();
      const auto got = ips::latest_chord(states, 0, t, false);
      EXPECT_EQ(wc::request_work(), before + states.size()) << t;
      ASSERT_EQ(got.has_value(), expected.has_value()) << t;
      if (got) {
        EXPECT_EQ(got->pcs, *expected) << t;
      }
    }
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_FALSE(ips::latest_chord(states, 0, 3, true).has_value());
  }
  wc::reset();
}

// No index scope is open here, so this is the plain walk: three states add 3 to the count.
TEST(LatestChord, EachLookupCountsItsStatesAndASpentRequestTakesNone) {
  const std::vector<MetaChordState> states = {state(0, "I"), state(2, "IV"), state(4, "V")};
  {
    const wc::RequestScope scope;
    const std::uint64_t before = wc::request_work();
    ASSERT_TRUE(ips::latest_chord(states, 0, 3, true).has_value());
    EXPECT_EQ(wc::request_work(), before + states.size());
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_FALSE(ips::latest_chord(states, 0, 3, true).has_value());
  }
  // Outside a request the lookup answers whatever the last request spent.
  EXPECT_TRUE(ips::latest_chord(states, 0, 3, true).has_value());
  wc::reset();
}

// The class table answers as a scan of its list does, for whole classes,
// classes with a fraction, values outside 0..11 and NaN alike.
TEST(ClassTable, AnswersAsTheListDoes) {
  // The last two lists hold the awkward values: -0.0 equals 0 and must be found by either query,
  // while NaN equals nothing, so even the list holding NaN does not contain it.
  const std::vector<std::vector<double>> lists = {
      {}, {0, 4, 7}, {11, 2, 5, 8}, {0.5, 7, 3.25}, {-0.0, 12, -1, 6}, {std::nan("")}};
  const double queries[] = {0, -0.0, 1, 4, 7, 11, 12, -1, 0.5, 3.25, 6, 11.5, std::nan("")};
  for (const auto& list : lists) {
    // One table serves all the queries of its list, so a query that disturbed it would show in the
    // later ones.
    const ips::ClassTable table(list);
    for (const double q : queries)
      EXPECT_EQ(table.has(q), std::find(list.begin(), list.end(), q) != list.end())
          << "list of " << list.size() << ", class " << q;
  }
}
