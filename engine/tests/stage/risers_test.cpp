#include "stage/risers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace risers = vls::risers;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

TEST(StageRisers, ContraryPerfects) {
  // The tune holds its pitch, so only the two parts can move together.
  const auto t = tune({84, 84});
  struct Case {
    std::vector<vm::Part> parts;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {{part({67, 69}), part({60, 62})}, 0},  // a fifth to a fifth, the same way
      {{part({67, 74}), part({60, 55})}, 1},  // a fifth to a twelfth, opposite ways
      {{part({72, 67}), part({60, 67})}, 1},  // an octave to a unison
      {{part({72, 72}), part({60, 48})}, 0},  // one voice holds its pitch
  };
  for (const Case& k : cases) EXPECT_EQ(risers::contrary_count(t, k.parts), k.count);
}

namespace {

// The count read plainly: every note is looked at for every time.
std::uint64_t plain_contrary_count(const std::vector<vm::TuneNote>& t, const std::vector<vm::Part>& parts) {
  std::vector<vm::Part> lines(1);
  for (const vm::TuneNote& n : t) lines[0].push_back({n.pitch, n.start, n.duration});
  lines.insert(lines.end(), parts.begin(), parts.end());
  std::vector<double> times;
  for (const vm::Part& l : lines) {
    for (const vm::StageNote& n : l) times.push_back(n.start);
  }
  std::sort(times.begin(), times.end());
  std::vector<double> distinct;
  for (const double x : times) {
    if (distinct.empty() || std::fabs(x - distinct.back()) >= 1e-9) distinct.push_back(x);
  }
  const auto sounding = [](const vm::Part& l, double x) -> std::optional<double> {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < l.size(); ++k) {
      if (l[k].start <= x + 1e-9 && x + 1e-9 < l[k].start + l[k].duration && (!best || l[k].start > l[*best].start)) {
        best = k;
      }
    }
    if (!best) return std::nullopt;
    return l[*best].pitch;
  };
  std::uint64_t n = 0;
  for (std::size_t k = 1; k < distinct.size(); ++k) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const auto ai = sounding(lines[i], distinct[k - 1]);
        const auto aj = sounding(lines[j], distinct[k - 1]);
        const auto bi = sounding(lines[i], distinct[k]);
        const auto bj = sounding(lines[j], distinct[k]);
        if (!ai || !aj || !bi || !bj || *bi == *ai || *bj == *aj) continue;
        // A NaN distance has no class.
        const auto cls = [](double a, double b) -> std::int64_t {
          const double d = std::floor(std::fabs(a - b) + 0.5);
          return std::isnan(d) ? -1 : static_cast<std::int64_t>(d) % 12;
        };
        const std::int64_t x = cls(*ai, *aj);
        if (x == cls(*bi, *bj) && (x == 7 || x == 0) && (*bi > *ai) != (*bj > *aj)) ++n;
      }
    }
  }
  return n;
}

}  // namespace

