#include "stage/freezes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "stage/search.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

std::vector<vm::PlannedChord> same(std::size_t n, const vm::PlannedChord& c) { return {n, c}; }

}  // namespace

TEST(StageFreezes, WindowsOfEightSteps) {
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const auto w = search::windows_of(times, 1);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.front(), (search::Pair{0, 7}));
  EXPECT_EQ(w.back(), (search::Pair{8, 11}));  // k = 8: four times left
  EXPECT_EQ(w.size(), 9u);
  EXPECT_TRUE(search::windows_of(times, 0).empty());
  EXPECT_TRUE(search::windows_of({}, 1).empty());
  EXPECT_TRUE(search::windows_of(std::vector<double>{0, 1, 2}, 1).empty());
}

TEST(StageFreezes, BarWindowOfTheMeter) {
  Scope s;
  EXPECT_EQ(search::harm_extra_for(s, "3/4").bar_window, 0u);  // windows off
  s.windows_scoped = true;
  struct Case {
    std::optional<std::string_view> meter;
    std::uint32_t window;
  };
  for (const Case& k : {Case{"6/8", 3000}, Case{"3/4", 3000}, Case{std::nullopt, 4000}, Case{"3/0", 4000},
                        Case{"44", 4000}, Case{"4/4/4", 4000}, Case{"x/4", 4000}, Case{"5/4", 5000}}) {
    EXPECT_EQ(search::harm_extra_for(s, k.meter).bar_window, k.window) << k.meter.value_or("none");
  }
  s.scale_mask = 0xAB5;
  s.leap_guard = 2;
  s.four_part_outer_leap = true;
  const search::HarmExtra e = search::harm_extra_for(s, "4/4");
  EXPECT_EQ(e.scale_mask, 0xAB5);
  EXPECT_EQ(e.leap_mode(), 2);
  EXPECT_EQ(e.sw[29], 1);
}

TEST(StageFreezes, CrossingsTheInputHadStayAllowed) {
  const auto t = tune({72, 72, 72});
  const std::vector<double> times = search::onset_times(t);
  // Part 1 crosses above part 0 at onset 1 in the input.
  const std::vector<vm::Part> input = {part({64, 60, 64}), part({60, 62, 60})};
  const search::CrossFreeze f = search::CrossFreeze::build(times, input);
  EXPECT_EQ(f.order[0][1], 1);
  EXPECT_EQ(f.crossed[1], (std::vector<search::Pair>{{0, 1}}));
  EXPECT_EQ(f.near, (std::vector<bool>{true, true, true}));
  // Keeping it at onset 1 passes; creating one at onset 2 is refused.
  const std::vector<vm::NoteMove> keep = {{1, 1, 63}};
  EXPECT_FALSE(f.refuses(search::with_moves(input, keep), keep));
  const std::vector<vm::NoteMove> make = {{1, 2, 65}};
  EXPECT_TRUE(f.refuses(search::with_moves(input, make), make));
  // Parts never apart keep order 2 and are never refused.
  const std::vector<vm::Part> unison = {part({60, 60}), part({60, 60})};
  const search::CrossFreeze g = search::CrossFreeze::build(search::onset_times(tune({72, 72})), unison);
  EXPECT_EQ(g.order[0][1], 2);
  const std::vector<vm::NoteMove> apart = {{1, 0, 67}};
  EXPECT_FALSE(g.refuses(search::with_moves(unison, apart), apart));
}

