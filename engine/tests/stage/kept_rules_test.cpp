#include "stage/kept_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stage/moves.hpp"
#include "song/onsets.hpp"
#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace rules = vls::rules;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;

TEST(StageKeptRules, RespreadFloors) {
  struct Case {
    double low, high;
    std::size_t interval;
    std::uint16_t counted;
  };
  for (const Case& k : {Case{44, 48, 4, 1}, Case{45, 49, 4, 0}, Case{63, 64, 1, 1}, Case{64, 65, 1, 0},
                        Case{59, 61, 2, 1}, Case{47, 50, 3, 1}, Case{42, 47, 5, 1}, Case{45, 51, 6, 1},
                        Case{46, 52, 6, 0}}) {
    const std::vector<vm::Part> parts = {part({k.high}), part({k.low})};
    EXPECT_EQ(rules::respread_counts_at(parts, 0)[k.interval], k.counted) << k.low << " " << k.high;
  }
  const std::vector<vm::Part> quarter = {part({48.5}), part({44})};
  EXPECT_EQ(rules::respread_counts_at(quarter, 0), rules::RespreadCounts{});
  // One low minor second at the start: replacing it by another passes, a
  // second one at the same index is refused.
  const std::vector<vm::Part> start = {part({61, 60}), part({60, 55}), part({40, 48})};
  const auto floors = rules::respread_caps(start);
  EXPECT_EQ(floors[0][1], 1u);
  const std::vector<vm::NoteMove> swap = {{0, 0, 63}, {1, 0, 62}};
  EXPECT_FALSE(rules::respread_refused(floors, search::with_moves(start, swap), swap));
  const std::vector<vm::NoteMove> two = {{2, 0, 59}};  // 59 under 60: a second minor second
  EXPECT_TRUE(rules::respread_refused(floors, search::with_moves(start, two), two));
  EXPECT_TRUE(rules::respread_cell("basic-triads", "both"));
  EXPECT_TRUE(rules::respread_cell("basic-triads", "below"));
  EXPECT_FALSE(rules::respread_cell("basic-triads", "above"));
  EXPECT_FALSE(rules::respread_cell("four-part-satb", "below"));
}

// The refusal stops counting at the first count past its floor; it answers
// as counting every pair and comparing, on random parts of unequal lengths
// with quarter tones and NaN now and then.
TEST(StageKeptRules, RespreadRefusalAnswersAsTheFullCounts) {
  std::mt19937 rng(4407);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto pitch = [&]() -> double {
    const int kind = pick(0, 19);
    if (kind == 0) return std::nan("");
    return pick(38, 66) + (kind == 1 ? 0.5 : 0.0);
  };
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    const int count = pick(2, 5);
    std::vector<vm::Part> start;
    for (int p = 0; p < count; ++p) {
      vm::Part notes;
      for (int k = pick(1, 4); k > 0; --k) notes.push_back({pitch(), static_cast<double>(notes.size()), 1});
      start.push_back(std::move(notes));
    }
    const auto floors = rules::respread_caps(start);
    std::vector<vm::NoteMove> moves;
    for (int k = pick(1, 3); k > 0; --k) {
      const auto p = static_cast<std::size_t>(pick(0, count - 1));
      moves.push_back({p, static_cast<std::size_t>(pick(0, static_cast<int>(start[p].size()) - 1)), pitch()});
    }
    const std::vector<vm::Part> candidate = search::with_moves(start, moves);
    bool want = false;
    for (const vm::NoteMove& m : moves) {
      const rules::RespreadCounts counts = rules::respread_counts_at(candidate, m.note);
      const rules::RespreadCounts floor = m.note < floors.size() ? floors[m.note] : rules::RespreadCounts{};
      for (std::size_t n = 1; n <= 6; ++n) want = want || counts[n] > floor[n];
    }
    EXPECT_EQ(rules::respread_refused(floors, candidate, moves), want) << round;
    refused += want ? 1 : 0;
  }
  EXPECT_GT(refused, 100);
  EXPECT_LT(refused, 1900);
}

