#include "stage/refusals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stage/census.hpp"
#include "stage/risers.hpp"
#include "stage/rules.hpp"
#include "stage_test_support.hpp"
#include "tessiro/panic.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::kRest;
using stage_test::rows;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

Scope scope(std::size_t voices) {
  Scope s;
  s.voice_count = voices;
  s.full_lines = true;
  return s;
}

vm::Song song_of(std::vector<vm::TuneNote> t, const vm::PlannedChord& c) {
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, c));
}



}  // namespace

TEST(StageRefusals, RaisesForbiddenCountsAroundTheMoves) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({76, 79, 81}), c);
  // A third, a third and a fourth between the parts: no parallels.
  const std::vector<vm::Part> parts = {part({67, 69, 72}), part({64, 65, 67})};
  Scope judged = scope(2);
  EXPECT_FALSE(search::raises_forbidden(s.view(), parts, judged, {}));
  // 69/62 then 72/65: a parallel fifth.
  const std::vector<vm::NoteMove> p5 = {{1, 1, 62}, {1, 2, 65}};
  EXPECT_TRUE(search::raises_forbidden(s.view(), parts, judged, p5));
  Scope unscored = judged;
  unscored.parallel_allow = true;
  EXPECT_FALSE(search::raises_forbidden(s.view(), parts, unscored, p5));
  // A new leap over the octave is refused even with parallels unscored.
  EXPECT_TRUE(search::raises_forbidden(s.view(), parts, unscored, std::vector<vm::NoteMove>{{1, 1, 48}}));
  EXPECT_EQ(stage_test::panic_text([&] { search::raises_forbidden(s.view(), parts, judged, std::vector<vm::NoteMove>{{2, 0, 60}}); }),
            "a note move outside the parts");
}

TEST(StageRefusals, CrossRelationGuardOnlyJudgesCandidatesThatRemoveOne) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({72, 72}), c);
  const std::vector<vm::Part> parts = {part({64, 64}), part({48, 48})};
  // Nothing removed: never refused here, even with a six-four added.
  EXPECT_FALSE(search::cross_relation_guard_refuses(s.view(), parts, scope(2), 0, 1, std::vector<vm::NoteMove>{{1, 1, 55}}));
}

TEST(StageRefusals, MarkGuard) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({72, 74, 76}), c);
  // Both parts below the tune, part 0 over part 1.
  const std::vector<vm::Part> current = {part({67, 67, 67}), part({60, 62, 64})};
  Scope sc = scope(2);
  // Crossing the parts at onset 1 adds an order flip.
  const std::vector<vm::Part> crossed = search::with_moves(current, std::vector<vm::NoteMove>{{1, 1, 69}});
  EXPECT_TRUE(search::adds_mark(current, crossed, s.view(), sc, 0, 2));
  // Taking a part onto the tune adds a tune unison.
  const std::vector<vm::Part> unison = search::with_moves(current, std::vector<vm::NoteMove>{{0, 1, 74}});
  EXPECT_TRUE(search::adds_mark(current, unison, s.view(), sc, 0, 2));
  // A part that goes above the tune flips its side.
  const std::vector<vm::Part> above = search::with_moves(current, std::vector<vm::NoteMove>{{0, 2, 79}});
  const std::vector<std::int64_t> sides = {-3, -3};
  EXPECT_EQ(search::marks_of(above, s.view(), sc, 0, 2, sides)[0], 1u);
  EXPECT_EQ(search::marks_of(above, s.view(), sc, 0, 2, std::vector<std::int64_t>{0, 0})[0], 0u);
  // Doubled classes count only when the scope marks them.
  const std::vector<vm::Part> doubled = {part({60}), part({48})};
  const vm::Song one = song_of(tune({76}), c);
  EXPECT_EQ(search::marks_of(doubled, one.view(), sc, 0, 0, sides)[4], 0u);
  sc.still_leaps_no_collapse = true;
  EXPECT_EQ(search::marks_of(doubled, one.view(), sc, 0, 0, sides)[4], 1u);
  // Lowering the tune unisons does not pay for a new order flip.
  const std::vector<vm::Part> with_unison = {part({67, 74, 67}), part({60, 62, 64})};
  const std::vector<vm::Part> traded = {part({67, 60, 67}), part({60, 62, 64})};
  EXPECT_TRUE(search::adds_mark(with_unison, traded, s.view(), scope(2), 0, 2));
  EXPECT_FALSE(search::adds_mark(current, current, s.view(), scope(2), 0, 2));
}

