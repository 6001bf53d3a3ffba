// The passes a level run ends with (position and crossing), the guard
// tests, the final root phase, the wider pool and the fallback pass's charge.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stage/crossing_pass.hpp"
#include "stage/ends_root.hpp"
#include "stage/fallback_guards.hpp"
#include "stage/fallback_pass.hpp"
#include "stage/held_spans.hpp"
#include "stage/level_run.hpp"
#include "stage/members.hpp"
#include "stage/polish.hpp"
#include "stage/position.hpp"
#include "song/reports.hpp"
#include "stage/run_setup.hpp"
#include "stage/scope.hpp"
#include "stage/tune_detectors.hpp"
#include "stage/voice_leading_stage.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace pos = vls::position;
using stage_test::chord;
using stage_test::part;
using vls::VlStage;
using vls::context::Scope;
using vls::model::Part;

namespace {

Scope scope_for(const vls::model::Song& song, const std::string& preset, const std::string& placement) {
  return Scope::for_request(song, preset, placement, stage_test::bare_stage());
}

vls::model::Song sized(vls::model::Song s, std::size_t parts, std::size_t above) {
  s.voice_count = parts;
  s.parts_above = above;
  s.classical = true;
  s.served = true;
  return s;
}

}  // namespace

TEST(PositionPass, OpenCloseAndBreaks) {
  const std::vector<vls::model::PitchClass> c_major = {0, 4, 7};
  struct Case {
    std::vector<double> parts;
    double tune;
    std::uint8_t open;
  };
  for (const Case& c : {Case{{64, 60}, 72, pos::kOpen}, Case{{67, 64}, 72, pos::kClose}, Case{{60}, 72, pos::kNone}}) {
    EXPECT_EQ(pos::is_open(c.parts, c_major, c.tune), c.open) << c.parts.front();
  }
  EXPECT_EQ(pos::p96_breaks(std::vector<double>{36, 62}, 64), 1u);  // the 26-semitone bass gap
  EXPECT_EQ(pos::p96_breaks(std::vector<double>{36, 60}, 74), 1u);  // 14 above, not the 24 below
}

TEST(PositionPass, TargetFollowsTheSpreadBoundsForItsTwoPresets) {
  struct Case {
    std::string preset;
    std::optional<double> spread;
    bool flag;
    std::uint8_t target;
  };
  for (const Case& c : {Case{"basic-triads", 0.35, true, pos::kClose}, Case{"basic-triads", 0.65, true, pos::kOpen},
                        Case{"smooth-pop-chords", 0.2, true, pos::kClose}, Case{"basic-triads", 0.36, true, pos::kNone},
                        Case{"basic-triads", 0.64, true, pos::kNone}, Case{"basic-triads", std::nullopt, true, pos::kNone},
                        Case{"basic-triads", 0.2, false, pos::kNone}, Case{"close-harmony", 0.2, true, pos::kNone}}) {
    auto r = stage_test::request(c.preset, 3, std::string("below"));
    if (c.spread) {
      r.advancedShaping.emplace();
      r.advancedShaping->shared.spread = c.spread;
    }
    EXPECT_EQ(pos::position_target(r, c.flag), c.target) << c.preset << " " << c.spread.value_or(-1);
  }
}

