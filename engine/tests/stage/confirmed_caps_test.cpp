/*
 * Checks the caps that rules::confirmed_caps derives from a confirmed song and a set of parts, and
 * the refusals drawn from them. A song declaration is built first and shared by pointer with the
 * caps. The caps hold tables indexed by part and then note, which the checks read beside candidate
 * parts. One test looks at the built tables, one feeds hand-made caps to the quick test, and the
 * last compares two ways to one verdict over generated candidates.
 */
#include "stage/confirmed_caps.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stage/moves.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace rules = vls::rules;
namespace cf = vls::confirmed;
namespace vm = vls::model;
using stage_test::part;

namespace {

std::shared_ptr<const cf::ConfirmedSong> song_for(std::string preset, double voices, std::optional<std::string> placement) {
  stage_test::OracleInput r = stage_test::request(std::move(preset), voices, std::move(placement));
  r.melodyNotes = {{60, 0, 1, {}, {}}, {62, 1, 1, {}, {}}};
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  return std::make_shared<const cf::ConfirmedSong>(cf::song_declaration(
      r, std::nullopt, std::nullopt, std::nullopt, static_cast<std::size_t>(voices), {}));
}

// Caps of three parts sounding together at 0 and 1, with floor 64 and no
// note moved by the whole-song re-run.
rules::ConfirmedCaps three_part_caps() {
  rules::ConfirmedCaps caps;
  caps.song = song_for("gospel-voicings", 3, "above");
  caps.h1_whole.assign(3, std::vector<bool>(2, false));
  caps.h1_floor.assign(3, std::vector<double>(2, 64));
  caps.h1_group.resize(3);
  // Note k of each part starts together, so all three notes of a time carry the same group. The
  // tables fit only parts of two notes each, as the cases below have.
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t k = 0; k < 2; ++k) caps.h1_group[p].push_back(std::vector<rules::NoteRef>{{0, k}, {1, k}, {2, k}});
  }
  return caps;
}

}  // namespace

TEST(StageConfirmedCaps, NothingToKeepGivesNoCaps) {
  EXPECT_FALSE(rules::confirmed_caps(song_for("counterpoint", 1, "below"), std::vector<vm::Part>{part({48, 50})}));
  const auto caps = rules::confirmed_caps(song_for("gospel-voicings", 3, "above"),
                                          std::vector<vm::Part>{part({64, 65}), part({67, 69}), part({72, 74})});
  ASSERT_TRUE(caps);
  ASSERT_EQ(caps->h1_floor.size(), 3u);
  EXPECT_EQ(caps->h1_floor[0][0], 64);  // the highest overlapping tune note, 62, plus 2
  ASSERT_TRUE(caps->h1_group[1][1]);
  EXPECT_EQ(*caps->h1_group[1][1], (std::vector<rules::NoteRef>{{0, 1}, {1, 1}, {2, 1}}));
}

TEST(StageConfirmedCaps, TheCloseStackPreTest) {
  const rules::ConfirmedCaps caps = three_part_caps();
  struct Case {
    std::vector<vm::Part> parts;
    bool refused;
  };
  // The first stack is 72, 67, 64 from the top. Its lowest note sits exactly on the floor of 64
  // and passes, so the floor itself is allowed, while 60 is refused.
  const std::vector<Case> cases = {
      {{part({72, 72}), part({67, 67}), part({64, 64})}, false},  // the close stack above 64
      {{part({76, 76}), part({67, 67}), part({72, 72})}, true},   // the right classes, another stack
      {{part({72, 72}), part({67, 67}), part({60, 60})}, true},   // under the floor
  };
  for (const Case& k : cases) EXPECT_EQ(rules::h1_prefilter_at(caps, k.parts, 0), k.refused);
  // A note the whole-song re-run already moves passes the time.
  rules::ConfirmedCaps moved = caps;
  // One flagged note of the three is enough: these same parts, with 60 under the floor, were
  // refused above.
  moved.h1_whole[2][0] = true;
  EXPECT_FALSE(rules::h1_prefilter_at(moved, cases[2].parts, 0));
  // Times reached by a move: every start inside the moved note's span.
  const std::vector<vm::Part> parts = {{{60, 0, 2}}, part({60, 62})};
  // Part 0's note lasts from 0 to 2, so moving it also reaches the start at 1 in part 1. Moving
  // part 1's second note reaches only 1, as the held note began earlier.
  EXPECT_EQ(rules::h1_reached_times(parts, std::vector<vm::NoteMove>{{0, 0, 61}}), (std::vector<double>{0, 1}));
  EXPECT_EQ(rules::h1_reached_times(parts, std::vector<vm::NoteMove>{{1, 1, 61}}), (std::vector<double>{1}));
  // The parts passed are already the moved ones: the move's pitch, 76, is what part 0 holds at 0.
  EXPECT_TRUE(rules::confirmed_prefiltered(caps, cases[1].parts, std::vector<vm::NoteMove>{{0, 0, 76}}));
  EXPECT_FALSE(rules::confirmed_prefiltered(caps, cases[0].parts, std::vector<vm::NoteMove>{{0, 0, 72}}));
}