// The freeze reads each part's pitch at an onset through the note index
// taken of the input; a candidate, which differs from the input only in
// pitch, is refused exactly when scanning its notes at every touched onset
// finds a pair against its input order that the input did not cross.
TEST(StageFreezes, CrossingsReadThroughTheNoteIndexAnswerAsTheScan) {
  const auto t = tune({72, 71, 72, 74, 72, 71});
  const std::vector<double> times = search::onset_times(t);
  // Part 1 holds notes across onsets and part 2 overlaps itself; part 0
  // stops before the last onset.
  std::vector<vm::Part> input = {part({67, 65, 67, 69, 67}), part({60, 62, 59}, 2), part({55, 53, 52, 50, 48, 47})};
  input[2][2].duration = 2.5;
  const search::CrossFreeze f = search::CrossFreeze::build(times, input);
  for (std::size_t p = 0; p < input.size(); ++p) {
    for (std::size_t o = 0; o < times.size(); ++o) {
      EXPECT_EQ(f.notes[p][o], search::first_sounding(input[p], times[o])) << p << " " << o;
    }
  }
  const auto scanned = [&](std::span<const vm::Part> c, std::size_t p, std::size_t o) -> std::optional<double> {
    const auto k = search::first_sounding(c[p], times[o]);
    return k ? std::optional<double>(c[p][*k].pitch) : std::nullopt;
  };
  const auto plain = [&](std::span<const vm::Part> c, std::span<const vm::NoteMove> moves) {
    for (const vm::NoteMove& m : moves) {
      const vm::StageNote& note = c[m.part][m.note];
      for (std::size_t o = 0; o < times.size(); ++o) {
        if (!(note.start <= times[o] + 1e-9 && times[o] + 1e-9 < note.start + note.duration)) continue;
        for (std::size_t q = 0; q < c.size(); ++q) {
          if (q == m.part) continue;
          const search::Pair pair{std::min(m.part, q), std::max(m.part, q)};
          const std::uint8_t cell = f.order[pair.first][pair.second];
          if (cell == 2 || std::find(f.crossed[o].begin(), f.crossed[o].end(), pair) != f.crossed[o].end()) continue;
          const auto a = scanned(c, pair.first, o);
          const auto b = scanned(c, pair.second, o);
          if (a && b && std::fabs(*a - *b) > 1e-9 && (*a > *b) != (cell == 1)) return true;
        }
      }
    }
    return false;
  };
  std::mt19937 rng(11);
  int refused = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<vm::NoteMove> moves;
    const std::size_t count = 1 + rng() % 3;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = rng() % input.size();
      moves.push_back({p, rng() % input[p].size(), 45.0 + static_cast<double>(rng() % 30)});
    }
    const std::vector<vm::Part> candidate = search::with_moves(input, moves);
    const bool expected = plain(candidate, moves);
    EXPECT_EQ(f.refuses(candidate, moves), expected) << trial;
    refused += expected ? 1 : 0;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 400);
}

TEST(StageFreezes, UnisonsAndTriads) {
  const auto t = tune({76, 76});
  const auto c = same(2, chord({0, 4, 7}, 0, "major"));
  const std::vector<vm::Part> input = {part({67, 67}), part({60, 60}), part({48, 48})};
  const search::UnisonFreeze f = search::UnisonFreeze::build(t, input, c, true);
  // A new unison with a moved part is refused.
  const std::vector<vm::NoteMove> onto = {{1, 1, 67}};
  EXPECT_TRUE(f.refuses(search::with_moves(input, onto), onto));
  const std::vector<vm::NoteMove> elsewhere = {{1, 1, 55}};
  EXPECT_FALSE(f.refuses(search::with_moves(input, elsewhere), elsewhere));
  // Losing the fifth while the third is doubled makes the triad incomplete.
  const search::Triad triad{{0, 4, 7}, 0};
  EXPECT_FALSE(search::UnisonFreeze::incomplete(triad, std::vector<double>{64}, 64));
  EXPECT_TRUE(search::UnisonFreeze::incomplete(triad, std::vector<double>{60, 67}, 72));   // no third
  EXPECT_TRUE(search::UnisonFreeze::incomplete(triad, std::vector<double>{64, 60}, 76));   // doubled, no fifth
  EXPECT_FALSE(search::UnisonFreeze::incomplete(triad, std::vector<double>{64, 60}, 79));  // fifth in the tune
  const search::Triad no_fifth{{0, 4, 10}, 0};
  EXPECT_FALSE(search::UnisonFreeze::incomplete(no_fifth, std::vector<double>{64, 60}, 76));
  const std::vector<vm::NoteMove> thin = {{0, 1, 64}};  // the fifth leaves: 64, 60, 48 under 76
  EXPECT_TRUE(f.refuses(search::with_moves(input, thin), thin));
}

