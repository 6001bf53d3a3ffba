#include "stage/crossing_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace cg = vls::crossing_guard;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;

namespace {

cg::GuardView view_of(const std::vector<vm::TuneNote>& t, const std::vector<vm::Part>& parts,
                      const std::vector<vm::Part>& input, std::optional<bool> side = std::nullopt) {
  cg::GuardView v;
  v.tune = t;
  v.parts = parts;
  v.input = input;
  v.chords.assign(t.size(), {{0, 4, 7}, 0});
  v.side = side;
  return v;
}

}  // namespace

TEST(StageCrossingGuard, SideAndPresets) {
  struct Case {
    std::optional<std::string_view> placement;
    bool crossing;
    std::optional<bool> side;
  };
  for (const Case& k : {Case{"above", false, true}, Case{"below", false, false}, Case{"both", false, std::nullopt},
                        Case{"above", true, std::nullopt}, Case{std::nullopt, false, std::nullopt},
                        Case{"ABOVE", false, std::nullopt}}) {
    EXPECT_EQ(cg::side(k.placement, k.crossing), k.side) << k.placement.value_or("none");
  }
  EXPECT_TRUE(cg::applies("basic-triads"));
  EXPECT_TRUE(cg::applies("four-part-satb"));
  EXPECT_FALSE(cg::applies("counterpoint"));
}