TEST(StageRefusals, LeapsOverTheOctaveNextToMoves) {
  const std::vector<vm::Part> parts = {part({60, 62, 60})};
  struct Case {
    std::vector<vm::NoteMove> moves;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{{0, 1, 72}}, false},              // exactly an octave from 60
      {{{0, 1, 73}}, true},               // 13 semitones
      {{{0, 0, 75}}, true},               // the first note: only the step into note 1
      {{{0, 1, 73}, {0, 1, 64}}, false},  // the later move of the note wins
  };
  for (const Case& k : cases) EXPECT_EQ(search::adds_leap_over_octave(parts, k.moves), k.refused);
  // Removing one leap and adding another passes.
  const std::vector<vm::Part> leaping = {part({60, 74, 74, 74})};
  EXPECT_FALSE(search::adds_leap_over_octave(leaping, std::vector<vm::NoteMove>{{0, 0, 74}, {0, 3, 60}}));
  EXPECT_TRUE(search::adds_leap_over_octave(leaping, std::vector<vm::NoteMove>{{0, 3, 60}}));
  // Against the count over an ordered set of steps, on random moves that
  // share steps, move a note twice and touch both ends of a part.
  const auto by_set = [](std::span<const vm::Part> ps, std::span<const vm::NoteMove> moves) {
    std::set<std::pair<std::size_t, std::size_t>> steps;
    for (const vm::NoteMove& m : moves) {
      if (m.note > 0) steps.emplace(m.part, m.note);
      if (m.note + 1 < ps[m.part].size()) steps.emplace(m.part, m.note + 1);
    }
    const auto pitch = [&](std::size_t p, std::size_t k) {
      double x = ps[p][k].pitch;
      for (const vm::NoteMove& m : moves) {
        if (m.part == p && m.note == k) x = m.pitch;
      }
      return x;
    };
    std::size_t now = 0, cand = 0;
    for (const auto& [p, k] : steps) {
      if (std::fabs(ps[p][k].pitch - ps[p][k - 1].pitch) > 12) ++now;
      if (std::fabs(pitch(p, k) - pitch(p, k - 1)) > 12) ++cand;
    }
    return cand > now;
  };
  const std::vector<vm::Part> wide = {part({60, 75, 61, 48, 62}), part({40, 41, 55, 42})};
  std::mt19937 random(12);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t refused = 0;
  // The steps counted once per list of parts, in one storage reused for the
  // lists below.
  search::OctaveSteps steps;
  steps.count(wide);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<vm::NoteMove> moves;
    for (std::size_t m = 1 + pick(4); m > 0; --m) {
      const std::size_t p = pick(wide.size());
      moves.push_back({p, pick(wide[p].size()), 36.0 + static_cast<double>(pick(48))});
    }
    const bool expected = by_set(wide, moves);
    refused += expected ? 1 : 0;
    EXPECT_EQ(search::adds_leap_over_octave(wide, moves), expected) << "trial " << trial;
    EXPECT_EQ(search::adds_leap_over_octave(wide, moves, steps), expected) << "counted steps, trial " << trial;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, 400u);
  // Four parts, one holding a NaN, and moves to NaN: most candidates move
  // one note per part here, some move two of one part.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<vm::Part> four = {part({72, 86, 73}), part({60, nan, 61, 47}), part({50, 50}), part({36, 49, 35})};
  std::size_t one_per_part = 0;
  refused = 0;
  steps.count(four);
  for (int trial = 0; trial < 600; ++trial) {
    std::vector<vm::NoteMove> moves;
    std::set<std::size_t> moved_parts;
    for (std::size_t m = 1 + pick(4); m > 0; --m) {
      const std::size_t p = pick(four.size());
      const double pitch = pick(10) == 0 ? nan : 30.0 + static_cast<double>(pick(60));
      moves.push_back({p, pick(four[p].size()), pitch});
      moved_parts.insert(p);
    }
    if (moved_parts.size() == moves.size()) ++one_per_part;
    const bool expected = by_set(four, moves);
    refused += expected ? 1 : 0;
    EXPECT_EQ(search::adds_leap_over_octave(four, moves), expected) << "trial " << trial;
    EXPECT_EQ(search::adds_leap_over_octave(four, moves, steps), expected) << "counted steps, trial " << trial;
  }
  // A move outside the parts stops the run, before or after a good one.
  for (const std::vector<vm::NoteMove>& outside : {std::vector<vm::NoteMove>{{4, 0, 60}},
                                                    std::vector<vm::NoteMove>{{0, 0, 60}, {2, 2, 60}}}) {
    EXPECT_EQ(stage_test::panic_text([&] { search::adds_leap_over_octave(four, outside); }),
              "a note move outside the parts");
    EXPECT_EQ(stage_test::panic_text([&] { search::adds_leap_over_octave(four, outside, steps); }),
              "a note move outside the parts");
  }
  EXPECT_GT(one_per_part, 200u);
  EXPECT_LT(one_per_part, 600u);
  EXPECT_GT(refused, 0u);
  // Moves near the lines, where most candidates stay within an octave of
  // their neighbours and some just leave it; an infinity now and then.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<vm::Part> close = {part({72, 74, 84, 71, 72}), part({60, nan, 62, 49}), part({48, 47, 48})};
  std::size_t kept = 0;
  refused = 0;
  steps.count(close);
  for (int trial = 0; trial < 800; ++trial) {
    std::vector<vm::NoteMove> moves;
    for (std::size_t m = 1 + pick(4); m > 0; --m) {
      const std::size_t p = pick(close.size());
      const std::size_t k = pick(close[p].size());
      const double near = std::isnan(close[p][k].pitch) ? 60.0 : close[p][k].pitch;
      const std::size_t roll = pick(40);
      const double pitch = roll == 0 ? nan : roll == 1 ? inf : roll == 2 ? -inf : near - 6.0 + static_cast<double>(pick(13));
      moves.push_back({p, k, pitch});
    }
    const bool expected = by_set(close, moves);
    (expected ? refused : kept) += 1;
    EXPECT_EQ(search::adds_leap_over_octave(close, moves), expected) << "trial " << trial;
    EXPECT_EQ(search::adds_leap_over_octave(close, moves, steps), expected) << "counted steps, trial " << trial;
  }
  EXPECT_GT(refused, 40u);
  EXPECT_GT(kept, 400u);
}