TEST(StageFreezes, SemitonesAgainstTheTune) {
  const auto t = tune({72, 72});
  const std::vector<vm::Part> input = {part({61, 64})};  // a major seventh below: no clash
  const search::TuneClashFreeze f = search::TuneClashFreeze::build(t, input);
  EXPECT_EQ(f.clashes, (std::vector<std::uint64_t>{0, 0}));
  const std::vector<vm::NoteMove> ninth = {{0, 1, 85}};
  EXPECT_TRUE(f.refuses(search::with_moves(input, ninth), ninth));
  const std::vector<vm::NoteMove> seventh = {{0, 1, 61}};
  EXPECT_FALSE(f.refuses(search::with_moves(input, seventh), seventh));
}

TEST(StageFreezes, HarmCountsAtTouchedOnsetsOnly) {
  const auto t = tune({72, 74, 76});
  const auto c = same(3, chord({0, 4, 7}, 0, "major"));
  const std::vector<vm::Part> input = {part({64, 65, 67}), part({60, 59, 60})};
  search::HarmExtra extra;
  const search::HarmFreeze f = search::HarmFreeze::build_ext(t, input, c, 0, extra);
  // A tritone against the tune at onset 2 is new: refused.
  const std::vector<vm::NoteMove> tritone = {{0, 2, 70}};
  EXPECT_TRUE(f.adds(search::with_moves(input, tritone), tritone));
  // An equal count passes.
  const std::vector<vm::NoteMove> equal = {{0, 2, 64}};
  EXPECT_FALSE(f.adds(search::with_moves(input, equal), equal));
}

TEST(StageFreezes, HarmWatchedMeasures) {
  const auto t = tune({72, 74, 76, 77});
  const auto c = same(4, chord({0, 4, 7}, 0, "major"));
  const std::vector<vm::Part> input = {part({64, 65, 67, 69}), part({55, 57, 59, 60})};
  search::HarmExtra leaps;
  leaps.sw[7] = 2;
  const search::HarmFreeze f = search::HarmFreeze::build_ext(t, input, c, 0, leaps);
  // A move of exactly a fifth passes; a hair more is refused.
  const std::vector<vm::NoteMove> fifth = {{1, 1, 62}};  // 55 -> 62 -> 59
  EXPECT_FALSE(f.leaps_refuse(fifth, search::with_moves(input, fifth)));
  const std::vector<vm::NoteMove> seven = {{1, 3, 59 + 7}};
  EXPECT_FALSE(f.leaps_refuse(seven, search::with_moves(input, seven)));
  const std::vector<vm::NoteMove> more = {{1, 3, 59 + 7 + 2e-9}};
  EXPECT_TRUE(f.leaps_refuse(more, search::with_moves(input, more)));

  search::HarmExtra keep;
  keep.sw[21] = 1;  // a second or seventh must stay
  const std::vector<vm::Part> with_second = {part({62, 65, 67, 69}), part({55, 57, 59, 60})};
  const search::HarmFreeze g = search::HarmFreeze::build_ext(t, with_second, c, 0, keep);
  EXPECT_TRUE(g.sev7[0]);
  const std::vector<vm::NoteMove> remove = {{0, 0, 64}};
  EXPECT_TRUE(g.adds(search::with_moves(with_second, remove), remove));
  const std::vector<vm::Part> plain = {part({64, 67, 67, 69}), part({55, 59, 59, 60})};
  const search::HarmFreeze h = search::HarmFreeze::build_ext(t, plain, c, 0, keep);
  EXPECT_FALSE(h.sev7[1]);
  const std::vector<vm::NoteMove> add = {{1, 1, 60}};
  EXPECT_FALSE(h.adds(search::with_moves(plain, add), add));
}

