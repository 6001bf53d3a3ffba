#include "repair/drop_voicings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/repair_test_support.hpp"

namespace dv = harmony_core::engine::drop_voicings;
using namespace repair_test;

namespace {

TEST(DropVoicings, StackTable) {
  struct Case {
    std::vector<double> stack;
    std::string name;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{72, 67, 64, 60}, "drop2", {72, 64, 60, 55}},
      {{72, 67, 64, 60}, "drop3", {72, 67, 60, 52}},
      {{72, 67, 64, 60}, "drop2and4", {72, 64, 55, 48}},
      {{72, 67, 64}, "drop2and4", {72, 64, 55}},  // no fourth pitch to drop
      {{30, 20}, "drop3", {30, 24}},              // nothing dropped, still raised and sorted
      {{20, 30}, "drop3", {30, 24}},
      {{20, 30}, "close", {20, 30}},          // "close" is a true no-op
      {{10}, "drop2", {10}},                  // a single pitch is left alone
      {{62, 10, 70}, "Drop2", {70, 62, 24}},  // unknown name: no drop, but raised and sorted
      {{}, "drop2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dv::apply_drop_voicing(c.stack, c.name), c.expected);
  }
}

TEST(DropVoicings, EveryVoiceKeepsItsRankInTheStack) {
  // Voice order is not pitch order: the stack is sorted before the drop.
  const auto out = dv::apply_drop_voicing_to_voices(voices({{64}, {72}, {60}, {67}}), "drop2");
  EXPECT_EQ(pitches(out), (Pitches{{60}, {72}, {55}, {64}}));
}

TEST(DropVoicings, StacksFormByNoteIndexAndSkipLonelyNotes) {
  // Note 1 is shared by two voices; note 2 belongs to voice 0 alone and
  // keeps its pitch even below 24.
  const auto out = dv::apply_drop_voicing_to_voices(voices({{72, 70, 20}, {67, 10}}), "drop3");
  EXPECT_EQ(pitches(out), (Pitches{{72, 70, 20}, {67, 24}}));
  // Ids, starts and durations are untouched.
  EXPECT_EQ(out[1].id, "v1");
  EXPECT_EQ(out[1].notes[1].start, 1);
}

TEST(DropVoicings, SingleVoiceAndCloseChangeNothing) {
  const auto low = voices({{10, 20}, {15, 30}});
  EXPECT_EQ(dv::apply_drop_voicing_to_voices(low, "close"), low);
  const auto single = voices({{10, 20}});
  EXPECT_EQ(dv::apply_drop_voicing_to_voices(single, "drop2"), single);
  EXPECT_TRUE(dv::apply_drop_voicing_to_voices({}, "drop2").empty());
}

}  // namespace
