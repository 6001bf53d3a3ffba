#include "families/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace sa = harmony_core::engine::output_adapter_smooth_pop_single_above_transition;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

struct SingleAbove {
  std::vector<double> melody;
  Lines lines;
  std::vector<cm::MetaChordState> chords = {{0, "I", {}}};
  std::string preset = "smooth-pop-chords";
  std::string placement = "above";
  std::size_t voice_count = 1;

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    sa::SmoothPopSingleAboveTransitionArgs a;
    smooth_pop_support::fill_request(a, chords, preset, placement, mel);
    a.harmonyMinPitchUpper = 40;
    a.harmonyMaxAboveStrictParallel = 96;
    sa::run_output_adapter_smooth_pop_single_above_transition_finalization_passes(voices, voice_count, a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopSingleAboveTransition, GateAndCleanLinesLeaveTheVoice) {
  const SingleAbove base{{72, 72}, {{77, 77}}};  // F over C major: repaired when the pass runs
  auto other = base;
  other.preset = "basic-triads";
  auto below = base;
  below.placement = "below";
  auto two = base;
  two.voice_count = 2;
  two.lines = {{77, 77}, {60, 60}};
  auto no_melody = base;
  no_melody.melody = {};
  const SingleAbove clean{{72, 74, 72}, {{76, 79, 76}}, {{0, "I", {}}, {1, "V", {}}, {2, "I", {}}}};
  for (const auto& run : {other, below, two, no_melody, clean}) EXPECT_EQ(run(), run.lines);
  EXPECT_EQ(base(), (Lines{{76, 76}}));
}

TEST(SmoothPopSingleAboveTransition, RepairsStrayNotesOntoChordTones) {
  struct Case {
    const char* what;
    double melody, pitch;
    const char* chord;
    double expected;
  };
  const std::vector<Case> cases = {
      {"a one-note voice still gets its chord tone", 72, 77, "I", 76},
      // Over a melody of 96 the only chord tone under the ceiling is D, a
      // whole tone up: the clash-free repair refuses it, the high-melody one
      // takes it.
      {"high melody: a clashing chord tone is better than none", 96, 100, "V", 98},
  };
  for (const auto& c : cases) {
    const SingleAbove run{{c.melody}, {{c.pitch}}, {{0, c.chord, {}}}};
    EXPECT_EQ(run(), (Lines{{c.expected}})) << c.what;
  }
}

TEST(SmoothPopSingleAboveTransition, MovesUnderTheMelodyWithoutRoomAbove) {
  // Over B under an F chord nothing usable lies between C and the ceiling:
  // the voice may go down to an octave under the melody and no higher than
  // the below ceiling, never onto the melody itself.
  const SingleAbove run{{83, 83, 83}, {{83, 83, 83}}, {{0, "IV", {}}}};
  const Lines out = run();
  for (const double p : out[0]) {
    EXPECT_GT(p, 71);
    EXPECT_LE(p, 84);
    EXPECT_NE(p, 83);
  }
  EXPECT_EQ(run(), out);
}

TEST(SmoothPopSingleAboveTransition, CandidateFilters) {
  namespace sa = harmony_core::engine::output_adapter_smooth_pop_single_above_transition;
  const std::vector<double> chord = {0, 4, 7};
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  sa::SmoothPopAboveCandidateBounds b;
  b.melody = 72;
  b.ceiling = 88;
  b.floor = 60;
  b.scale = std::span<const double>(scale);
  b.chordPitchClasses = chord;
  // 72 is the melody, 74 off the chord, 91 over the ceiling, 55 under the floor;
  // 84 and 76 keep their order. 79 is 7 above: kept by both; 73 and 78 are
  // off the chord; 80 would clash but is off the scale.
  const std::vector<double> pool = {84, 72, 74, 91, 55, 76, 79, 73, 80, 64};
  EXPECT_EQ(sa::smooth_pop_above_chord_candidate_filter(pool, b), (std::vector<double>{84, 76, 79}));
  EXPECT_EQ(sa::smooth_pop_above_transition_candidate_filter(pool, b), (std::vector<double>{84, 76, 79}));
  // Over a melody of 70 the 76 stands a tritone above and the 72 a whole tone:
  // the transition filter drops both, the chord filter keeps them.
  b.melody = 70;
  b.scale = std::nullopt;
  const std::vector<double> near = {72, 76, 79, 82};
  EXPECT_EQ(sa::smooth_pop_above_chord_candidate_filter(near, b), (std::vector<double>{72, 76, 79}));
  EXPECT_EQ(sa::smooth_pop_above_transition_candidate_filter(near, b), (std::vector<double>{79}));
}
