#include "families/intervals/output_adapter_interval_ending_home.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace eh = harmony_core::engine::output_adapter_interval_ending_home;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<std::int64_t> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<double> last_pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices) out.push_back(v.notes.back().pitch);
  return out;
}

}  // namespace

TEST(IntervalEndingHome, CellAndSwitch) {
  EXPECT_EQ(eh::cell_for("simple-harmony-3rds", "below"), 0);
  EXPECT_EQ(eh::cell_for("simple-harmony-6ths", "above"), 1);
  EXPECT_EQ(eh::cell_for("simple-harmony-3rds", "above"), 2);
  EXPECT_EQ(eh::cell_for("simple-harmony-6ths", std::nullopt), 2);
  EXPECT_TRUE(eh::interval_ending_home_enabled());  // the test run leaves the switch unset
}

TEST(IntervalEndingHome, OneLinePrefersTheInvertedInterval) {
  struct Case {
    const char* what;
    double melody_end;
    double harmony_end;
    std::vector<std::int64_t> scale;
    std::int64_t tonic;
    int cell;
    double expected;
    eh::IntervalEndingHomeReport report;
  };
  for (const auto& c : std::vector<Case>{
           // A under a closing C: of 67, 64 and 60 the sixth below wins.
           {"thirds", 72, 69, kCMajor, 0, 0, 64, {1, 0, true}},
           // A over it: of 79, 84, 76, 88 and 91 the third above wins.
           {"sixths", 72, 81, kCMajor, 0, 1, 76, {1, 0, true}},
           // Already a tonic-triad tone: no target.
           {"home", 72, 67, kCMajor, 0, 0, 67, {0, 0, false}},
           // A closing D is no home tone.
           {"degree two", 74, 71, kCMajor, 0, 0, 71, {0, 0, false}},
           // D major sorts to 1, 2, 4, ...: its lowest class is not the tonic.
           {"D major", 74, 71, {2, 4, 6, 7, 9, 11, 1}, 2, 0, 71, {0, 0, false}},
           // No home tone within an octave fits under the floor.
           {"no room", 36, 33, kCMajor, 0, 0, 33, {0, 1, true}}}) {
    std::vector<OutputHarmonyVoice> voices = {{"h", line({c.harmony_end - 2, c.harmony_end})}};
    const auto melody = line({c.melody_end + 2, c.melody_end});
    const auto report = eh::run_interval_ending_home_pass(voices, melody, c.scale, 35, 96, c.tonic, c.cell);
    EXPECT_EQ(voices[0].notes.back().pitch, c.expected) << c.what;
    EXPECT_EQ(report, c.report) << c.what;
    EXPECT_EQ(voices[0].notes.front().pitch, c.harmony_end - 2) << c.what;
  }
}

TEST(IntervalEndingHome, HeldNotesAreNoTargetsButCount) {
  // Voice 1 holds E from beat 0 through the end: it is no target, but the
  // other line avoids its pitch class.
  std::vector<OutputHarmonyVoice> voices = {{"a", line({71, 69})}, {"b", {Note{52, 0, 2, 0.8, {}}}}};
  const auto melody = line({74, 72});
  const auto report = eh::run_interval_ending_home_pass(voices, melody, kCMajor, 35, 96, 0, 1);
  EXPECT_EQ(report, (eh::IntervalEndingHomeReport{1, 0, true}));
  EXPECT_EQ(voices[1].notes[0].pitch, 52);
  // Sixths cell above 72: 76 shares E with the held note, so 79 (G) is taken.
  EXPECT_EQ(voices[0].notes.back().pitch, 79);
}

TEST(IntervalEndingHome, JointSearchOfThirdsLines) {
  // Two thirds lines close on A and F under a closing C. Only the roots in
  // the bass and no missing third leave v0 = E, v1 = C.
  std::vector<OutputHarmonyVoice> voices = {{"a", line({71, 69})}, {"b", line({67, 65})}};
  const auto melody = line({74, 72});
  const auto report = eh::run_interval_ending_home_pass(voices, melody, kCMajor, 35, 96, 0, 0);
  EXPECT_EQ(last_pitches(voices), (std::vector<double>{64, 60}));
  EXPECT_EQ(report, (eh::IntervalEndingHomeReport{2, 0, true}));
  // A floor above every candidate of one final changes nothing.
  std::vector<OutputHarmonyVoice> high = {{"a", line({71, 69})}, {"b", line({67, 65})}};
  const auto none = eh::run_interval_ending_home_pass(high, melody, kCMajor, 70, 96, 0, 0);
  EXPECT_EQ(last_pitches(high), (std::vector<double>{69, 65}));
  EXPECT_EQ(none, (eh::IntervalEndingHomeReport{0, 2, true}));
}