// One group of six notes under a seventh chord has some 6^6 combinations:
// the pass stops at its cap; three movers are never cut.
TEST(PositionPass, LargeGroupsStopAtTheCapSmallGroupsAreSearchedWhole) {
  const auto seventh = chord({0, 4, 7, 10}, 0, "major");
  const pos::Limits limits{28, 96, 96, pos::kClose};
  auto run = [&](std::vector<Part> parts, std::uint64_t cap) {
    vls::model::Song s = sized(stage_test::song(stage_test::tune({84}), {seventh}), parts.size(), 0);
    const Scope scope = scope_for(s, "basic-triads", "below");
    pos::reset_combinations_tried();
    pos::run_position_pass(s.view(), parts, scope, limits, cap);
    return std::pair{parts, pos::combinations_tried()};
  };
  const std::vector<Part> six = {part({36}), part({40}), part({43}), part({48}), part({52}), part({55})};
  const auto [capped_parts, capped] = run(six, pos::kCombinationCap);
  const auto [whole_parts, whole] = run(six, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(capped, pos::kCombinationCap);
  EXPECT_GT(whole, pos::kCombinationCap);
  const std::vector<Part> three = {part({43}), part({48}), part({52})};
  const auto [three_capped, three_tried] = run(three, pos::kCombinationCap);
  const auto [three_whole, three_all] = run(three, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(three_tried, three_all);
  EXPECT_LE(three_all, 6859u);
  EXPECT_EQ(three_capped, three_whole);
}

TEST(GuardTests, OutOfKeyCountsKeepTheRaisedDegreesOfMinor) {
  const std::vector<Part> parts = {part({66, 68, 61})};  // F#, G#, C#
  vls::guards::KeyRecord a_minor{{9, 11, 0, 2, 4, 5, 7}, 9, true};
  EXPECT_EQ(vls::guards::out_of_key(parts, a_minor), 1u);  // only C#
  a_minor.minor = false;
  EXPECT_EQ(vls::guards::out_of_key(parts, a_minor), 3u);
  EXPECT_EQ(vls::guards::out_of_key(parts, vls::guards::KeyRecord{}), 0u);
}

TEST(GuardTests, ContraryFifthsCountParallelOnesDoNot) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({72, 72}), {c, c}), 2, 0);
  // Parts 60 and 67 (a fifth) move apart to 55 and 74 (a fifth plus octave).
  EXPECT_EQ(vls::guards::contrary_perfects(s.view(), std::vector<Part>{part({67, 74}), part({60, 55})}), 1u);
  EXPECT_EQ(vls::guards::contrary_perfects(s.view(), std::vector<Part>{part({67, 69}), part({60, 62})}), 0u);
  // Identical results never break the leap guard.
  const std::vector<Part> same = {part({67, 69}), part({60, 62})};
  const Scope scope = scope_for(s, "basic-triads", "below");
  EXPECT_FALSE(vls::guards::leaps_guard_breaks(s.view(), same, same, scope, 2, vls::guards::KeyRecord{}));
}

// The tune carries a six-four at onset 0; the pass lets exactly one part take
// the bass below it.
TEST(CrossingPass, OnePartTakesTheBassBelowTheTune) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({67, 72}), {c, c}), 3, 3);
  const Scope scope = scope_for(s, "four-part-satb", "above");
  std::vector<Part> parts = {part({79, 79}), part({76, 76}), part({72, 60})};
  auto bass_position = [&](const std::vector<Part>& p) {
    std::vector<std::uint8_t> positions;
    std::vector<double> bass;
    vls::reports::bass_positions_indexed(s.view(), p, 0, 1, positions, bass);
    return positions.front();
  };
  ASSERT_EQ(bass_position(parts), vls::reports::kBassFifth);
  vls::crossing::run_crossing_pass(s.view(), parts, scope, std::vector<std::size_t>{0, 1, 2});
  std::size_t below = 0;
  for (const Part& p : parts) below += p.front().pitch < 67 - 0.5 ? 1u : 0u;
  EXPECT_EQ(below, 1u);
  EXPECT_NE(bass_position(parts), vls::reports::kBassFifth);

  auto request = stage_test::request("four-part-satb", 3, std::string("above"));
  EXPECT_FALSE(vls::crossing::crossing_pass_applies(request));
  request.tuneCrossingAllowed = true;
  EXPECT_TRUE(vls::crossing::crossing_pass_applies(request));
  request.placement = "both";
  EXPECT_FALSE(vls::crossing::crossing_pass_applies(request));
}

// The last chord is the tonic with its fifth in a harmony bass: the phase
// puts the root there, and only at the ends it examines.
TEST(FinalRootPhase, PutsTheRootInTheBassOfTheLastTonic) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const auto g = chord({7, 11, 2}, 7, "major");
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({76, 74, 72}), {c, g, c}), 3, 0);
  const Scope scope = scope_for(s, "basic-triads", "below");
  const std::vector<Part> parts = {part({67, 67, 67}), part({64, 62, 64}), part({48, 55, 55})};
  const vls::rules::SongRules rules;
  const auto song = vls::search::LevelSong::of(s);
  const std::vector<Part> ended = vls::search::ends_run_at(song, parts, parts, scope, rules, false);
  EXPECT_EQ(vls::search::last_ends_root(), 1u);
  double lowest = 1e9;
  for (const Part& p : ended) lowest = std::min(lowest, p[2].pitch);
  EXPECT_EQ(vls::model::pc(lowest), 0);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(ended[2][i].pitch, parts[2][i].pitch);
  // The one-voice form examines onset 0 only, which is already in root position.
  EXPECT_EQ(vls::search::ends_run_at(song, parts, parts, scope, rules, true), parts);
  EXPECT_EQ(vls::search::last_ends_root(), 0u);
}