TEST(StageKeptRules, FinalChordTones) {
  const auto t = tune({72, 72});
  const std::vector<std::int64_t> tones = {0, 4, 7};
  // Part 1's last note starts 1e-8 late: not a cell; part 2 sits on a
  // non-tone at the start: free.
  const std::vector<vm::Part> parts = {part({64, 64}), {{60, 0, 1}, {60, 1 + 1e-8, 1}}, part({62, 62})};
  const auto caps = rules::final_caps(t, tones, parts);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->cells, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
  EXPECT_TRUE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{0, 1, 65}}));
  EXPECT_FALSE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{0, 1, 67}}));
  EXPECT_FALSE(rules::final_refused(*caps, std::vector<vm::NoteMove>{{1, 1, 61}, {2, 1, 61}}));
  EXPECT_FALSE(rules::final_caps({}, tones, parts));
  EXPECT_TRUE(rules::final_caps(t, {}, parts)->cells.empty());
}

// Moves of notes below every cell's are passed over unread; every move
// answers as a plain look through the cells, for caps whose cells sit at
// one note index or at several.
TEST(StageKeptRules, FinalChordTonesSkipEarlierNotes) {
  const auto t = tune({72, 72});
  const std::vector<std::int64_t> tones = {0, 4, 7};
  const std::vector<std::vector<vm::Part>> starts = {
      {part({64, 64}), part({60, 60}), part({62, 62})},
      // Part 1 holds one note from the last onset: its cell is note 0.
      {part({64, 64}), {{60, 1, 1}}, part({62, 62})},
  };
  const std::size_t lowest[] = {1, 0};
  for (std::size_t c = 0; c < starts.size(); ++c) {
    const auto caps = rules::final_caps(t, tones, starts[c]);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->lowest_note, lowest[c]);
    // The same cells without the lower bound read every move.
    const rules::FinalCaps unbounded{caps->cells, caps->tones};
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t k = 0; k < 2; ++k) {
        for (const double pitch : {60.0, 61.0, 64.0, 65.0, 67.0, 72.0}) {
          const std::vector<vm::NoteMove> moves = {{p, k, pitch}};
          bool plain = false;
          for (const auto& cell : caps->cells) {
            plain = plain || (cell == std::pair{p, k} && pitch != 60 && pitch != 64 && pitch != 67 && pitch != 72);
          }
          EXPECT_EQ(rules::final_refused(*caps, moves), plain) << c << " " << p << " " << k << " " << pitch;
          EXPECT_EQ(rules::final_refused(unbounded, moves), plain) << c << " " << p << " " << k << " " << pitch;
        }
      }
    }
  }
}

TEST(StageKeptRules, EngineSplit) {
  const vm::Song s = stage_test::song(tune({72, 72, 72}), std::vector<vm::PlannedChord>(3, stage_test::chord({0}, 0)));
  // One part above, one below; at onset 2 the upper part doubles the tune.
  const std::vector<vm::Part> parts = {part({76, 76, 72}), part({60, 60, 60})};
  const rules::SplitCaps caps = rules::split_caps(s.tune, parts, 2, 1);
  EXPECT_EQ(caps.matches, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 1, 70}}),
                                   std::vector<vm::NoteMove>{{0, 1, 70}}));
  EXPECT_FALSE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 1, 79}}),
                                    std::vector<vm::NoteMove>{{0, 1, 79}}));
  // A NaN pitch sounds level with the tune.
  EXPECT_TRUE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{1, 0, NAN}}),
                                   std::vector<vm::NoteMove>{{1, 0, NAN}}));
  // Not examined where the start did not honour the split.
  EXPECT_FALSE(rules::split_refused(caps, s.view(), search::with_moves(parts, std::vector<vm::NoteMove>{{0, 2, 60}}),
                                    std::vector<vm::NoteMove>{{0, 2, 60}}));
  EXPECT_EQ(stage_test::panic_text([&] { (void)rules::split_caps(s.tune, parts, 3, 1); }),
            "the engine split: the geometry's parts are the stage input's");
  // A move outside the parts stops the run even after a move the split
  // refuses, with the onset index and without.
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, parts);
  vm::SongView indexed = s.view();
  indexed.onsets = &index;
  const std::vector<vm::Part> refusing = search::with_moves(parts, std::vector<vm::NoteMove>{{0, 1, 70}});
  for (const vm::NoteMove& outside : {vm::NoteMove{2, 0, 60}, vm::NoteMove{1, 3, 60}}) {
    const std::vector<vm::NoteMove> moves = {{0, 1, 70}, {1, 0, 55}, outside};
    for (const vm::SongView& view : {s.view(), indexed}) {
      EXPECT_EQ(stage_test::panic_text([&] { (void)rules::split_refused(caps, view, refusing, moves); }),
                "a note move outside the parts");
    }
  }
}