TEST(StageRefusals, CountedOctaveStepsStopAtTheEndsOfEachPart) {
  // Neighbouring parts far apart, a part of one note and one of none: a
  // step read past the end of a part would meet the next part's notes.
  const std::vector<vm::Part> parts = {part({60, 62, 40}), part({90}), part({}), part({80, 82, 70})};
  struct Case {
    std::vector<vm::NoteMove> moves;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{{0, 2, 41}}, false},                       // the last note: only the step into it, 21 for 22
      {{{0, 2, 62}}, false},                       // the leap into it removed
      {{{1, 0, 20}}, false},                       // a part of one note has no steps
      {{{3, 0, 75}}, false},                       // the first note: only the step out of it
      {{{3, 0, 60}}, true},
      {{{0, 2, 41}, {3, 0, 60}}, true},            // the same, in two parts
      {{{0, 2, 41}, {0, 2, 61}}, false},           // the later move of a note wins
      {{{0, 1, 55}, {0, 2, 50}}, false},           // two moves share the step between them
      {{{3, 0, 82}, {3, 1, 94}, {3, 2, 81}}, true},  // every step of a part moved at once
      {{{3, 1, 70}, {1, 0, 40}, {3, 1, 95}}, true},
  };
  search::OctaveSteps steps;
  // Counted first for longer parts: the storage left by them must not show.
  steps.count(std::vector<vm::Part>{part({60, 80, 60, 80, 60}), part({50, 70, 50, 70}), part({40, 60}), part({30})});
  steps.count(parts);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      EXPECT_EQ(search::adds_leap_over_octave(parts, cases[k].moves), cases[k].refused) << k;
      EXPECT_EQ(search::adds_leap_over_octave(parts, cases[k].moves, steps), cases[k].refused) << "counted " << k;
    }
  }
  // A move past the notes of a part, even of the empty one, stops the run as
  // the plain count does.
  for (const std::vector<vm::NoteMove>& outside : {std::vector<vm::NoteMove>{{2, 0, 60}},
                                                    std::vector<vm::NoteMove>{{0, 3, 60}},
                                                    std::vector<vm::NoteMove>{{1, 0, 60}, {1, 0, 61}, {4, 0, 60}}}) {
    EXPECT_EQ(stage_test::panic_text([&] { search::adds_leap_over_octave(parts, outside, steps); }),
              "a note move outside the parts");
  }
  // The answers stay those of the plain count after the panics.
  for (const Case& k : cases) EXPECT_EQ(search::adds_leap_over_octave(parts, k.moves, steps), k.refused);
}

