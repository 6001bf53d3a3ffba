/*
 * Runs the single-below transition pass on one voice under a melody and checks when it leaves the
 * voice alone, how far under the melody a note may lie and whether large leaps disappear. Each run
 * builds fresh voices from the stored lines, so a request can be run twice or compared with its
 * own input.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace sb = harmony_core::engine::output_adapter_smooth_pop_single_below_transition;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

struct SingleBelow {
  std::vector<double> melody;
  Lines lines;
  std::vector<cm::MetaChordState> chords = {{0, "I", {}}};
  std::string preset = "smooth-pop-chords";
  std::string placement = "below";
  std::size_t voice_count = 1;

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    sb::SmoothPopSingleBelowTransitionArgs a;
    smooth_pop_support::fill_request(a, chords, preset, placement, mel);
    a.harmonyMinPitchBass = 36;
    sb::run_output_adapter_smooth_pop_single_below_transition_finalization_passes(voices, voice_count, a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopSingleBelowTransition, GateAndUnreachableLinesLeaveTheVoice) {
  const Lines off = {{61, 61}};  // off the scale: repaired when the pass runs
  const SingleBelow base{{72, 72}, off};
  auto other = base;
  other.preset = "basic-triads";
  auto above = base;
  above.placement = "above";
  // The second line is added together with the count, so the count still matches the voices passed
  // in.
  auto two = base;
  two.voice_count = 2;
  two.lines = {{61, 61}, {60, 60}};
  auto no_melody = base;
  no_melody.melody = {};
  // The same off-scale 61 as in the base, but a voice of a single note is left as it is.
  auto one_note = base;
  one_note.lines = {{61}};
  for (const auto& run : {other, above, no_melody, one_note}) EXPECT_EQ(run(), run.lines);
  EXPECT_EQ(two(), two.lines);
  EXPECT_NE(base(), off);
  // A note that offers only itself under its floor (F below E2 is under 31)
  // makes every line infinite: nothing changes, the repairs included.
  const SingleBelow stuck{{40, 72}, {{29, 61}}};
  // The 61 is repaired in the base request, yet here it stays because its neighbour 29 has no
  // usable candidate.
  EXPECT_EQ(stuck(), (Lines{{29, 61}}));
}

TEST(SmoothPopSingleBelowTransition, GapUnderTheMelodyDependsOnItsHeight) {
  struct Case {
    double melody, pitch;
    const char* chord;
    double limit;
    bool kept;
  };
  // Held notes: the line has no leaps to win, so only the repairs act.
  const std::vector<Case> cases = {
      {76, 60, "I", 16, true},  {76, 55, "I", 16, false}, {84, 72, "I", 12, true}, {84, 67, "I", 12, false},
      {95, 86, "V", 9, true},   {95, 83, "V", 9, false},  {96, 88, "I", 9, true},  {96, 84, "I", 9, false},
  };
  // Every starting pitch is a tone of its chord, so the gap decides: 76 - 60 = 16 is just allowed,
  // while 84 - 67 = 17 exceeds 12 and has to shrink.
  for (const auto& c : cases) {
    // The pitch is given twice because a one-note voice would not be repaired at all.
    const SingleBelow run{{c.melody, c.melody}, {{c.pitch, c.pitch}}, {{0, c.chord, {}}}};
    const Lines out = run();
    for (const double p : out[0]) {
      EXPECT_LT(p, c.melody) << c.melody << " " << c.pitch;
      EXPECT_LE(c.melody - p, c.limit) << c.melody << " " << c.pitch;
    }
    // Where the pitch is not kept, only the side and the gap are fixed; the note chosen instead is
    // left open.
    if (c.kept) {
      EXPECT_EQ(out[0], (std::vector<double>{c.pitch, c.pitch})) << c.melody << " " << c.pitch;
    }
  }
}

TEST(SmoothPopSingleBelowTransition, SmoothsOctaveLeapsUnderTheMelody) {
  // The voice starts under the melody throughout, but leaps by 14 (53 to 67) and 15 (67 to 52),
  // and its second note lies 74 - 53 = 21 below, over the limit of 16.
  const std::vector<double> melody = {72, 74, 76, 72, 79, 77, 76, 72};
  const SingleBelow run{melody,
                        {{64, 53, 67, 52, 64, 50, 60, 48}},
                        {{0, "I", {}}, {2, "V", {}}, {4, "I", {}}, {5, "IV", {}}, {7, "I", {}}}};
  const Lines out = run();
  for (std::size_t i = 0; i < melody.size(); ++i) {
    EXPECT_LT(out[0][i], melody[i]) << i;
    EXPECT_LE(melody[i] - out[0][i], 16) << i;
    if (i > 0) {
      // The bound is strict, so a leap of exactly an octave fails too, in either direction.
      EXPECT_LT(std::fabs(out[0][i] - out[0][i - 1]), 12) << i;
    }
  }
  EXPECT_EQ(run(), out);
}