TEST(StageCrossingGuard, SpansOfReversedPairs) {
  const auto t = tune({72, 72, 72, 72, 72});
  const std::vector<vm::Part> meeting = {part({64, 60, 64, 64, 64}), part({60, 60, 62, 60, 60})};
  const std::vector<vm::Part> none;
  const cg::GuardView unison = view_of(t, meeting, none);
  const std::vector<double> g = cg::grid(unison);
  EXPECT_EQ(g, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(cg::spans(unison.parts, g).empty());  // a unison is no reversal
  // Reversed at 1, a unison at 2 inside it, back at 3; reversed again at 4
  // until the end.
  const std::vector<vm::Part> crossing = {part({64, 60, 61, 64, 58}), part({60, 62, 61, 60, 60})};
  EXPECT_EQ(cg::spans(crossing, g), (std::vector<cg::CrossingSpan>{{0, 1, 1, 3}, {0, 1, 4, 5}}));
  EXPECT_TRUE(cg::spans(std::vector<vm::Part>{part({60})}, g).empty());
}

TEST(StageCrossingGuard, JudgedAndInheritedCrossings) {
  const auto t = tune({60, 60, 60});
  // Both parts above the tune at the start; the candidate drops part 0
  // under the tune and under part 1 at onset 1.
  const std::vector<vm::Part> input = {part({72, 72, 72}), part({67, 67, 67})};
  const std::vector<vm::Part> parts = {part({72, 55, 72}), part({67, 67, 67})};
  const cg::Reading plain = cg::read(view_of(t, parts, input));
  EXPECT_EQ(plain.spans_found, 1u);
  const cg::Reading above = cg::read(view_of(t, parts, input, true));
  ASSERT_EQ(above.crossings.size(), 1u);
  EXPECT_EQ(above.crossings[0].span, (cg::CrossingSpan{0, 1, 1, 2}));
  EXPECT_TRUE(above.crossings[0].flags.wrong_side);
  EXPECT_EQ(above.onsets, (std::set<std::size_t>{0, 1, 2}));
  // The input itself below the tune: not the candidate's doing.
  const std::vector<vm::Part> low = {part({55, 55, 55}), part({67, 67, 67})};
  EXPECT_FALSE(cg::judge(view_of(t, parts, low, true), cg::grid(view_of(t, parts, low, true)),
                         above.crossings[0].span)
                   .wrong_side);
  // Against a reference holding the same crossing with the same flags it
  // is inherited; a reference lacking a flag makes it new.
  cg::InputReading reference;
  reference.grid = {0, 1, 2};
  reference.crossings = above.crossings;
  const cg::Reading again = cg::read_against(view_of(t, parts, input, true), &reference);
  EXPECT_TRUE(again.crossings.empty());
  EXPECT_EQ(again.inherited, 1u);
  reference.crossings[0].flags.wrong_side = false;
  reference.crossings[0].flags.six_four = true;
  EXPECT_EQ(cg::read_against(view_of(t, parts, input, true), &reference).crossings.size(), 1u);
  // Perfect motion in either direction.
  EXPECT_TRUE(cg::any_perfect({60, 67}, {62, 69}));
  EXPECT_TRUE(cg::any_perfect({60, 67}, {62, 55}));  // contrary motion counts too
  EXPECT_FALSE(cg::any_perfect({60, 67}, {60, 67}));
  EXPECT_EQ(cg::by_sound({60, std::nullopt, 72}), (cg::Vertical{72, 60}));
}

TEST(StageCrossingGuard, Slots) {
  EXPECT_FALSE(cg::forbidden());
  cg::set_forbidden(std::set<std::size_t>{2, 4});
  EXPECT_EQ(cg::forbidden(), (std::set<std::size_t>{2, 4}));
  cg::set_forbidden(std::nullopt);
  EXPECT_FALSE(cg::forbidden());
  cg::GuardReport report;
  report.outcome = "clean";
  report.attempts = {{2, 0}};
  cg::set_report(report);
  EXPECT_EQ(cg::last_report(), report);
  EXPECT_EQ(cg::last_report(), report);  // the slot keeps its value
  cg::set_report(std::nullopt);
  cg::set_proper_order(true);
  EXPECT_TRUE(cg::proper_order());
  cg::set_proper_order(false);
}

TEST(StageCrossingGuard, FlagsOfEachAggravation) {
  // Every case crosses parts 0 and 1 at onset 1 only, under a C major tune
  // note at 72 (parts below it).
  struct Case {
    const char* name;
    std::vector<vm::Part> parts;
    cg::CrossingFlags flags;
  };
  const std::vector<Case> cases = {
      // No aggravation: tolerated, counted as a span only.
      {"plain", {part({64, 60, 64}), part({60, 62, 60})}, {}},
      // The lowest sounding pitch in the span is the chord's fifth.
      {"six-four", {part({64, 55, 64}), part({60, 62, 60})}, {.six_four = true}},
      // Fifths by contrary motion into the crossing; the crossing pair's own
      // overlap on the way in is not counted.
      {"perfect", {part({67, 57, 67}), part({60, 64, 60})}, {.perfect = true}},
      // Parts 1 and 2, neighbours in pitch, overlap on the way in and out.
      {"overlap", {part({67, 62, 67}), part({64, 66, 64}), part({55, 65, 55})}, {.overlap = true}},
  };
  const auto t = tune({72, 72, 72});
  const std::vector<vm::Part> none;
  for (const Case& k : cases) {
    const cg::GuardView v = view_of(t, k.parts, none, false);
    const std::vector<double> g = cg::grid(v);
    const cg::CrossingSpan span{0, 1, 1, 2};
    ASSERT_EQ(cg::spans(v.parts, g).front(), span) << k.name;
    EXPECT_EQ(cg::judge(v, g, span), k.flags) << k.name;
    const cg::Reading r = cg::read(v);
    EXPECT_EQ(r.crossings.empty(), !k.flags.any()) << k.name;
    EXPECT_EQ(r.onsets.empty(), !k.flags.any()) << k.name;
    EXPECT_EQ(r.spans_found, cg::spans(v.parts, g).size()) << k.name;
    EXPECT_EQ(r.inherited, 0u) << k.name;
  }
  // A chord without a fifth above its root, or without a root, never
  // makes a six-four.
  cg::GuardView v = view_of(t, cases[1].parts, none, false);
  v.chords.assign(3, {{0, 4}, 0});
  EXPECT_FALSE(cg::judge(v, cg::grid(v), {0, 1, 1, 2}).six_four);
  v.chords.assign(3, {{0, 4, 7}, std::nullopt});
  EXPECT_FALSE(cg::judge(v, cg::grid(v), {0, 1, 1, 2}).six_four);
}

TEST(StageCrossingGuard, ReadingsAgainstTheInput) {
  const auto t = tune({72, 72, 72, 72, 72});
  const std::vector<vm::Part> none;
  // Reversed from onset 3 to the end, by fifths: the window runs from the
  // onset before it to the end of the tune.
  const std::vector<vm::Part> late = {part({67, 67, 67, 57, 57}), part({60, 60, 60, 64, 64})};
  const cg::Reading open = cg::read(view_of(t, late, none));
  ASSERT_EQ(open.crossings.size(), 1u);
  EXPECT_EQ(open.crossings[0].span, (cg::CrossingSpan{0, 1, 3, 5}));
  EXPECT_EQ(open.onsets, (std::set<std::size_t>{2, 3, 4}));
  EXPECT_EQ(cg::onsets_of(t, cg::grid(view_of(t, late, none)), open.crossings[0].span),
            (std::vector<std::size_t>{2, 3, 4}));
  // Found again with fewer flags over a shorter stretch than the input's
  // crossing: inherited.
  const std::vector<vm::Part> overlap = {part({67, 67, 62, 67, 67}), part({64, 64, 66, 64, 64}),
                                         part({55, 55, 65, 55, 55})};
  const cg::Reading found = cg::read(view_of(t, overlap, none));
  ASSERT_EQ(found.crossings.size(), 2u);  // (0, 1) and (0, 2), both by the overlap
  cg::InputReading reference;
  reference.grid = {0, 1, 2, 3, 4};
  for (cg::Crossing c : found.crossings) {
    c.span.from = 1;
    c.span.to = 4;
    c.flags.perfect = true;
    reference.crossings.push_back(c);
  }
  const cg::Reading again = cg::read_against(view_of(t, overlap, none), &reference);
  EXPECT_TRUE(again.crossings.empty());
  EXPECT_TRUE(again.onsets.empty());
  EXPECT_EQ(again.inherited, 2u);
  EXPECT_EQ(again.spans_found, 2u);
  // A reference that starts later does not cover the span: new again.
  for (cg::Crossing& c : reference.crossings) c.span.from = 3;
  EXPECT_EQ(cg::read_against(view_of(t, overlap, none), &reference).crossings.size(), 2u);
  // In the input reading the parts are the input, so nothing is on the
  // wrong side there; the same parts as a stage result are.
  const auto low = tune({60, 60, 60});
  const std::vector<vm::Part> under = {part({72, 57, 72}), part({67, 67, 67})};
  const cg::InputReading input = cg::InputReading::of(view_of(low, under, under, true));
  EXPECT_EQ(input.grid, (std::vector<double>{0, 1, 2}));
  ASSERT_EQ(input.crossings.size(), 0u);
  const std::vector<vm::Part> clean = {part({72, 72, 72}), part({67, 67, 67})};
  EXPECT_TRUE(cg::read(view_of(low, under, clean, true)).crossings[0].flags.wrong_side);
  // Without a side (placement "both", or the tune may be crossed) it is not.
  EXPECT_TRUE(cg::read(view_of(low, under, clean, cg::side("both", false))).crossings.empty());
  EXPECT_TRUE(cg::read(view_of(low, under, clean, cg::side("above", true))).crossings.empty());
}

// A reading finds the tune's notes by binary search where the tune is in time
// order, with the answers of the scans that judge alone makes: of two tune
// notes starting together the later one gives the chord and the earlier one
// the sounding pitch. Each case is clean that way and flagged the other way.
TEST(StageCrossingGuard, ReadingsFindTheTuneAsTheScansDo) {
  struct Case {
    const char* name;
    std::vector<vm::TuneNote> tune;
    std::vector<std::pair<std::vector<vm::PitchClass>, std::optional<vm::PitchClass>>> chords;
    std::vector<vm::Part> parts;
    std::optional<bool> side;
  };
  const std::vector<Case> cases = {
      // G in the bass at beat 1: a six-four under the second note's chord, not
      // under the third's, which has no fifth.
      {"chord of the later note",
       {{72, 0, 1}, {72, 1, 1}, {60, 1, 1}},
       {{{0, 4, 7}, 0}, {{0, 4, 7}, 0}, {{0, 4}, 0}},
       {part({64, 55, 64}), part({60, 62, 60})},
       false},
      // The parts lie above 60 at beat 1, not above 72.
      {"pitch of the earlier note",
       {{72, 0, 1}, {60, 1, 1}, {72, 1, 1}},
       {{{0, 4, 7}, 0}, {{0, 4, 7}, 0}, {{0, 4, 7}, 0}},
       {part({76, 70, 76}), part({74, 75, 74})},
       true},
  };
  const std::vector<vm::Part> none;
  for (const Case& k : cases) {
    cg::GuardView v;
    v.tune = k.tune;
    v.parts = k.parts;
    v.input = none;
    v.chords = k.chords;
    v.side = k.side;
    const std::vector<double> g = cg::grid(v);
    const std::vector<cg::CrossingSpan> found = cg::spans(v.parts, g);
    ASSERT_EQ(found.size(), 1u) << k.name;
    EXPECT_FALSE(cg::judge(v, g, found[0]).any()) << k.name;
    const cg::Reading r = cg::read(v);
    EXPECT_EQ(r.spans_found, 1u) << k.name;
    EXPECT_TRUE(r.crossings.empty()) << k.name;
  }
}

// A reading names the onsets around each new crossing through an index of
// the tune's starts: the same onsets as a walk over the whole tune finds for
// each crossing, also for a tune listed out of order.
TEST(StageCrossingGuard, ReadingOnsetsAreThoseOfEachCrossing) {
  auto t = tune({72, 72, 72, 72, 72, 72, 72});
  const std::vector<vm::Part> none;
  // Reversed at onset 1 and from onset 5 to the end.
  const std::vector<vm::Part> twice = {part({67, 57, 67, 67, 67, 57, 57}), part({60, 64, 60, 60, 60, 64, 64})};
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(t.begin(), t.end());
    const cg::GuardView view = view_of(t, twice, none);
    const cg::Reading r = cg::read(view);
    ASSERT_EQ(r.crossings.size(), 2u) << reversed;
    std::set<std::size_t> walked;
    for (const cg::Crossing& c : r.crossings) {
      for (const std::size_t i : cg::onsets_of(t, cg::grid(view), c.span)) walked.insert(i);
    }
    EXPECT_EQ(r.onsets, walked) << reversed;
    EXPECT_EQ(r.onsets.size(), 6u) << reversed;  // 0 to 2 around the first, 4 to 6 around the second
  }
}
