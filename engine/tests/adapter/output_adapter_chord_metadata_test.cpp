/*
 * Checks how a chord is picked from a progression and what is then read from it: pitch classes,
 * root, third, fifth and quality. The lookup cases come first, since the later extractions build
 * on the chord in force at a time. Two faster forms, the ordered lookup and the known-chord table,
 * are held to the same answers as the plain functions, down to the same element of the caller's
 * list. The rest fixes when the symbol, the voicing or the tonic decides, then the per-beat table
 * and the JSON forms.
 */
#include "adapter/output_adapter_chord_metadata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using cm::MetaChordState;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MetaChordState at(std::optional<double> position, std::string chord,
                  std::optional<std::vector<double>> voicing = std::nullopt) {
  return MetaChordState{position, std::move(chord), std::move(voicing)};
}

// Gives the symbol and its index in the list, so that two states with the same symbol stay apart.
// The index comes from pointer subtraction, which holds only because the lookup returns a pointer
// into the list it was given.
std::string found(const std::vector<MetaChordState>& states, std::size_t index, double time) {
  const MetaChordState* s = cm::resolve_chord_state_at_time_or_index(states, index, time);
  if (s == nullptr) return "none";
  return s->chord + "@" + std::to_string(s - states.data());
}

TEST(OutputAdapterChordLookup, ChordInForceByTimeOrIndex) {
  const std::vector<MetaChordState> ordered = {at(0, "I"), at(2, "IV"), at(4, "V")};
  const std::vector<MetaChordState> shuffled = {at(4, "V"), at(0, "I"), at(2, "IV")};
  const std::vector<MetaChordState> same_time = {at(0, "I"), at(0, "vi"), at(3, "V")};
  // With no finite position in the list the time is ignored and the index picks the chord; an
  // index past the end, such as 10, gives the last one.
  const std::vector<MetaChordState> untimed = {at(std::nullopt, "I"), at(kNaN, "IV"), at(std::nullopt, "V")};
  // A single untimed chord counts as being there from the start: it answers at time 1, before the
  // first timed chord at 2.
  const std::vector<MetaChordState> one_untimed = {at(2, "IV"), at(std::nullopt, "I"), at(4, "V")};
  struct Case {
    const std::vector<MetaChordState>* states;
    std::size_t index;
    double time;
    const char* expected;
  };
  // A chord counts as begun 0.01 early: at 1.98 the one on 2 is still ahead, at 1.99 it is in
  // force. Before the first chord, and at a NaN time, the first one answers. Of two chords at the
  // same position the later in the list wins.
  const Case cases[] = {
      {&ordered, 0, 1.98, "I@0"},  {&ordered, 0, 1.99, "IV@1"}, {&ordered, 0, 3.5, "IV@1"},
      {&ordered, 0, 10, "V@2"},    {&ordered, 0, -1, "I@0"},    {&ordered, 5, kNaN, "I@0"},
      {&shuffled, 0, 1, "I@1"},    {&shuffled, 0, 3, "IV@2"},   {&shuffled, 0, 4, "V@0"},
      {&same_time, 0, 0, "vi@1"},  {&same_time, 0, 2, "vi@1"},  {&untimed, 1, 100, "IV@1"},
      {&untimed, 10, 0, "V@2"},    {&one_untimed, 0, 1, "I@1"}, {&one_untimed, 0, 2, "IV@0"},
      {&one_untimed, 0, 5, "V@2"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(*c.states, c.index, c.time), c.expected) << c.time;
  EXPECT_EQ(found({}, 0, 0), "none");
}

// The lookup against the plain reading of the rule: order the chords by
// position (stable, untimed first), walk while the next one is timed and has
// begun. Lists with equal positions (-0 and +0 among them), several untimed
// chords, infinite and NaN positions, at times on, between and around the
// positions. The ordered lookup built once per list gives the same chord.
TEST(OutputAdapterChordLookup, LookupMatchesTheOrderedWalk) {
  const auto walk = [](const std::vector<MetaChordState>& states, double time) {
    std::vector<std::size_t> order(states.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // An infinite position, like NaN, counts as untimed, so both sort to the front with the
    // missing ones.
    const auto key = [&](std::size_t i) {
      const auto& p = states[i].position;
      return p && std::isfinite(*p) ? *p : -std::numeric_limits<double>::infinity();
    };
    // Stability matters for equal keys: it keeps list order, so the walk ends on the last of them.
    // Minus zero and plus zero compare equal here.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::size_t at = 0;
    // The walk also stops at a second untimed chord. For positions none, NaN, 1 at time 2 the
    // answer is thus index 0, and the chord on 1 is never reached.
    while (at + 1 < order.size() && key(order[at + 1]) > -std::numeric_limits<double>::infinity() &&
           key(order[at + 1]) <= time + 0.01)
      ++at;
    return order[at];
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::optional<double>> kinds = {std::nullopt, kNaN, inf, 0, -0.0, 1, 1, 2};
  const double times[] = {-1, 0, 0.5, 0.99, 1, 1.5, 2, 3, kNaN, inf, -inf};
  std::size_t lists = 0;
  // Every list of one to four positions drawn from `kinds`.
  for (std::size_t len = 1; len <= 4; ++len) {
    std::size_t combos = 1;
    for (std::size_t k = 0; k < len; ++k) combos *= kinds.size();
    for (std::size_t code = 0; code < combos; ++code) {
      std::vector<MetaChordState> states;
      bool any_timed = false;
      // The digits of code in base 8, lowest first, choose the positions. Code 11 with length 2
      // gives digits 3 and 1, so the list is 0, NaN.
      for (std::size_t k = 0, c = code; k < len; ++k, c /= kinds.size()) {
        states.push_back(at(kinds[c % kinds.size()], "c" + std::to_string(k)));
        any_timed = any_timed || (states.back().position && std::isfinite(*states.back().position));
      }
      const cm::ChordStateLookup lookup(states);
      // The walk knows nothing of the index, so lists with no timed chord are only compared
      // between the two lookups, with indexes inside and past the end.
      if (!any_timed) {
        for (const std::size_t index : {std::size_t{0}, std::size_t{2}, std::size_t{9}})
          EXPECT_EQ(lookup.at(index, 0), cm::resolve_chord_state_at_time_or_index(states, index, 0)) << code;
        continue;
      }
      ++lists;
      for (const double t : times) {
        const MetaChordState* s = cm::resolve_chord_state_at_time_or_index(states, 0, t);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(s - states.data()), walk(states, t)) << code << " at " << t;
        // Pointer equality: the lookup must answer with the element of this very list, not with an
        // equal copy.
        EXPECT_EQ(lookup.at(0, t), s) << code << " at " << t;
      }
    }
  }
  // Guards against a loop that checks nothing. Of the 4680 lists, 120 hold only untimed positions,
  // which leaves 4560.
  EXPECT_GT(lists, 2000u);
  EXPECT_EQ(cm::ChordStateLookup({}).at(0, 0), nullptr);
}

// The latest chord with a known symbol, by walk and by the table a pass
// builds once: ascending lists with equal starts (-0 and +0), unknown
// symbols and infinite starts; lists out of order or with a NaN start (the
// table walks them); times around the starts, NaN and infinite.
TEST(OutputAdapterChordLookup, LatestKnownChordTableAnswersAsTheWalk) {
  using Record = harmony_core::engine::output_adapter_pass_values::ChordStateRecord;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<Record>> lists = {
      {{-0.0, "I"}, {0.0, "vi"}, {1, "Xyz"}, {1, "IV"}, {2, "V"}, {2, "Xyz"}, {inf, "ii"}},
      {{-inf, "V"}, {0, "Xyz"}},
      {{2, "V"}, {0, "I"}, {1, "IV"}, {1, "Xyz"}},
      {{0, "I"}, {kNaN, "IV"}, {1, "V"}},
      {{1, "Xyz"}},
      {},
  };
  const double times[] = {-2, -0.01, 0, 0.5, 0.99, 1, 1.5, 2, 9, kNaN, inf, -inf};
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const cm::KnownChordTable table(lists[k]);
    for (const double t : times) EXPECT_EQ(table.at(t), cm::latest_known_chord(lists[k], t)) << k << " at " << t;
  }
  // At 1.5 the last chord begun is IV on 1; the unknown symbol before it at the same start is
  // passed over.
  EXPECT_EQ(cm::latest_known_chord(lists[0], 1.5), &lists[0][3]);
  // The starts -0 and +0 are equal, so the later entry, vi, wins.
  EXPECT_EQ(cm::latest_known_chord(lists[0], 0), &lists[0][1]);
}

TEST(OutputAdapterChordLookup, ChordFacts) {
  using Info = cm::ChordInfoAtTimeOrIndex;
  struct Case {
    MetaChordState state;
    double tonic;
    Info expected;
  };
  // Info holds the pitch classes, root, third, fifth and quality. On tonic 2, ii gives 2 + 2 = 4,
  // then 7 and 11; V7 gives 9, 13 mod 12 = 1 and 4, without its seventh. A voicing is read in its
  // own order, so 62, 60, 67, 71 has root 2 although 60 is lower. Tonics are wrapped into 0 to 12
  // with their fraction kept: 13.5 becomes 1.5.
  const Case cases[] = {
      {at(0, "ii"), 2, Info{{4, 7, 11}, 4, 7, 11, "minor"}},
      {at(0, "vii°"), 2, Info{{1, 4, 7}, 1, 4, 7, "diminished"}},
      {at(0, "V7"), 2, Info{{9, 1, 4}, 9, 1, 4, "major"}},
      // A known symbol wins over the voicing.
      {at(0, "I", std::vector<double>{61, 65, 68}), 2, Info{{2, 6, 9}, 2, 6, 9, "major"}},
      // Outside the vocabulary the voicing decides, and the quality stays absent.
      {at(0, "Xq", std::vector<double>{62, 60, 67, 71}), 2, Info{{2, 0, 7, 11}, 2, 0, 7, std::nullopt}},
      {at(0, "Xq", std::vector<double>{60}), 2, Info{{0}, 0, std::nullopt, std::nullopt, std::nullopt}},
      {at(0, "Xq"), 2, Info{{2, 6, 9}, 2, 6, 9, std::nullopt}},
      {at(0, "Xq", std::vector<double>{}), 2, Info{{2, 6, 9}, 2, 6, 9, std::nullopt}},
      {at(0, "I"), -1, Info{{11, 3, 6}, 11, 3, 6, "major"}},
      {at(0, "I"), 13.5, Info{{1.5, 5.5, 8.5}, 1.5, 5.5, 8.5, "major"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cm::resolve_chord_info_at_time_or_index({c.state}, 0, 0, c.tonic), c.expected) << c.state.chord;
  // Without any state there is no fallback to the tonic triad, unlike an unknown symbol without a
  // voicing.
  EXPECT_EQ(cm::resolve_chord_info_at_time_or_index({}, 0, 0, 2), Info{});
}

TEST(OutputAdapterChordLookup, PitchClassesOfAState) {
  // Here the voicing wins even over a known symbol, the reverse of the chord facts. Order is kept
  // and repeats are dropped: 72 falls on the 0 already taken from 60, and -1 wraps to 11.
  const MetaChordState voiced = at(0, "I", std::vector<double>{60, 64, 67, 72, -1, 13.5});
  EXPECT_EQ(cm::resolve_chord_state_pitch_classes(&voiced, 0), (std::vector<double>{0, 4, 7, 11, 1.5}));
  // NaN never equals itself, so both survive the removal of repeats; for the same reason the
  // results are checked one by one, not as a whole vector.
  const MetaChordState nan_voiced = at(0, "I", std::vector<double>{kNaN, kNaN, 60});
  const auto pcs = cm::resolve_chord_state_pitch_classes(&nan_voiced, 0);
  ASSERT_EQ(pcs.size(), 3U);
  EXPECT_TRUE(std::isnan(pcs[0]) && std::isnan(pcs[1]));
  EXPECT_EQ(pcs[2], 0);
  EXPECT_TRUE(cm::resolve_chord_state_pitch_classes(nullptr, 0).empty());
  const MetaChordState voiced_i = at(0, "I", std::vector<double>{61, 65, 68});
  EXPECT_EQ(cm::extract_chord_pitch_classes_at_times({voiced_i}, {0, 3}, 2),
            (std::vector<std::vector<double>>{{1, 5, 8}, {1, 5, 8}}));
  // One entry per time is kept even without chords, so the result stays aligned with the times.
  EXPECT_EQ(cm::extract_chord_pitch_classes_at_times({}, {0, 3}, 2), (std::vector<std::vector<double>>{{}, {}}));
}

TEST(OutputAdapterChordLookup, PerTimeExtractions) {
  const std::vector<MetaChordState> states = {at(0, "I"), at(2, "ii"), at(4, "Xq", std::vector<double>{64, 67})};
  const cm::ChordRootsAndQualities meta = cm::extract_chord_metadata_at_times(states, {0, 2, 5}, 2);
  // At time 5 the unknown symbol falls back to the tonic, 2, and to major.
  EXPECT_EQ(meta.roots, (std::vector<double>{2, 4, 2}));  // the voicing is not consulted
  EXPECT_EQ(meta.qualities, (std::vector<std::string>{"major", "minor", "major"}));
  // Without chords the tonic still fills each time, wrapped from 14 to 2.
  const cm::ChordRootsAndQualities empty = cm::extract_chord_metadata_at_times({}, {0, 1}, 14);
  EXPECT_EQ(empty.roots, (std::vector<double>{2, 2}));
  EXPECT_EQ(empty.qualities, (std::vector<std::string>{"major", "major"}));

  // Unlike the metadata above, this one does read the voicing: 64 mod 12 gives root 4 at time 5.
  // Without chords the root is absent, not the tonic.
  EXPECT_EQ(cm::extract_chord_roots_at_times(states, {0, 2, 5}, 2), (std::vector<std::optional<double>>{2, 4, 4}));
  EXPECT_EQ(cm::extract_chord_roots_at_times({}, {0}, 2), (std::vector<std::optional<double>>{std::nullopt}));
}

TEST(OutputAdapterChordLookup, PerBeatTable) {
  struct Case {
    std::vector<MetaChordState> states;
    std::vector<double> roots;
    std::vector<std::string> qualities;
  };
  const Case cases[] = {
      {{at(1, "I"), at(3, "ii")}, {0, 0, 2}, {"major", "major", "minor"}},
      {{at(0, "I"), at(0.5, "ii"), at(1, "V")}, {0, 7}, {"major", "major"}},
      {{at(-0.6, "ii"), at(2, "V")}, {2, 2, 7}, {"minor", "minor", "major"}},
      {{at(3, "V"), at(std::nullopt, "ii")}, {2, 2, 2, 7}, {"minor", "minor", "minor", "major"}},
      {{at(std::nullopt, "ii"), at(std::nullopt, "Xq")}, {2, 0}, {"minor", "major"}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto table = cm::extract_chord_metadata(c.states, 0);
    EXPECT_EQ(table.roots, c.roots) << c.states.size();
    EXPECT_EQ(table.qualities, c.qualities) << c.states.size();
  }
}

TEST(OutputAdapterChordLookup, JsonForms) {
  // The unknown key is skipped and the missing voicing stays absent; only the chord symbol is
  // shown to be required.
  const auto state = tsr::json::from_json_text<MetaChordState>(R"({"chord":"V","position":2,"other":1})");
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state.value(), at(2, "V"));
  EXPECT_EQ(tsr::json::from_json_text<MetaChordState>(R"({"position":2})").error(), "missing field `chord`");
  // Absent values are left out instead of written as null, while a root of 0 is a real value and
  // is written.
  EXPECT_EQ(tsr::json::to_json_text(cm::ChordInfoAtTimeOrIndex{{0}, 0, std::nullopt, std::nullopt, std::nullopt}),
            R"({"pcs":[0],"rootPc":0})");
}

}  // namespace