TEST(StageRisers, ContraryPerfectsOverHeldNotesRestsAndShuffledParts) {
  // Parts in no particular order, with held and overlapping notes, equal
  // starts, rests and starts a hair apart.
  std::uint64_t seed = 12345;
  const auto next = [&](std::uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  const std::vector<double> fifths = {48, 55, 60, 62, 67, 72, 74, 79};
  std::uint64_t total = 0;
  std::uint64_t moved_total = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<vm::TuneNote> t;
    const std::size_t tune_notes = 4 + next(4);
    for (std::size_t k = 0; k < tune_notes; ++k) {
      t.push_back({84 + static_cast<double>(next(3)), static_cast<double>(k), 1.0});
    }
    std::vector<vm::Part> parts(1 + next(3));
    for (vm::Part& p : parts) {
      const std::size_t notes = 3 + next(6);
      for (std::size_t k = 0; k < notes; ++k) {
        const double start = static_cast<double>(next(12)) / 2 + (next(5) == 0 ? 1e-10 : 0);
        const double duration = next(6) == 0 ? 0.0 : static_cast<double>(1 + next(6)) / 2;
        p.push_back({fifths[next(fifths.size())], start, duration});
      }
    }
    const std::uint64_t count = risers::contrary_count(t, parts);
    EXPECT_EQ(count, plain_contrary_count(t, parts)) << "round " << round;
    total += count;
    // A grid built on these parts counts any re-pitching of them as the
    // plain count does.
    const risers::ContraryGrid grid = risers::ContraryGrid::of(t, parts);
    std::vector<vm::Part> moved = parts;
    for (vm::Part& p : moved) {
      for (vm::StageNote& n : p) {
        if (next(2) == 0) n.pitch = fifths[next(fifths.size())];
      }
    }
    // Now and then a pitch no count can class.
    if (next(8) == 0) moved[0][0].pitch = std::nan("");
    ASSERT_TRUE(grid.fits(t, moved));
    const std::uint64_t moved_count = grid.count(t, moved);
    EXPECT_EQ(moved_count, plain_contrary_count(t, moved)) << "round " << round;
    // Counting only the steps the re-pitched notes reach gives the same.
    EXPECT_EQ(grid.count_moved(t, parts, count, moved), moved_count) << "round " << round;
    EXPECT_EQ(grid.count_moved(t, moved, moved_count, parts), count) << "round " << round;
    moved_total += moved_count;
  }
  EXPECT_GT(total, 10u);
  EXPECT_GT(moved_total, 10u);
}

TEST(StageRisers, ContraryGridFitsOnlyItsOwnShape) {
  const auto t = tune({84, 84, 84});
  const std::vector<vm::Part> parts = {part({67, 69, 71}), part({60, 62, 64})};
  const risers::ContraryGrid grid = risers::ContraryGrid::of(t, parts);
  EXPECT_TRUE(grid.fits(t, parts));
  const auto changed = [&](auto change) {
    std::vector<vm::Part> p = parts;
    change(p);
    return p;
  };
  const std::vector<std::vector<vm::Part>> others = {
      changed([](auto& p) { p[1][2].start += 0.5; }),
      changed([](auto& p) { p[0][0].duration = 2; }),
      changed([](auto& p) { p[1].pop_back(); }),
      changed([](auto& p) { p.pop_back(); }),
      changed([](auto& p) { p.push_back(part({48})); }),
      changed([](auto& p) { p[0][1].start = std::nextafter(p[0][1].start, 2.0); }),  // bit for bit
  };
  for (std::size_t k = 0; k < others.size(); ++k) EXPECT_FALSE(grid.fits(t, others[k])) << "case " << k;
  EXPECT_FALSE(grid.fits(tune({84, 84}), parts));
  // The rule still counts a candidate of another shape, without the grid.
  Scope s;
  s.voice_count = 2;
  s.risers = 1;
  s.full_lines = true;
  risers::RisersRun run;
  const vls::faults::Faults none;
  std::vector<vm::Part> longer = {part({67, 74, 74}), part({60, 55, 55})};
  longer[0][2].duration = 3;
  EXPECT_TRUE(risers::refuses(t, run, parts, longer, s, none, none));
  EXPECT_EQ(run.counters[0], 1u);
}

TEST(StageRisers, VerdictsAndTheRuleSwitch) {
  Scope s;
  s.voice_count = 2;
  vls::faults::Faults now;
  vls::faults::Faults then;
  EXPECT_EQ(risers::verdict({true, true, false}, now, then, s), "contraryPerfects");
  EXPECT_EQ(risers::verdict({false, true, true}, now, then, s), "plannedVsSoundingMismatch");
  EXPECT_EQ(risers::verdict({false, false, true}, now, then, s), "severePair");
  EXPECT_FALSE(risers::verdict({false, false, false}, now, then, s));
  // Off unless the rule and the full lines are on.
  risers::RisersRun run;
  const auto t = tune({84, 84});
  const std::vector<vm::Part> current = {part({67, 69}), part({60, 62})};
  const std::vector<vm::Part> candidate = {part({67, 74}), part({60, 55})};
  EXPECT_FALSE(risers::refuses(t, run, current, candidate, s, now, then));
  s.risers = 1;
  EXPECT_FALSE(risers::refuses(t, run, current, candidate, s, now, then));
  s.full_lines = true;
  EXPECT_TRUE(risers::refuses(t, run, current, candidate, s, now, then));
  EXPECT_EQ(run.counters[0], 1u);
  // The current count is kept with the parts it came from.
  ASSERT_TRUE(run.cache);
  EXPECT_EQ(run.cache->second, 0u);
  EXPECT_FALSE(risers::refuses(t, run, candidate, candidate, s, now, then));
  EXPECT_EQ(run.cache->second, 1u);
}