TEST(StageFreezes, BarWindowsAPartComesToHold) {
  // Eight onsets a beat apart; windows of two-beat steps (0..7, 2..7, 4..7).
  const auto t = tune({72, 74, 76, 77, 79, 77, 76, 74});
  const auto c = same(8, chord({0, 4, 7}, 0, "major"));
  const std::vector<vm::Part> input = {part({64, 65, 67, 69, 71, 72, 74, 76}), part({55, 57, 59, 60, 62, 64, 65, 67})};
  search::HarmExtra off;
  search::HarmExtra on;
  on.bar_window = 2000;
  const search::HarmFreeze plain = search::HarmFreeze::build_ext(t, input, c, 0, off);
  const search::HarmFreeze windowed = search::HarmFreeze::build_ext(t, input, c, 0, on);
  ASSERT_EQ(windowed.windows, (std::vector<search::Pair>{{0, 7}, {2, 7}, {4, 7}}));
  EXPECT_EQ(windowed.window_flags, (std::vector<bool>{false, false, false}));
  struct Case {
    std::vector<vm::NoteMove> moves;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{{1, 4, 64}, {1, 6, 67}}, true},      // part 1 holds 64 and 67 over onsets 4..7
      {{{1, 4, 64}}, false},                 // three pitches are left there
      {{{1, 4, 63.6}, {1, 6, 67.4}}, true},  // pitches count rounded
      {{{1, 4, std::numeric_limits<double>::quiet_NaN()}, {1, 6, 67}}, false},  // a NaN is a pitch of its own
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::vector<vm::Part> candidate = search::with_moves(input, cases[k].moves);
    ASSERT_FALSE(plain.adds(candidate, cases[k].moves)) << k;
    EXPECT_EQ(windowed.adds(candidate, cases[k].moves), cases[k].refused) << k;
  }
  // A window the input already holds in never refuses.
  const std::vector<vm::Part> held = {input[0], part({55, 57, 59, 60, 64, 64, 67, 67})};
  const search::HarmFreeze already = search::HarmFreeze::build_ext(t, held, c, 0, on);
  EXPECT_EQ(already.window_flags, (std::vector<bool>{false, false, true}));
  const std::vector<vm::NoteMove> again = {{1, 5, 67}};
  EXPECT_FALSE(already.adds(search::with_moves(held, again), again));
}

TEST(StageFreezes, OuterPerfectsOnlyWhileHopsAreExempt) {
  const auto t = tune({72, 74});
  const auto c = same(2, chord({0, 4, 7}, 0, "major"));
  const std::vector<vm::Part> input = {part({60, 62})};
  search::HarmExtra e;
  e.sw[19] = 1;
  e.sw[29] = 1;
  EXPECT_FALSE(search::HarmFreeze::build_ext(t, input, c, 0, e).outer.has_value());
  const search::HopExemptScope exempt(true);
  EXPECT_TRUE(search::HarmFreeze::build_ext(t, input, c, 0, e).outer.has_value());
}

TEST(StageFreezes, TestsRunInOrderAndAbsentFreezesPass) {
  const auto t = tune({72, 72});
  const std::vector<vm::Part> input = {part({64, 64}), part({60, 60})};
  search::Freezes none;
  const std::vector<vm::NoteMove> cross = {{1, 1, 67}};
  EXPECT_FALSE(none.refuse(search::with_moves(input, cross), cross));
  search::Freezes with_cross;
  with_cross.cross = search::CrossFreeze::build(search::onset_times(t), input);
  EXPECT_TRUE(with_cross.refuse(search::with_moves(input, cross), cross));
}

