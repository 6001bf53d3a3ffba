#include "stage/enumeration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;

namespace {

vm::Song song_of(std::vector<vm::TuneNote> t, const vm::PlannedChord& c) {
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, c));
}

// The window of every part's note at onset v.
std::vector<vm::NoteMove> window_at(const std::vector<vm::Part>& parts, std::size_t v) {
  std::vector<vm::NoteMove> w;
  for (std::size_t p = 0; p < parts.size(); ++p) w.push_back({p, v, parts[p][v].pitch});
  return w;
}

}  // namespace

TEST(StageEnumeration, OneNoteYieldsItsAlternatives) {
  const vm::Song s = song_of(tune({72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({64})};
  const std::vector<std::size_t> order = {0};
  const search::Candidates c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  // C, E and G within an octave of 64, without 64 itself.
  std::vector<double> pitches;
  for (const auto& m : c.list) {
    ASSERT_EQ(m.size(), 1u);
    pitches.push_back(m[0].pitch);
  }
  EXPECT_EQ(pitches, (std::vector<double>{52, 55, 60, 67, 72, 76}));
  EXPECT_FALSE(c.capped);
  // Near the bottom of the range: nothing under 28, nothing over 42.
  const std::vector<vm::Part> low = {part({30})};
  const vm::Song every = song_of(tune({72}), chord({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0));
  const search::Candidates d = search::enumerate_candidates(every.view(), low, 0, window_at(low, 0), order, false, false);
  EXPECT_EQ(d.list.size(), 14u);  // 28, 29, 31..42
  EXPECT_EQ(d.list.front()[0].pitch, 28);
  EXPECT_EQ(d.list.back()[0].pitch, 42);
}

TEST(StageEnumeration, TheProductStopsAtItsCap) {
  const vm::Song s = song_of(tune({84}), chord({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0));
  const std::vector<vm::Part> parts = {part({70}), part({60}), part({50}), part({40})};
  const std::vector<std::size_t> order = search::mean_pitch_order(parts);
  const search::Candidates c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  EXPECT_TRUE(c.capped);
  EXPECT_EQ(c.list.size(), 1999u);  // 2,000 with the empty combination, which is dropped
  // The third and fourth notes vary only within the first combinations: no
  // candidate moves the first note off its third alternative.
  std::set<double> first_note;
  for (const auto& m : c.list) {
    for (const auto& x : m) {
      if (x.part == 0) first_note.insert(x.pitch);
    }
  }
  EXPECT_LE(first_note.size(), 4u);
}

TEST(StageEnumeration, RelabelledAndPreviousNoteVariants) {
  const vm::Song s = song_of(tune({76, 76}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({60, 60}), part({67, 55})};
  const std::vector<std::size_t> order = {1, 0};
  // Relabel hands the highest pitch to the first part of the order.
  EXPECT_TRUE(search::relabel_at(window_at(parts, 0), order).empty());  // already in register order
  const std::vector<std::size_t> by_mean = {0, 1};
  EXPECT_EQ(search::relabel_at(window_at(parts, 0), by_mean), (search::Moves{{0, 0, 67}, {1, 0, 60}}));
  EXPECT_TRUE(search::relabel_at(window_at(parts, 0), std::vector<std::size_t>{0}).empty());
  // A window of only some parts has no relabelled variants.
  const std::vector<vm::NoteMove> one = {{0, 1, 60}};
  const auto without = search::enumerate_candidates(s.view(), parts, 1, one, by_mean, false, false);
  const auto with_previous = search::enumerate_candidates(s.view(), parts, 1, one, by_mean, true, false);
  EXPECT_GT(with_previous.list.size(), without.list.size());
  bool moves_previous = false;
  for (const auto& m : with_previous.list) {
    for (const auto& x : m) moves_previous = moves_previous || (x.part == 0 && x.note == 0);
  }
  EXPECT_TRUE(moves_previous);
}

TEST(StageEnumeration, EveryCombinationGetsItsRelabelledVariant) {
  const vm::Song s = song_of(tune({76}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({60}), part({67}), part({64})};
  const std::vector<std::size_t> order = {0, 1, 2};
  const auto c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  ASSERT_FALSE(c.capped);
  const auto listed = [&](const search::Moves& m) { return std::find(c.list.begin(), c.list.end(), m) != c.list.end(); };
  // A move of part 2 to 55 leaves it lowest: the variant keeps that move
  // and hands 67 and 60 to parts 0 and 1.
  EXPECT_TRUE(listed(search::Moves{{2, 0, 55}, {0, 0, 67}, {1, 0, 60}}));
  // The unmoved vertical's own relabelling.
  EXPECT_TRUE(listed(search::Moves{{0, 0, 67}, {1, 0, 64}, {2, 0, 60}}));
  // Each combination's variant (the empty one's too), built from the moved
  // vertical, is listed.
  std::vector<search::Moves> all = c.list;
  all.emplace_back();
  std::size_t variants = 0;
  for (const search::Moves& m : all) {
    std::vector<vm::NoteMove> vertical = window_at(parts, 0);
    for (vm::NoteMove& n : vertical) {
      for (const vm::NoteMove& x : m) {
        if (x.part == n.part && x.note == n.note) n.pitch = x.pitch;
      }
    }
    const search::Moves relabel = search::relabel_at(vertical, order);
    if (relabel.empty()) continue;
    search::Moves variant;
    for (const vm::NoteMove& x : m) {
      if (std::none_of(relabel.begin(), relabel.end(), [&](const vm::NoteMove& r) { return r.part == x.part; })) {
        variant.push_back(x);
      }
    }
    variant.insert(variant.end(), relabel.begin(), relabel.end());
    EXPECT_TRUE(listed(variant)) << m.size();
    ++variants;
  }
  EXPECT_GT(variants, 100u);
  // An order naming a part the window lacks gives no variants.
  const auto none = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0),
                                                 std::vector<std::size_t>{0, 1, 3}, false, false);
  EXPECT_EQ(none.list.size() + variants, c.list.size());
}

TEST(StageEnumeration, KeysAndDistinctCandidates) {
  const search::Moves a = {{1, 0, 60}, {0, 2, 64}};
  const search::Moves b = {{0, 2, 64}, {1, 0, 60}};
  EXPECT_EQ(search::candidate_key(a), search::candidate_key(b));
  EXPECT_FALSE(search::candidate_key(search::Moves{{0, 2, 64}, {0, 2, 65}}).has_value());
  // A reused key list holds only the new key.
  search::Moves reused = {{3, 3, 50}, {4, 4, 51}, {5, 5, 52}};
  ASSERT_TRUE(search::candidate_key_into(b, reused));
  EXPECT_EQ(reused, *search::candidate_key(a));
  EXPECT_FALSE(search::candidate_key_into(search::Moves{{0, 2, 64}, {0, 2, 65}}, reused));
  const std::vector<search::Moves> list = {a, b, {{0, 2, 64}, {0, 2, 65}}, {{0, 2, 64}, {0, 2, 65}}};
  EXPECT_EQ(search::distinct_candidates(list), 3u);
}

TEST(StageEnumeration, TuneClashAndSixFourPairs) {
  vm::Song s = song_of(tune({73, 72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({64, 64})};
  const std::vector<std::int64_t> consonances = {3, 4, 8, 9};
  // Against the tune's C sharp: of the classes 4, 5, 9 and 10 above it, 4
  // sounds already and 10 is out of the scale.
  const auto c = search::tune_clash_candidates(s.view(), parts, 0, window_at(parts, 0), consonances, 0xAB5);
  ASSERT_FALSE(c.empty());
  for (const auto& m : c) {
    const auto k = vm::pc(m[0].pitch);
    EXPECT_TRUE(k == 5 || k == 9) << m[0].pitch;
  }
  EXPECT_TRUE(search::tune_clash_candidates(s.view(), parts, 0, window_at(parts, 0), consonances, 0).empty());
  EXPECT_TRUE(search::tune_clash_candidates(s.view(), parts, 1, window_at(parts, 1), consonances, 0xAB5).empty());
  // Six-four pairs move a neighbour onto a tone of its chords, after the
  // empty base and the small existing candidates.
  const vm::Song three = song_of(tune({72, 72, 72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> bass = {part({48, 55, 48})};
  const std::vector<search::Moves> existing = {{{0, 1, 52}}};
  const search::Candidates pairs = search::sixfour_pair_candidates(three.view(), bass, window_at(bass, 1), existing);
  EXPECT_FALSE(pairs.capped);
  ASSERT_FALSE(pairs.list.empty());
  EXPECT_EQ(pairs.list.front(), (search::Moves{{0, 0, 36}}));
  const bool extends_existing = std::any_of(pairs.list.begin(), pairs.list.end(), [](const search::Moves& m) {
    return m.size() == 2 && m[0] == vm::NoteMove{0, 1, 52};
  });
  EXPECT_TRUE(extends_existing);
}

TEST(StageEnumeration, MeanPitchOrder) {
  const std::vector<vm::Part> parts = {part({60, 62}), {}, part({61}), part({70, 52})};
  EXPECT_EQ(search::mean_pitch_order(parts), (std::vector<std::size_t>{0, 2, 3, 1}));
}