namespace {

// Judges a candidate from each current set of parts in turn (the next set,
// or the set itself); the count kept is always the current parts' own.
void expect_current_counts(const std::vector<vm::TuneNote>& t, const std::vector<std::vector<vm::Part>>& currents,
                           bool against_next) {
  Scope s;
  s.voice_count = 2;
  s.risers = 1;
  s.full_lines = true;
  const vls::faults::Faults none;
  risers::RisersRun run;
  for (std::size_t i = 0; i < currents.size(); ++i) {
    const std::vector<vm::Part>& candidate = currents[against_next ? (i + 1) % currents.size() : i];
    (void)risers::refuses(t, run, currents[i], candidate, s, none, none);
    ASSERT_TRUE(run.cache);
    EXPECT_EQ(run.cache->second, risers::contrary_count(t, currents[i])) << i;
  }
}

}  // namespace

TEST(StageRisers, CurrentCountFollowsTheCurrentParts) {
  // Each current set of parts is counted from the one before where they
  // share a shape; a part of another shape builds the grid anew, and the
  // parts before it are never counted from.
  vm::Part longer = part({67, 74, 74, 72});
  longer[2].duration = 2;
  const std::vector<std::vector<vm::Part>> currents = {
      {part({67, 69, 67, 72}), part({60, 62, 60, 65})}, {part({67, 74, 67, 72}), part({60, 55, 60, 65})},
      {part({72, 67, 72, 67}), part({60, 67, 60, 67})}, {part({72, 67, 72, 67}), part({60, 67, 60, 67})},
      {longer, part({60, 55, 62, 65})},                 {part({67, 74, 67, 74}), part({60, 55, 60, 55})},
      {part({67, 69, 67, 72}), part({60, 62, 60, 65})},
  };
  expect_current_counts(tune({84, 84, 79, 84}), currents, true);
}

TEST(StageRisers, CurrentPartsAreKnownAgainOnlyWhenEqual) {
  // The same pitches split otherwise between the parts, one pitch more or
  // less, and an equal set again: the kept count serves only the equal one.
  const std::vector<std::vector<vm::Part>> currents = {
      {part({72, 67, 72}), part({60, 67})},     {part({72, 67}), part({72, 60, 67})},
      {part({72, 67}), part({72, 60, 67})},     {part({72, 67, 72}), part({60, 67, 60})},
      {part({72, 67, 72}), part({60, 67})},     {part({72, 67, 72}), part({60, 67}), part({48})},
      {part({72, 67, 72}), part({60, 67})},
  };
  expect_current_counts(tune({84, 84, 84}), currents, false);
}