TEST(Polish, BarLengthOfTheMeterText) {
  for (const auto& [meter, bar] : std::vector<std::pair<std::optional<std::string>, double>>{
           {"6/8", 3.0}, {"4/4", 4.0}, {" 3 / 4 ", 3.0}, {"3", 4.0}, {"3/4/2", 4.0}, {std::nullopt, 4.0}}) {
    EXPECT_EQ(vls::search::bar_length(meter), bar) << meter.value_or("none");
  }
}

// The polish adopts at most one move per onset and sweep, sweeps a second
// time only after a first sweep adopted, and never a third time: on this
// two-onset song both sweeps adopt at both onsets, and a fresh polish of the
// result (against the same reference) still finds a move to adopt.
TEST(Polish, TwoSweepsOfOneAdoptionPerOnset) {
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({76, 79}), {chord({7, 11, 2}, 7, "major"),
                                                                               chord({5, 9, 0}, 5, "major")}),
                                   3, 0);
  const Scope scope = scope_for(s, "basic-triads", "below");
  const std::vector<Part> reference = {part({61, 71}), part({69, 76}), part({44, 64})};
  const vls::rules::SongRules rules;
  const auto song = vls::search::LevelSong::of(s);
  const vls::search::PolishTerms all{true, true, true};
  const auto polish = [&](std::vector<Part>& parts, const vls::search::PolishTerms& terms) {
    return vls::search::polish_run(song, reference, parts, scope, stage_test::bare_stage(), rules, terms);
  };
  std::vector<Part> polished = reference;
  EXPECT_EQ(polish(polished, all), 4u);
  std::vector<Part> again = polished;
  EXPECT_EQ(polish(again, all), 1u);
  EXPECT_NE(again, polished);
  // No term on: nothing is tried.
  std::vector<Part> untouched = reference;
  EXPECT_EQ(polish(untouched, {}), 0u);
  EXPECT_EQ(untouched, reference);
}

// The window's shadow and member counts against the full counts of the
// candidate, on random edits over random ranges (from the first onset, past
// the last, a single onset): parts with held notes, a rest, notes out of
// start order, two notes struck together and a note starting between onsets,
// and moves to NaN or of notes no onset of the range hears. Counted term by
// term, the tie vector says "below" exactly when the whole vector compares
// below the bound, and the finished vector is the whole one.
TEST(Polish, WindowTiesMatchTheFullCounts) {
  const auto c = chord({0, 4, 7}, 0), g = chord({7, 11, 2}, 7), f = chord({5, 9, 0}, 5), a = chord({9, 0, 4}, 9);
  vls::model::Song s = sized(
      stage_test::song(stage_test::tune({72, 74, 76, 77, 79, 76, 74, 72, 71, 72}), {c, g, c, f, c, a, g, c, g, c}), 3, 0);
  const Scope scope = scope_for(s, "four-part-satb", "below");
  const std::vector<Part> base = {
      part({60, 62, 64, 65, 67, 64, 62, 60, 59, 60}),
      // Held over two and three onsets, a rest from 6 to 7, and out of
      // start order.
      {{55, 2, 1}, {55, 0, 2}, {52, 3, 3}, {50, 7, 1}, {55, 8, 2}},
      // Two notes struck together at 4, and one starting between onsets.
      {{48, 0, 1}, {43, 1, 1}, {48, 2, 2}, {41, 4, 1}, {53, 4, 1}, {45, 5, 1.5}, {43, 6.5, 1.5}, {48, 8, 2}},
  };
  const vls::rules::SongRules rules;
  const auto song = vls::search::LevelSong::of(s);
  const vls::search::RunSetup setup(song, base, scope, rules, vls::search::freezes_of(stage_test::bare_stage()));
  const vls::search::RunContext& run = setup.context();
  std::mt19937 random(2026);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t n = s.tune.size();
  std::uint64_t shadows_seen = 0, members_seen = 0;
  std::size_t below = 0, not_below = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t from = pick(n);
    const std::size_t to = from + pick(n + 2 - from);
    const vls::search::WindowTies ties(run, base, from, to);
    std::vector<Part> candidate = base;
    std::vector<vls::model::NoteMove> moves;
    for (std::size_t m = 1 + pick(3); m > 0; --m) {
      const std::size_t p = pick(base.size());
      const std::size_t k = pick(base[p].size());
      // Octaves and steps of the tune's motion come up often this way.
      const double pitch = pick(12) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                         : base[p][k].pitch + static_cast<double>(pick(2) == 0 ? 12 : pick(7)) - 3;
      moves.push_back({p, k, pitch});
      candidate[p][k].pitch = pitch;
    }
    const std::uint64_t shadows = vls::faults::tune_octave_shadows(run, candidate, from, to);
    const std::uint64_t members = vls::faults::members_missing_with_room(run, candidate, from, to);
    EXPECT_EQ(ties.shadows(candidate, moves), shadows) << "trial " << trial << " onsets " << from << ".." << to;
    EXPECT_EQ(ties.members(candidate, moves), members) << "trial " << trial << " onsets " << from << ".." << to;
    EXPECT_EQ(ties.shadows(base, {}), vls::faults::tune_octave_shadows(run, base, from, to));
    EXPECT_EQ(ties.members(base, {}), vls::faults::members_missing_with_room(run, base, from, to));
    shadows_seen += shadows;
    members_seen += members;
    // Term by term, with the window's counts and without, for every set of
    // terms and bounds equal to the whole vector or one off it in a term.
    const std::size_t reach = vls::search::top_reach(run, base, candidate, to);
    for (int bits = 0; bits < 8; ++bits) {
      const vls::search::PolishTerms terms{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
      const vls::search::TieVector whole = vls::search::tie_vector(run, candidate, from, to, reach, terms);
      std::vector<vls::search::TieVector> bounds = {whole};
      for (std::size_t k = 0; k < whole.size(); ++k) {
        vls::search::TieVector up = whole;
        ++up[k];
        bounds.push_back(up);
        if (whole[k] > 0) {
          vls::search::TieVector down = whole;
          --down[k];
          bounds.push_back(down);
        }
      }
      for (const vls::search::TieVector& bound : bounds) {
        for (const vls::search::WindowTies* window : {static_cast<const vls::search::WindowTies*>(nullptr), &ties}) {
          vls::search::TieVector out{};
          const auto known = vls::search::tie_below(run, candidate, from, to, reach, terms, bound, out, window, moves);
          ASSERT_EQ(known.has_value(), whole < bound) << "trial " << trial << " terms " << bits;
          if (!known) {
            ++not_below;
            continue;
          }
          ++below;
          vls::search::tie_finish(run, candidate, from, to, reach, terms, *known, out, window, moves);
          EXPECT_EQ(out, whole) << "trial " << trial << " terms " << bits;
        }
      }
    }
  }
  EXPECT_GT(below, 0u);
  EXPECT_GT(not_below, 0u);
  EXPECT_GT(shadows_seen, 0u);
  EXPECT_GT(members_seen, 0u);
}

