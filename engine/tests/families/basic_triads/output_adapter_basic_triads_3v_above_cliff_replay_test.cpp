/*
 * Checks a narrow rule that lowers voice 0 by an octave when the melody is very high and two
 * voices are meant to lie above it. Most tests go through a helper that runs the pass on a single
 * three-note stack and returns voice 0. The last one uses a longer line to show that each note is
 * decided by itself.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "request/register_policy.hpp"
#include "support/three_voice_support.hpp"

namespace cliff = harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace register_policy = harmony_core::engine::register_policy;
using three_voice_support::line;
using three_voice_support::voices_of;

namespace {

// The defaults meet each condition of the drop: 100 is over 96, voice 1 at 104 is over the melody
// at 92, and 100 - 12 = 88 clears voice 2 at 80 and the floor at 40.
struct Replay {
  double melody = 92;
  std::vector<double> stack{100, 104, 80};
  std::optional<double> above = 2;
  std::string preset = "basic-triads";
  std::size_t count = 3;
  double upper_floor = 40;
};

double voice0_after(const Replay& s) {
  auto voices = voices_of({{s.stack[0]}, {s.stack[1]}, {s.stack[2]}});
  const auto melody = line({s.melody});
  rp::OutputAdapterRangeContext rc;
  rc.placement = "both";
  rc.aboveVoiceCount = s.above;
  rc.voiceCount = 3;
  rc.bassVoiceIdx = 2;
  // The count is passed apart from the voices, which always number three, so the two-voice and
  // four-voice rows test the argument alone.
  cliff::run_basic_triads_3v_above_cliff_replay(voices, s.count,
                                                {s.above, rc, s.preset, "both", melody, 28, s.upper_floor});
  return voices[0].notes[0].pitch;
}

TEST(CliffReplay, DropsVoiceZeroAnOctaveUnderAHighMelody) {
  struct Case {
    const char* name;
    Replay setup;
    double expected;
  };
  const auto with = [](auto change) {
    Replay s;
    change(s);
    return s;
  };
  // Several rows sit on a limit. A landing at 88 is refused when voice 2 is also at 88 but
  // accepted when the floor is 88, so the first comparison is strict and the second is not.
  const Case cases[] = {
      {"the replayed drop", Replay{}, 88},
      {"voice 0 not above 96", with([](Replay& s) { s.stack = {96, 104, 80}; }), 96},
      {"new pitch not above voice 2", with([](Replay& s) { s.stack = {100, 104, 88}; }), 100},
      {"voice 1 not above the melody", with([](Replay& s) { s.stack = {100, 92, 80}; }), 100},
      {"new pitch on the upper floor", with([](Replay& s) { s.upper_floor = 88; }), 88},
      {"new pitch under the upper floor", with([](Replay& s) { s.upper_floor = 89; }), 100},
      {"melody under 90", with([](Replay& s) { s.melody = 89; }), 100},
      {"no above count", with([](Replay& s) { s.above = std::nullopt; }), 100},
      {"above count 1.5", with([](Replay& s) { s.above = 1.5; }), 100},
      {"two voices", with([](Replay& s) { s.count = 2; }), 100},
      {"four voices", with([](Replay& s) { s.count = 4; }), 100},
      {"another preset", with([](Replay& s) { s.preset = "gospel-voicings"; }), 100},
  };
  for (const Case& c : cases) EXPECT_EQ(voice0_after(c.setup), c.expected) << c.name;
}

TEST(CliffReplay, StaysWhileTheRegisterPolicyIsOn) {
  // The named object lives until the test ends; a discarded temporary would be gone before the
  // pass runs.
  const auto policy = register_policy::scope(1);
  EXPECT_EQ(voice0_after(Replay{}), 100);
}

TEST(CliffReplay, MovesOnlyHighRecordedNotesWithAVoiceZeroNoteUnderThem) {
  // Melody notes 0 and 1 are high; note 2 lies under 90 with voice 0 out of
  // range too; voice 0 has no note under melody note 3.
  auto voices = voices_of({{100, 101, 100}, {104, 105, 104, 104}, {80, 81, 80, 80}});
  const auto melody = line({92, 93, 89, 92});
  rp::OutputAdapterRangeContext rc;
  rc.placement = "both";
  rc.aboveVoiceCount = 2;
  rc.voiceCount = 3;
  rc.bassVoiceIdx = 2;
  cliff::run_basic_triads_3v_above_cliff_replay(voices, 3, {2, rc, "basic-triads", "both", melody, 28, 40});
  // Notes 0 and 1 drop from 100 to 88 and from 101 to 89, note 2 stays at 100, and no fourth note
  // is added.
  EXPECT_EQ(three_voice_support::pitches(voices)[0], (std::vector<double>{88, 89, 100}));
}

}  // namespace