TEST(StageRisers, WindowOfTheChangedNotes) {
  const std::vector<harmony_core::types::Note> melody = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}, {76, 2, 1, {}, {}}};
  harmony_core::engine::output_adapter_types::OutputHarmonyVoice v;
  v.notes = {{60, 0, 1, {}, {}}, {62, 1, 1, {}, {}}, {64, 2, 1, {}, {}}};
  const std::vector<vm::Part> current = {part({60, 62, 64})};
  EXPECT_FALSE(risers::window_of(melody, std::vector{v}, current, current));
  const std::vector<vm::Part> moved = {part({60, 65, 64})};
  EXPECT_EQ(risers::window_of(melody, std::vector{v}, current, moved), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(StageRisers, SonorityCountsKeptByWindowMatchFreshOnes) {
  // C major planned under a tune C E G, two voices below.
  risers::RisersSong song;
  song.melody = {{72, 0, 1, {}, {}}, {76, 1, 1, {}, {}}, {79, 2, 1, {}, {}}};
  song.scale = {0, 2, 4, 5, 7, 9, 11};
  song.preset = "basic-triads";
  song.placement = "below";
  song.chord_roots = std::vector<double>{0, 0, 0};
  song.chord_qualities = std::vector<std::string>{"major", "major", "major"};
  song.chord_pcs = std::vector<std::vector<double>>{{0, 4, 7}, {0, 4, 7}, {0, 4, 7}};
  song.voice_count = 2;
  for (const std::vector<double>& line : {std::vector<double>{67, 67, 67}, std::vector<double>{64, 60, 64}}) {
    harmony_core::engine::output_adapter_types::OutputHarmonyVoice v;
    for (std::size_t k = 0; k < line.size(); ++k) v.notes.push_back({line[k], static_cast<double>(k), 1, {}, {}});
    song.voices.push_back(v);
  }
  const std::vector<vm::Part> current = {part({67, 67, 67}), part({64, 60, 64})};
  const auto song_tune = tune({72, 76, 79});
  // Re-pitchings over one note, two notes and the whole line, some asked
  // twice, so kept windows are found again.
  const std::vector<std::vector<vm::Part>> candidates = {
      {part({65, 67, 67}), part({57, 60, 64})}, {part({67, 71, 67}), part({64, 65, 64})},
      {part({65, 67, 67}), part({57, 60, 64})}, {part({66, 66, 67}), part({61, 61, 64})},
      {part({67, 67, 65}), part({64, 60, 59})}, {part({67, 71, 67}), part({64, 65, 64})},
      {part({65, 65, 65}), part({57, 57, 57})}, {part({67, 67, 67}), part({64, 60, 64})},
      {part({65, 71, 67}), part({64, 65, 64})}, {part({65, 67, 67}), part({60, 60, 64})},
  };
  bool some_rise = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<risers::RisersSong::WindowCounts> kept;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      const auto fresh = song.sonority_delta(candidates[i], candidates[j]);
      EXPECT_EQ(song.sonority_delta(candidates[i], candidates[j], &kept), fresh) << "from " << i << " to " << j;
      some_rise = some_rise || fresh.first != 0 || fresh.second != 0;
    }
    EXPECT_LT(kept.size(), candidates.size() - 1);
  }
  EXPECT_TRUE(some_rise);
  // Counts kept by what a window reads are the fresh ones, for parts short
  // of the voices' notes (the voices' own pitches count there) and a memo
  // emptied when full; a NaN pitch stops both alike and is not kept.
  std::vector<std::vector<vm::Part>> sets = candidates;
  sets.push_back({part({65, 67}), part({57})});
  risers::RisersSong::CountsMemo memo;
  memo.limit = 8;
  const std::vector<vm::Part> nan_set = {part({65, 67, 67}), part({57, 60, std::nan("")})};
  const std::string fresh_panic = stage_test::panic_text([&] { (void)song.window_counts(nan_set, 1, 2); });
  EXPECT_FALSE(fresh_panic.empty());
  for (int ask = 0; ask < 2; ++ask) {
    EXPECT_EQ(stage_test::panic_text([&] { (void)song.window_counts(nan_set, 1, 2, memo); }), fresh_panic);
  }
  EXPECT_TRUE(memo.counts.empty());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      for (std::size_t first = 0; first < 3; ++first) {
        for (std::size_t last = first; last < 3; ++last) {
          EXPECT_EQ(song.window_counts(sets[k], first, last, memo), song.window_counts(sets[k], first, last))
              << k << " " << first << " " << last;
        }
      }
    }
  }
  EXPECT_LE(memo.counts.size(), memo.limit);
  // The rule keeps them only while the current parts stay the same: each
  // verdict is the one a fresh run gives, as the current parts change.
  Scope s;
  s.voice_count = 2;
  s.risers = 1;
  s.full_lines = true;
  const vls::faults::Faults none;
  risers::RisersRun run = risers::RisersRun::make(song);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      risers::RisersRun fresh = risers::RisersRun::make(song);
      const bool want = risers::refuses(song_tune, fresh, candidates[i], candidates[j], s, none, none);
      EXPECT_EQ(risers::refuses(song_tune, run, candidates[i], candidates[j], s, none, none), want)
          << "from " << i << " to " << j;
      refused += want ? 1 : 0;
    }
  }
  EXPECT_GT(refused, 0u);
}