// The harm and crossing freezes find the onsets a move touches by binary
// search where the onset times ascend: they answer as with the onsets
// scanned (the freeze told its times do not ascend), on tunes with equal
// starts, parts that hold notes, overlap or rest, start or end near an
// onset, notes of NaN start or length, retimed candidates, and every watched
// measure switched on now and then. The answers do not depend on the candidates asked before: the same
// candidates asked backwards answer the same.
TEST(StageFreezes, TouchedOnsetsSearchedAnswerAsScanned) {
  std::mt19937 rng(2812);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int switches[] = {6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27};
  int refused = 0;
  int asked = 0;
  int crossings = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<vm::TuneNote> t;
    double start = 0;
    const int n = pick(1, 12);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && pick(0, 5) != 0) start += 1;
      t.push_back({static_cast<double>(pick(62, 76)), start, 1});
    }
    std::vector<vm::Part> parts;
    const int count = pick(1, 4);
    for (int p = 0; p < count; ++p) {
      vm::Part part;
      const int kind = pick(0, 3);
      for (double x = 0; x <= start; x += kind == 0 ? 1 : kind) {
        if (kind != 0 && pick(0, 4) == 0) continue;  // a rest
        // Now and then a note that overlaps the next one.
        const double length = pick(0, 6) == 0 ? 1.5 : (kind == 0 ? 1 : kind);
        // Now and then a start or end just inside or outside the onset
        // tolerance.
        const double off[] = {0, 0, 0, 0, 5e-10, -5e-10, 2e-9, -2e-9};
        part.push_back({static_cast<double>(pick(45, 80)), x + off[pick(0, 7)], length + off[pick(0, 7)]});
      }
      if (part.empty()) part.push_back({60, 0, 1});
      if (pick(0, 9) == 0) part[static_cast<std::size_t>(pick(0, static_cast<int>(part.size()) - 1))].start = nan;
      if (pick(0, 9) == 0) part[static_cast<std::size_t>(pick(0, static_cast<int>(part.size()) - 1))].duration = nan;
      parts.push_back(std::move(part));
    }
    search::HarmExtra extra;
    for (const int k : switches) {
      if (pick(0, 2) == 0) extra.sw[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(pick(1, 2));
    }
    if (pick(0, 2) == 0) extra.sw[8] = static_cast<std::uint8_t>(pick(1, 31));
    if (pick(0, 3) == 0) extra.bar_window = 2000;
    extra.scale_mask = 0xAB5;
    const auto chords = same(t.size(), chord({0, 4, 7}, 0, "major"));
    const search::HarmFreeze searched =
        search::HarmFreeze::build_ext(t, parts, chords, static_cast<std::uint8_t>(pick(0, 2)), extra);
    ASSERT_TRUE(searched.ascending);
    search::HarmFreeze scanned = searched;
    scanned.ascending = false;
    const search::CrossFreeze cross = search::CrossFreeze::build(search::onset_times(t), parts);
    ASSERT_TRUE(cross.ascending);
    search::CrossFreeze cross_scanned = cross;
    cross_scanned.ascending = false;
    std::vector<std::pair<std::vector<vm::NoteMove>, std::vector<vm::Part>>> candidates;
    for (int c = 0; c < 12; ++c) {
      std::vector<vm::NoteMove> moves;
      const int moved = pick(1, 3);
      for (int k = 0; k < moved; ++k) {
        const auto p = static_cast<std::size_t>(pick(0, count - 1));
        const auto note = static_cast<std::size_t>(pick(0, static_cast<int>(parts[p].size()) - 1));
        moves.push_back({p, note, pick(0, 19) == 0 ? nan : static_cast<double>(pick(45, 80))});
      }
      candidates.emplace_back(moves, search::with_moves(parts, moves));
    }
    std::vector<bool> forward;
    for (const auto& [moves, candidate] : candidates) {
      const bool by_scan = scanned.adds(candidate, moves);
      EXPECT_EQ(searched.adds(candidate, moves), by_scan) << round;
      forward.push_back(by_scan);
      refused += by_scan ? 1 : 0;
      ++asked;
      const bool crossed = cross_scanned.refuses(candidate, moves);
      EXPECT_EQ(cross.refuses(candidate, moves), crossed) << round;
      crossings += crossed ? 1 : 0;
      // A note of the candidate that no longer starts or lasts as it did.
      std::vector<vm::Part> retimed = candidate;
      vm::StageNote& note = retimed[moves[0].part][moves[0].note];
      if (pick(0, 1) == 0) note.start -= 0.5;
      else note.duration += 1;
      EXPECT_EQ(cross.refuses(retimed, moves), cross_scanned.refuses(retimed, moves)) << round;
    }
    for (std::size_t c = candidates.size(); c-- > 0;) {
      EXPECT_EQ(searched.adds(candidates[c].second, candidates[c].first), forward[c]) << round << " " << c;
    }
  }
  // Both answers come up.
  EXPECT_GT(refused, asked / 10);
  EXPECT_LT(refused, asked - asked / 10);
  EXPECT_GT(crossings, asked / 10);
  EXPECT_LT(crossings, asked - asked / 10);
}