TEST(StageKeptRules, GuaranteesAgainstTheStart) {
  const auto t = tune({72, 72});
  const std::vector<vls::guarantees::Plan> plans(2, vls::guarantees::Plan{0, {0, 4, 7}, "major"});
  const std::uint8_t kept = vls::guarantees::kRootCoverage | vls::guarantees::kThirdCoverage;
  // Onset 0 already lacks the third; onset 1 has it.
  const std::vector<vm::Part> parts = {part({67, 64}), part({60, 60})};
  const auto caps = rules::guarantee_caps(t, parts, kept, plans);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->at_input, (std::vector<std::uint8_t>{vls::guarantees::kThirdCoverage, 0}));
  const std::vector<vm::NoteMove> lose = {{0, 1, 67}};
  const vm::Song s = stage_test::song(t, std::vector<vm::PlannedChord>(2, stage_test::chord({0}, 0)));
  EXPECT_TRUE(rules::guarantees_refused(*caps, s.view(), search::with_moves(parts, lose), lose));
  const std::vector<vm::NoteMove> same = {{0, 0, 55}};
  EXPECT_FALSE(rules::guarantees_refused(*caps, s.view(), search::with_moves(parts, same), same));
  EXPECT_FALSE(rules::guarantee_caps(t, parts, 0, plans));
  EXPECT_FALSE(rules::guarantees_refused(*caps, s.view(), parts, {}));
}

// The refusals that read each part's sounding note from the song's onset
// index, and the onsets a move reaches from the caps, answer as the scans
// do, on random tunes (equal starts now and then) and parts that follow the
// tune, hold notes or rest, with random moves.
TEST(StageKeptRules, IndexedRefusalsAnswerAsTheScans) {
  std::mt19937 rng(1228);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::uint8_t cells[] = {0xE1, 0xF3, 0x01, 0x08};
  int refused = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<vm::TuneNote> t;
    double start = 0;
    const int n = pick(1, 8);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && pick(0, 5) != 0) start += 1;
      t.push_back({static_cast<double>(pick(60, 76)), start, 1});
    }
    std::vector<vm::Part> parts;
    const int count = pick(2, 4);
    for (int p = 0; p < count; ++p) {
      vm::Part part;
      const int kind = pick(0, 2);
      if (kind == 0) {
        for (const vm::TuneNote& x : t) part.push_back({static_cast<double>(pick(40, 84)), x.start, 1});
      } else {
        for (double x = 0; x <= start; x += kind) {
          if (pick(0, 4) != 0) part.push_back({static_cast<double>(pick(40, 84)), x, static_cast<double>(kind)});
        }
      }
      if (part.empty()) part.push_back({static_cast<double>(pick(40, 84)), 0, 1});
      parts.push_back(std::move(part));
    }
    std::vector<vls::guarantees::Plan> plans(t.size(), vls::guarantees::Plan{0, {0, 4, 7}, "major"});
    const vm::Song s = stage_test::song(t, std::vector<vm::PlannedChord>(t.size(), stage_test::chord({0}, 0)));
    const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(t, parts);
    vm::SongView indexed = s.view();
    indexed.onsets = &index;
    const auto above = static_cast<std::size_t>(pick(0, count));
    const rules::SplitCaps split = rules::split_caps(t, parts, parts.size(), above);
    // Each onset matches as `onset_matches` finds it, and each note lists the
    // onsets it sounds at that kept the split, and only those.
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(split.matches[i], rules::onset_matches(t, parts, i, split.above, split.below)) << round << " " << i;
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        std::vector<std::size_t> matching;
        for (std::size_t i = 0; i < t.size(); ++i) {
          if (split.matches[i] && vls::context::sounding_note_index(parts[p], t[i].start) == k) matching.push_back(i);
        }
        EXPECT_EQ(split.onsets[p][k], matching) << round << " " << p << " " << k;
      }
    }
    const std::uint8_t cell = cells[static_cast<std::size_t>(pick(0, 3))];
    const auto guarantees = rules::guarantee_caps(t, parts, cell, plans);
    for (int c = 0; c < 20; ++c) {
      std::vector<vm::NoteMove> moves;
      const int moved = pick(1, 3);
      for (int k = 0; k < moved; ++k) {
        const auto p = static_cast<std::size_t>(pick(0, count - 1));
        const auto note = static_cast<std::size_t>(pick(0, static_cast<int>(parts[p].size()) - 1));
        moves.push_back({p, note, static_cast<double>(pick(40, 84))});
      }
      const std::vector<vm::Part> candidate = search::with_moves(parts, moves);
      const bool by_scan = rules::split_refused(split, s.view(), candidate, moves);
      EXPECT_EQ(rules::split_refused(split, indexed, candidate, moves), by_scan) << round << " " << c;
      // Refused exactly when an onset a moved note covers kept the split at
      // the start and the candidate no longer does.
      bool broken = false;
      for (const vm::NoteMove& m : moves) {
        for (const std::size_t i : split.onsets[m.part][m.note])
          broken = broken || (split.matches[i] && !rules::onset_matches(t, candidate, i, split.above, split.below));
      }
      EXPECT_EQ(by_scan, broken) << round << " " << c;
      refused += by_scan ? 1 : 0;
      ASSERT_TRUE(guarantees);
      if (c == 0) {
        // Each note's reach covers the onsets it sounds over, found by a scan.
        for (std::size_t p = 0; p < parts.size(); ++p) {
          for (std::size_t k = 0; k < parts[p].size(); ++k) {
            const vm::StageNote& note = parts[p][k];
            std::vector<std::size_t> covers;
            for (std::size_t d = 0; d < t.size(); ++d) {
              if (note.start <= t[d].start + 1e-9 && t[d].start + 1e-9 < note.start + note.duration) covers.push_back(d);
            }
            EXPECT_EQ(guarantees->reach[p][k].covers, covers) << round << " " << p << " " << k;
          }
        }
      }
      // The caps without their per-note reach and whole-class tables give
      // the scanned answer.
      rules::GuaranteeCaps scanned = *guarantees;
      scanned.reach.clear();
      scanned.quick.clear();
      const bool full = rules::guarantees_refused(scanned, s.view(), candidate, moves);
      EXPECT_EQ(rules::guarantees_refused(*guarantees, indexed, candidate, moves), full) << round << " " << c;
      EXPECT_EQ(rules::guarantees_refused(*guarantees, s.view(), candidate, moves), full) << round << " " << c;
      // A moved note that no longer lasts as it did is scanned.
      std::vector<vm::Part> retimed = candidate;
      retimed[moves[0].part][moves[0].note].duration += 1;
      EXPECT_EQ(rules::guarantees_refused(*guarantees, s.view(), retimed, moves),
                rules::guarantees_refused(scanned, s.view(), retimed, moves))
          << round << " " << c;
    }
  }
  // Both answers come up.
  EXPECT_GT(refused, 100);
  EXPECT_LT(refused, 11900);
}

