#include "pipeline/output_adapter_pass_memo.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"

namespace {

namespace memo = harmony_core::engine::output_adapter_pass_memo;
namespace work_count = harmony_core::engine::work_count;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

memo::Voices two_voices() {
  memo::Voices v(2);
  v[0].id = "harmony-1";
  v[0].notes = {{60, 0, 1, std::nullopt, std::nullopt}, {62, 1, 1, 0.5, std::string("a")}};
  v[1].id = "harmony-2";
  v[1].notes = {{55, 0, 2, std::nullopt, std::nullopt}};
  return v;
}

TEST(PassMemo, SameBitsTellsEveryFieldApart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    void (*edit)(memo::Voices&);
    bool same;
  };
  const Case cases[] = {
      {"unchanged", [](memo::Voices&) {}, true},
      {"pitch", [](memo::Voices& v) { v[0].notes[0].pitch = 61; }, false},
      {"negative zero start", [](memo::Voices& v) { v[0].notes[0].start = -0.0; }, false},
      {"duration", [](memo::Voices& v) { v[1].notes[0].duration = 1; }, false},
      {"velocity dropped", [](memo::Voices& v) { v[0].notes[1].velocity.reset(); }, false},
      {"velocity zero where absent", [](memo::Voices& v) { v[0].notes[0].velocity = 0.0; }, false},
      {"note id", [](memo::Voices& v) { v[0].notes[1].id = "b"; }, false},
      {"voice id", [](memo::Voices& v) { v[1].id = "harmony-3"; }, false},
      {"note added", [](memo::Voices& v) { v[1].notes.push_back({57, 2, 1, std::nullopt, std::nullopt}); }, false},
      {"voice dropped", [](memo::Voices& v) { v.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo::Voices edited = two_voices();
    c.edit(edited);
    EXPECT_EQ(memo::same_bits(two_voices(), edited), c.same);
    EXPECT_EQ(memo::same_bits(edited, two_voices()), c.same);
  }
  // A NaN equals the same NaN, which == would not say.
  memo::Voices a = two_voices();
  a[0].notes[0].pitch = nan;
  const memo::Voices b = a;
  EXPECT_TRUE(memo::same_bits(a, b));
  EXPECT_FALSE(a == b);
}

TEST(PassMemo, SkipsOnlyTheRepeatOfACallThatChangedNothing) {
  int calls = 0;
  // Counts work in two counters, and raises every pitch below 62 by one: a
  // pass that is not done after one call.
  const auto raise = [&](memo::Voices& v) {
    return [&] {
      ++calls;
      work_count::advance(2);
      work_count::advance_by(9, 3);
      for (auto& voice : v)
        for (Note& n : voice.notes)
          if (n.pitch < 62) n.pitch += 1;
    };
  };
  memo::NoChangeMemo m;
  work_count::reset();

  // Changes the voices, then changes its own result again: nothing skipped.
  memo::Voices v = two_voices();
  m.run(v, "soprano", raise(v));
  m.run(v, "soprano", raise(v));
  EXPECT_EQ(calls, 2);

  // Settled voices: the call runs once and changes nothing; its repeat is
  // skipped and counts the same work again.
  memo::Voices settled = two_voices();
  for (auto& voice : settled)
    for (Note& n : voice.notes) n.pitch = 70;
  memo::Voices w = settled;
  m.run(w, "soprano", raise(w));
  EXPECT_EQ(calls, 3);
  const work_count::Counts once = work_count::counts();
  m.run(w, "soprano", raise(w));
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(memo::same_bits(w, settled));
  const work_count::Counts twice = work_count::counts();
  EXPECT_EQ(twice[2], once[2] + 1);
  EXPECT_EQ(twice[9], once[9] + 3);

  // Another key, or voices that differ in any bit, run the pass.
  m.run(w, "alto", raise(w));
  EXPECT_EQ(calls, 4);
  m.run(w, std::nullopt, raise(w));
  EXPECT_EQ(calls, 5);
  memo::Voices z = settled;
  z[1].notes[0].start = -0.0;
  m.run(z, std::nullopt, raise(z));
  EXPECT_EQ(calls, 6);
  // The last call that changed nothing stays remembered after one that did.
  memo::Voices low = two_voices();
  m.run(low, std::nullopt, raise(low));
  EXPECT_EQ(calls, 7);
  memo::Voices again = settled;
  again[1].notes[0].start = -0.0;
  m.run(again, std::nullopt, raise(again));
  EXPECT_EQ(calls, 7);
}

}  // namespace