TEST(StageRefusals, MarksTakeANaNPitchForNoPerfectInterval) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({72, 74}), c);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Scope sc = scope(2);
  sc.still_leaps_no_parallel = true;
  sc.four_part_still_no_leap = true;
  struct Case {
    std::vector<vm::Part> parts;
    std::size_t into_perfect;  // marks[3]
  };
  const std::vector<Case> cases = {
      // NaN against a falling part: the pair reaches no perfect interval.
      {{part({67, nan}), part({60, 55})}, 0},
      // A fifth reached from a NaN: the interval before is no fifth.
      {{part({nan, 67}), part({62, 60})}, 1},
      // The same fifth reached from a sixth, for comparison.
      {{part({71, 67}), part({62, 60})}, 1},
      // Parallel fifths are the other mark.
      {{part({69, 67}), part({62, 60})}, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const search::Marks m = search::marks_of(cases[i].parts, s.view(), sc, 0, 1, std::vector<std::int64_t>{0, 0});
    EXPECT_EQ(m[3], cases[i].into_perfect) << "case " << i;
    EXPECT_EQ(m[5], i == 3 ? 1u : 0u) << "case " << i;
    EXPECT_EQ(m[6], 0u) << "case " << i;
  }
}

TEST(StageRefusals, HeldPitchMeasures) {
  EXPECT_TRUE(search::window_frozen(0, 3, 2, rows({{60, 62, 60, 62}, {48, 50, 52, 53}})));
  EXPECT_FALSE(search::window_frozen(0, 2, 2, rows({{60, 62, 64}, {kRest, kRest, kRest}})));
  EXPECT_FALSE(search::window_frozen(0, 2, 1, rows({{60.2, 62, 64}})));
  struct Frozen {
    std::vector<std::vector<double>> rows;
    bool frozen;
  };
  const std::vector<Frozen> windows = {
      {{{60, 60, 60, 60}}, true},                         // one pitch held
      {{{60.2, 59.8, 62, 60}}, true},                     // two once rounded
      {{{60, 62, 60, 64}}, false},                        // a third pitch late in the window
      {{{kRest, 60, kRest, 60}}, true},                   // rests do not count
      {{{60, 62, 64, 65}, {kRest, 55, 55, 57}}, true},    // the second part decides
      {{{60, 62, 64, 65}, {48, 50, 52, kRest}}, false},
  };
  for (const Frozen& w : windows) EXPECT_EQ(search::window_frozen(0, 3, w.rows.size(), rows(w.rows)), w.frozen);
  const std::vector<vm::PlannedChord> chords = {chord({0, 4, 7}, 0), chord({0, 4, 7}, 0), chord({5, 9, 0}, 5)};
  const auto held = rows({{60, 60, 60}, {64, 64, 65}, {kRest, 55, 55}});
  EXPECT_EQ(search::frozen_at(2, 3, chords, held, 0), 3u);  // every sounding part
  EXPECT_EQ(search::frozen_at(2, 3, chords, held, 1), 2u);  // part 0 across C->F, part 2 too
  EXPECT_EQ(search::frozen_at(1, 3, chords, held, 1), 0u);  // only under one unchanged chord
  EXPECT_EQ(search::frozen_at(0, 3, chords, held, 0), 2u);
  EXPECT_EQ(search::frozen_at(0, 3, chords, held, 1), 0u);
  EXPECT_EQ(search::frozen_at(0, 0, chords, held, 0), 0u);
  // Beyond the chord list there is no chord: a change from the last chord.
  EXPECT_EQ(search::frozen_at(3, 1, chords, rows({{60, 60, 60, 60}}), 2), 1u);
  EXPECT_EQ(search::frozen_at(3, 1, chords, rows({{60, 60, 60, 60}}), 3), 0u);
}