TEST(StageKeptRules, RankException) {
  vls::context::Scope s;
  vls::faults::Faults a;
  vls::faults::Faults b;
  EXPECT_FALSE(rules::rank_exception(a, b, s));
}

TEST(StageKeptRules, GuaranteeReachAtTheTolerances) {
  // Notes that start or end a hair from an onset, over equal starts; a tune
  // whose starts fall is scanned.
  const std::vector<vm::Part> parts = {
      {{60, 1 + 1e-9, 1}, {60, 1 + 2e-9, 1}, {60, 0, 2 + 1e-9}, {60, 0, 2 + 2e-9}, {60, 3, -1}, {60, 2, 0}}};
  for (const std::vector<double>& starts : {std::vector<double>{0, 1, 1, 2, 3}, std::vector<double>{0, 2, 1, 1, 3}}) {
    std::vector<vm::TuneNote> t;
    for (const double s : starts) t.push_back({72, s, 1});
    const std::vector<vls::guarantees::Plan> plans(t.size(), vls::guarantees::Plan{0, {0, 4, 7}, "major"});
    const auto caps = rules::guarantee_caps(t, parts, vls::guarantees::kBassGuard, plans);
    ASSERT_TRUE(caps);
    for (std::size_t k = 0; k < parts[0].size(); ++k) {
      const vm::StageNote& note = parts[0][k];
      std::vector<std::size_t> covers;
      for (std::size_t d = 0; d < t.size(); ++d) {
        if (note.start <= t[d].start + 1e-9 && t[d].start + 1e-9 < note.start + note.duration) covers.push_back(d);
      }
      EXPECT_EQ(caps->reach[0][k].covers, covers) << starts[1] << " " << k;
    }
  }
}