TEST(StageConfirmedCaps, PlannedThirdFromTheRecordedNotesIsTheScannedOne) {
  // A C major plan under a tune of G; the parts hold notes over two onsets,
  // fall silent, and overlap with equal and later starts.
  stage_test::OracleInput r = stage_test::request("four-part-satb", 3, std::nullopt);
  for (int i = 0; i < 6; ++i) r.melodyNotes.push_back({67, static_cast<double>(i), 1, {}, {}});
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  const auto song = std::make_shared<const cf::ConfirmedSong>(
      cf::song_declaration(r, std::vector<std::vector<double>>(6, {0, 4, 7}), std::vector<double>(6, 0),
                           std::vector<std::string>(6, "major"), 3, {}));
  ASSERT_TRUE(song->m3);
  const std::vector<vm::Part> parts = {
      {{60, 0, 2}, {60, 2, 1}, {60, 4, 2}},
      {{48, 0, 1}, {52, 0, 3}, {55, 1, 1}, {48, 3, 1}, {52, 5, 1}},
      {{72, 0, 6}, {76, 2, 1}, {72, 2, 2}},
  };
  const auto caps = rules::confirmed_caps(song, parts);
  ASSERT_TRUE(caps);
  // Emptying the recorded notes in a copy makes the refusal do without them, giving the verdict to
  // compare with.
  rules::ConfirmedCaps scanned = *caps;
  scanned.m3_heard.clear();
  const std::vector<double> pitches = {60, 62, 64, 65, 67};
  std::size_t refused = 0;
  for (std::size_t c = 0; c < 200; ++c) {
    std::vector<vm::NoteMove> moves;
    for (std::size_t k = 0; k <= c % 3; ++k) {
      // For k of 0, 1 and 2 the part shifts by 0, 2 and 1, so no candidate moves a note twice.
      // With c = 1 the moves are {1, 3, 50} and {0, 1, 67}.
      const std::size_t p = (c * 7 + k * 5) % parts.size();
      moves.push_back({p, (c * 3 + k) % parts[p].size(), pitches[(c * 11 + k * 3) % pitches.size()] - 12.0 * (p == 1)});
    }
    const std::vector<vm::Part> candidate = vls::search::with_moves(parts, moves);
    for (std::size_t d = 0; d <= song->tune.size(); ++d) {
      // The record was taken from the unmoved parts but is read with the candidate's pitches.
      EXPECT_EQ(song->m3_absent_heard(candidate, d, caps->m3_heard), song->m3_absent_at(candidate, d)) << c << " " << d;
    }
    const bool by_scan = rules::confirmed_refused(scanned, candidate, moves);
    EXPECT_EQ(rules::confirmed_refused(*caps, candidate, moves), by_scan) << c;
    refused += by_scan ? 1 : 0;
  }
  // Both verdicts must occur, or the agreement above could hold trivially.
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, 200u);
}
