#include "families/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/family_pass_fixture.hpp"
#include "request/work_count.hpp"
#include "support/guard_test_support.hpp"

namespace trans = harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

struct Fixture : family_pass_fixture::Base {
  Fixture() { placement = "above"; }

  std::vector<double> run(const std::vector<double>& line, std::size_t voice_count = 1) const {
    std::vector<OutputHarmonyVoice> voices(voice_count == 2 ? 2 : 1);
    voices[0].notes = guard_test::line(line);
    trans::BasicTriads1vAboveTransitionCleanupArgs a;
    a.tonic = 0;
    a.chordStates = chords;
    a.noteStart = [](const Note& n) { return n.start; };
    a.voiceCeilingCallback = [](std::size_t, std::string_view) { return 88.0; };
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    a.scalePitchClasses = std::span<const double>(kCScale);
    a.harmonyMinPitchUpper = 40;
    a.harmonyMaxAboveStrictParallel = 96;
    trans::run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(voices, voice_count, a);
    return guard_test::pitches(voices[0]);
  }
};

}  // namespace

TEST(BasicTriads1vAboveTransitionCleanup, LeapAndTransitionCosts) {
  struct Case {
    double L, leap, transition;  // transition with the melody held and no side change
  };
  const std::vector<Case> cases = {
      {7, 5.95, 5.95}, {9, 7.65, 55.65}, {10, 198.5, 270.5}, {12, 1096.2, 3236.2}, {24, 1798.4, 2822.4},
  };
  for (const auto& k : cases) {
    EXPECT_NEAR(trans::above_leap_cost(k.L), k.leap, 1e-9) << k.L;
    EXPECT_NEAR(trans::above_transition_cost(72, 60, 72 + k.L, 60), k.transition, 1e-9) << k.L;
  }
  // Crossing the melody costs 380 more; an octave over a melody leap of 10 costs 420 more and loses the
  // 220 and the 24 per semitone past the melody leap plus 7.
  EXPECT_NEAR(trans::above_transition_cost(59, 60, 61, 60) - trans::above_transition_cost(61, 60, 63, 60), 380, 1e-9);
  EXPECT_NEAR(trans::above_transition_cost(72, 60, 84, 70) - trans::above_transition_cost(72, 60, 84, 60),
              420 - 220 - 5 * 24, 1e-9);
}

TEST(BasicTriads1vAboveTransitionCleanup, GatesLeaveTheVoiceAlone) {
  const std::vector<double> line = {73, 85, 73, 85};  // octave leaps against a held melody
  struct Case {
    std::string name, preset, placement;
    std::size_t voice_count;
    std::size_t notes;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"applies", "basic-triads", "above", 1, 4, true},
      {"other preset", "close-harmony", "above", 1, 4, false},
      {"below", "basic-triads", "below", 1, 4, false},
      {"both", "basic-triads", "both", 1, 4, false},
      {"two voices", "basic-triads", "above", 2, 4, false},
      {"one note", "basic-triads", "above", 1, 1, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.preset = k.preset;
    f.placement = k.placement;
    f.melody = guard_test::line(std::vector<double>{69, 69, 69, 69});
    const std::vector<double> in(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k.notes));
    EXPECT_EQ(f.run(in, k.voice_count) != in, k.changes) << k.name;
  }
}

TEST(BasicTriads1vAboveTransitionCleanup, LineBelowTheMelodyIsReplaced) {
  // The present line under the melody has an infinite total, so any finite path is taken.
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{72, 74, 76, 77});
  const auto out = f.run({60, 62, 64, 65});
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_GT(out[i], f.melody[i].pitch) << i;
    EXPECT_LE(out[i], 110) << i;
  }
}

// Each candidate pitch the pass weighs counts against the request's work
// budget before its search; past the budget the line stays as it was.
TEST(BasicTriads1vAboveTransitionCleanup, CountsItsCandidatesAndIsLeftOutPastTheBudget) {
  namespace wc = harmony_core::engine::work_count;
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{72, 74, 76, 77});
  const std::vector<double> under = {60, 62, 64, 65};
  {
    const wc::RequestScope request;
    EXPECT_NE(f.run(under), under);
    // The present pitch at least, at each of the four positions.
    EXPECT_GE(wc::request_work(), 4u * 45);
  }
  {
    const wc::RequestScope request;
    wc::advance_passes(wc::kRequestBudget - 4 * 45);
    EXPECT_EQ(f.run(under), under);
  }
  wc::reset();
}