// The risers rule judged with a census the caller already counted (the
// window census of the candidate) answers as the rule counting its own.
TEST(StageRefusals, RisersWithTheWindowCensusJudgeAsWithTheirOwn) {
  namespace risers = vls::risers;
  // C major, F major, G major, C major under a tune, two voices below.
  const std::vector<double> melody = {72, 77, 79, 72};
  const std::vector<vm::PlannedChord> chords = {chord({0, 4, 7}, 0, "major"), chord({5, 9, 0}, 5, "major"),
                                                chord({7, 11, 2}, 7, "major"), chord({0, 4, 7}, 0, "major")};
  const std::vector<vm::Part> parts = {part({67, 69, 67, 67}), part({60, 65, 59, 60})};
  risers::RisersSong rs;
  for (std::size_t k = 0; k < melody.size(); ++k) rs.melody.push_back({melody[k], static_cast<double>(k), 1, {}, {}});
  rs.scale = {0, 2, 4, 5, 7, 9, 11};
  rs.preset = "basic-triads";
  rs.placement = "below";
  rs.chord_roots = std::vector<double>{0, 5, 7, 0};
  rs.chord_qualities = std::vector<std::string>{"major", "major", "major", "major"};
  rs.chord_pcs = std::vector<std::vector<double>>{{0, 4, 7}, {5, 9, 0}, {7, 11, 2}, {0, 4, 7}};
  rs.voice_count = 2;
  for (const vm::Part& p : parts) {
    harmony_core::engine::output_adapter_types::OutputHarmonyVoice v;
    for (const vm::StageNote& n : p) v.notes.push_back({n.pitch, n.start, n.duration, {}, {}});
    rs.voices.push_back(v);
  }
  vm::Song s = stage_test::song(tune({72, 77, 79, 72}), chords);
  s.voice_count = 2;
  vls::rules::RunRules kept;
  kept.risers = risers::RisersRun::make(rs);
  vm::SongView run = s.view();
  run.rules = &kept;
  Scope sc = Scope::for_request(s, "basic-triads", "below", stage_test::bare_stage());
  sc.risers = 1;
  sc.full_lines = true;
  ASSERT_TRUE(search::chooser_watches(run, sc));
  std::mt19937 random(31);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t refused = 0;
  std::size_t passed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t first = pick(3);
    const std::size_t last = first + pick(4 - first);
    const vls::faults::Faults current = vls::faults::faults_lean(run, parts, sc, first, last, false);
    search::Moves moves;
    for (std::size_t m = 1 + pick(2); m > 0; --m) {
      const std::size_t p = pick(2);
      const std::size_t k = pick(4);
      moves.push_back({p, k, parts[p][k].pitch + static_cast<double>(pick(11)) - 5});
    }
    const std::vector<vm::Part> candidate = search::with_moves(parts, moves);
    vls::faults::WindowCensus window(run, parts, sc, first, last, false);
    const vls::faults::Faults census = window.of(candidate, moves);
    const bool plain = search::chooser_refuses(run, parts, sc, first, last, current, moves);
    EXPECT_EQ(search::chooser_refuses_counted(run, parts, candidate, sc, current, census), plain) << "trial " << trial;
    (plain ? refused : passed) += 1;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(passed, 0u);
}