// A long note heard again after a shorter one struck over it: its onsets
// are no single run. Moves of the same notes come again with other pitches,
// and other notes' moves follow them: the counts stay the full counts.
TEST(Polish, WindowTiesOverANoteHeardTwice) {
  const auto c = chord({0, 4, 7}, 0), g = chord({7, 11, 2}, 7);
  vls::model::Song s = sized(stage_test::song(stage_test::tune({72, 74, 76, 74, 72, 71}), {c, g, c, g, c, g}), 2, 0);
  const Scope scope = scope_for(s, "four-part-satb", "below");
  const std::vector<Part> base = {
      {{60, 0, 5}, {62, 1, 1}, {64, 3, 1}, {59, 5, 1}},
      part({48, 55, 52, 55, 48, 43}),
  };
  const vls::rules::SongRules rules;
  const auto song = vls::search::LevelSong::of(s);
  const vls::search::RunSetup setup(song, base, scope, rules, vls::search::freezes_of(stage_test::bare_stage()));
  const vls::search::RunContext& run = setup.context();
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t n = s.tune.size();
  std::uint64_t shadows_seen = 0;
  for (int trial = 0; trial < 100; ++trial) {
    const std::size_t from = pick(n);
    const std::size_t to = from + pick(n - from);
    const vls::search::WindowTies ties(run, base, from, to);
    for (int round = 0; round < 6; ++round) {
      // The long note with another note, the same two for three rounds.
      const std::size_t other = round < 3 ? 1 : 2 + pick(2);
      std::vector<vls::model::NoteMove> moves = {{0, 0, 0}, {round % 2 == 0 ? 1u : 0u, other, 0}};
      std::vector<Part> candidate = base;
      for (vls::model::NoteMove& m : moves) {
        m.pitch = base[m.part][m.note].pitch + static_cast<double>(pick(2) == 0 ? 12 : pick(7)) - 3;
        candidate[m.part][m.note].pitch = m.pitch;
      }
      const std::uint64_t shadows = vls::faults::tune_octave_shadows(run, candidate, from, to);
      EXPECT_EQ(ties.shadows(candidate, moves), shadows) << "trial " << trial << " round " << round;
      EXPECT_EQ(ties.members(candidate, moves), vls::faults::members_missing_with_room(run, candidate, from, to))
          << "trial " << trial << " round " << round;
      shadows_seen += shadows;
    }
  }
  EXPECT_GT(shadows_seen, 0u);
}

