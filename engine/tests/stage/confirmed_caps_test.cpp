#include "stage/confirmed_caps.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
  const std::vector<Case> cases = {
      {{part({72, 72}), part({67, 67}), part({64, 64})}, false},  // the close stack above 64
      {{part({76, 76}), part({67, 67}), part({72, 72})}, true},   // the right classes, another stack
      {{part({72, 72}), part({67, 67}), part({60, 60})}, true},   // under the floor
  };
  for (const Case& k : cases) EXPECT_EQ(rules::h1_prefilter_at(caps, k.parts, 0), k.refused);
  // A note the whole-song re-run already moves passes the time.
  rules::ConfirmedCaps moved = caps;
  moved.h1_whole[2][0] = true;
  EXPECT_FALSE(rules::h1_prefilter_at(moved, cases[2].parts, 0));
  // Times reached by a move: every start inside the moved note's span.
  const std::vector<vm::Part> parts = {{{60, 0, 2}}, part({60, 62})};
  EXPECT_EQ(rules::h1_reached_times(parts, std::vector<vm::NoteMove>{{0, 0, 61}}), (std::vector<double>{0, 1}));
  EXPECT_EQ(rules::h1_reached_times(parts, std::vector<vm::NoteMove>{{1, 1, 61}}), (std::vector<double>{1}));
  EXPECT_TRUE(rules::confirmed_prefiltered(caps, cases[1].parts, std::vector<vm::NoteMove>{{0, 0, 76}}));
  EXPECT_FALSE(rules::confirmed_prefiltered(caps, cases[0].parts, std::vector<vm::NoteMove>{{0, 0, 72}}));
}
