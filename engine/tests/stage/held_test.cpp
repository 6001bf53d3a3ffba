/*
 * Checks how repeated chords become spans, when a request counts as held, and how note moves
 * behave while ties are set. The ties are state shared between calls: held::set installs them,
 * leaders_only, expand and with_tied read them without receiving them, and held::take hands them
 * back and leaves none.
 */
#include "stage/held.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace held = vls::held;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::request;

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

vm::Song song_of(std::vector<vm::PlannedChord> chords) {
  std::vector<vm::TuneNote> notes(chords.size());
  return stage_test::song(std::move(notes), std::move(chords));
}

}  // namespace

TEST(HeldSpans, RunsOfOneChord) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0);
  const vm::PlannedChord g = chord({7, 11, 2}, 7);
  EXPECT_EQ(held::spans(song_of({c, g, c})), Spans{});
  EXPECT_EQ(held::spans(song_of({c, c, c, c})), (Spans{{0, 3}}));
  // A span names its first and last index, both inclusive. The single chords at 2 and 6 form no
  // span.
  EXPECT_EQ(held::spans(song_of({c, c, g, c, c, c, g})), (Spans{{0, 1}, {3, 5}}));
  // The same set in another order is another chord.
  EXPECT_EQ(held::spans(song_of({c, chord({4, 0, 7}, 0)})), Spans{});
}

TEST(HeldSpans, HeldPace) {
  auto r = request("basic-triads", 3, "above", "held");
  EXPECT_TRUE(held::held_applies(r));
  r.preset = "counterpoint";
  EXPECT_FALSE(held::held_applies(r));
  r = request("basic-triads", 3, "above");
  EXPECT_FALSE(held::held_applies(r));
  r.heldChordRhythm = true;
  EXPECT_TRUE(held::held_applies(r));
  // The flag is still true here, so a named pace outweighs it.
  r.harmonicPace = "busy";
  EXPECT_FALSE(held::held_applies(r));
}

TEST(HeldTies, MovesWithAndWithoutTies) {
  const std::vector<vm::NoteMove> moves = {{0, 0, 64}, {0, 1, 65}, {3, 9, 70}};
  const std::vector<vm::Part> parts = {stage_test::part({60, 60, 60})};
  held::set(std::nullopt);
  EXPECT_EQ(held::leaders_only(moves), moves);
  EXPECT_EQ(held::expand(moves), moves);
  EXPECT_FALSE(held::with_tied(moves, parts));

  held::Ties ties;
  // Both tables go by part, then note, and state one tie from either end: notes 1 and 2 of part 0
  // follow note 0.
  ties.leaders = {{std::nullopt, 0, 0}};
  ties.followers = {{{1, 2}, {}, {}}};
  held::set(ties);
  // Note 1 has a leader, so its move drops out; part 3 lies outside the tables and passes through.
  EXPECT_EQ(held::leaders_only(moves), (std::vector<vm::NoteMove>{{0, 0, 64}, {3, 9, 70}}));
  EXPECT_EQ(held::expand(moves),
            (std::vector<vm::NoteMove>{{0, 0, 64}, {0, 1, 65}, {3, 9, 70}, {0, 1, 64}, {0, 2, 64}}));
  // Followers get the pitch the parts hold, 60, where expand gave them the leader's new pitch, 64.
  EXPECT_EQ(*held::with_tied(moves, parts),
            (std::vector<vm::NoteMove>{{0, 0, 64}, {0, 1, 65}, {3, 9, 70}, {0, 1, 60}, {0, 2, 60}}));
  const std::vector<vm::NoteMove> outside = {{3, 9, 70}};
  EXPECT_FALSE(held::with_tied(outside, parts));
  EXPECT_EQ(held::expand(outside), outside);
  // Ties of other parts than the given ones are a broken invariant.
  const std::vector<vm::Part> shorter = {stage_test::part({60})};
  EXPECT_EQ(stage_test::panic_text([&] { static_cast<void>(held::with_tied(moves, shorter)); }),
            "held::with_tied: a tied note outside the parts");
  EXPECT_EQ(held::take(), ties);
  EXPECT_FALSE(held::take());
}