TEST(WiderPool, ProductIsCutAfterEachPartAndKeepsTheChord) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({84, 84}), {c, c}), 4, 0);
  const Scope scope = scope_for(s, "basic-triads", "below");
  const std::vector<Part> parts = {part({60, 60}), part({64, 64}), part({67, 67}), part({72, 72})};
  const std::vector<std::size_t> held = {0, 1, 2, 3};
  const std::vector<std::optional<std::size_t>> leaders = {0, 0, 0, 0};
  const auto pool = vls::held::wider_pool(s.view(), parts, scope, 0, 1, held, leaders);
  ASSERT_FALSE(pool.empty());
  EXPECT_LE(pool.size(), vls::held::kPoolCap);
  // The first part's options are 60, 64, 55, 67, 52, 48, 72: 7^4 = 2,401
  // combinations, cut to 2,000 before the last 343 that start with 72.
  bool has_48 = false;
  for (const auto& combination : pool) {
    EXPECT_NE(combination.front(), 72);
    has_48 = has_48 || combination.front() == 48;
    std::vector<double> vertical = combination;
    EXPECT_TRUE(vls::held::self_carries(vertical, c, false, 84));
  }
  EXPECT_TRUE(has_48);
  EXPECT_EQ(pool.front(), (std::vector<double>{60, 64, 67, 72}));
  // A leader at 30 has no option below 28.
  const auto low = vls::held::wider_pool(s.view(), std::vector<Part>{part({31, 31})}, scope, 0, 1,
                                         std::vector<std::size_t>{0}, std::vector<std::optional<std::size_t>>{0});
  for (const auto& combination : low) EXPECT_GE(combination.front(), 28);
}

TEST(WiderPool, OneNoteVerticalsCarryTheChordBySide) {
  const auto triad = chord({0, 4, 7}, 0, "major");
  const auto seventh = chord({7, 11, 2, 5}, 7, "major");
  EXPECT_TRUE(vls::held::self_carries(std::vector<double>{67}, triad, false, 60));   // fifth above the tune
  EXPECT_FALSE(vls::held::self_carries(std::vector<double>{55}, triad, false, 60));  // fifth below it
  EXPECT_TRUE(vls::held::self_carries(std::vector<double>{65}, seventh, false, 60));  // the seventh
  EXPECT_FALSE(vls::held::self_carries(std::vector<double>{62}, seventh, false, 60));  // the fifth
  EXPECT_FALSE(vls::held::self_carries(std::vector<double>{64, 67}, triad, true, 72));  // root only
}

// The shipped budget (200,000,000) and price (689): windows of 2,000
// candidates over five onsets cost 6,890,000; after 29 the cost is still below
// the budget, so a 30th is searched in full before the pass stops.
TEST(FallbackPass, BudgetArithmetic) {
  const std::uint64_t budget = 200'000'000;
  const std::uint64_t charge = vls::search::window_charge(2000, 5, 689);
  EXPECT_EQ(charge, 6'890'000u);
  std::uint64_t cost = 0;
  std::size_t windows = 0;
  while (cost < budget) {
    cost += charge;
    ++windows;
    if (windows == 29) {
      EXPECT_EQ(cost, 199'810'000u);
    }
  }
  EXPECT_EQ(windows, 30u);
  EXPECT_EQ(cost, 206'700'000u);
  EXPECT_EQ(vls::search::window_charge(UINT64_MAX / 2, 3, 689), UINT64_MAX);
}

TEST(FallbackPass, NoOnsetsOrNoBudgetLeaveThePartsAlone) {
  const auto c = chord({0, 4, 7}, 0, "major");
  const vls::model::Song s = sized(stage_test::song(stage_test::tune({72, 71, 72}), {c, c, c}), 2, 0);
  const Scope scope = scope_for(s, "basic-triads", "below");
  // Parallel octaves with the tune and between the parts.
  const std::vector<Part> parts = {part({60, 59, 60}), part({48, 47, 48})};
  const auto [kept, windows] =
      vls::search::fallback_run(vls::search::LevelSong::of(s), parts, scope, {}, 0, 689, {true, false, false, false});
  EXPECT_EQ(kept, parts);
  EXPECT_EQ(windows, 0u);
}
