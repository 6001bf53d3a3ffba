/*
 * Runs the final cleanup for two harmony voices around a seven-note melody and checks the shape it
 * leaves. The pass edits the voices in place, so each run gets its own copy or a freshly built
 * pair. The orientation passed in the arguments selects which shape is expected, and leaving it
 * unset must act as "standard".
 */
#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace open3 = harmony_core::engine::output_adapter_open_harmony_3rds_2v_both;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

// Kept at namespace scope because the arguments hold only a span over it, which must stay valid
// after the helper returns.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

open3::OpenHarmony3rds2vBothArgs args_for(const std::vector<Note>& melody, std::optional<std::string_view> orientation) {
  open3::OpenHarmony3rds2vBothArgs a;
  // The limits leave room for both shapes: over a melody of 72 to 77, an octave above reaches 89
  // and an octave below goes down to 60.
  a.rangeContext.harmonyMaxAbove = 96;
  a.rangeContext.harmonyMaxBelow = 84;
  a.melodyNotes = melody;
  a.scalePitchClasses = std::span<const double>(kCMajor);
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  a.openThirdsOrientation = orientation;
  return a;
}

}  // namespace

// A third above and the melody an octave below (standard), or the melody an
// octave above and a third below (inverted): pairs already in shape stay,
// others are brought to it.
TEST(OpenThirdsPass, StandardAndInvertedShapes) {
  const std::vector<Note> melody = line({72, 74, 76, 77, 76, 74, 72});
  // Already in shape: the upper voice adds 4, 3, 3, 4, 3, 3, 4 to the melody and the lower one
  // lies exactly 12 under it.
  const std::vector<OutputHarmonyVoice> standard = {{"harmony-1", line({76, 77, 79, 81, 79, 77, 76})},
                                                    {"harmony-2", line({60, 62, 64, 65, 64, 62, 60})}};
  for (const std::optional<std::string_view> text : {std::optional<std::string_view>{}, std::optional<std::string_view>{"standard"}}) {
    auto voices = standard;
    open3::apply_open_harmony_3rds_2v_both_final_pass_cleanup(voices, 2, args_for(melody, text));
    EXPECT_EQ(voices, standard);
  }
  // Out of shape on purpose: the first upper note is a fifth above the melody, the third lies 4
  // below it, and the lower voice leaps between 50 and 72.
  std::vector<OutputHarmonyVoice> rough = {{"harmony-1", line({79, 81, 72, 86, 84, 81, 79})},
                                           {"harmony-2", line({67, 55, 69, 57, 72, 50, 67})}};
  open3::apply_open_harmony_3rds_2v_both_final_pass_cleanup(rough, 2, args_for(melody, std::nullopt));
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    // Either size of third passes, since the scale decides which one fits: 4 over 72, but 3 over
    // 74.
    EXPECT_TRUE(rough[0].notes[i].pitch - m == 3 || rough[0].notes[i].pitch - m == 4) << i;
    EXPECT_EQ(m - rough[1].notes[i].pitch, 12) << i;
  }
  // The same rough notes are built again because the run above has changed its own; only the
  // orientation differs now.
  std::vector<OutputHarmonyVoice> inverted = {{"harmony-1", line({79, 81, 72, 86, 84, 81, 79})},
                                              {"harmony-2", line({67, 55, 69, 57, 72, 50, 67})}};
  open3::apply_open_harmony_3rds_2v_both_final_pass_cleanup(inverted, 2, args_for(melody, "inverted"));
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double up = inverted[0].notes[i].pitch - m;
    // Both halves are needed: a unison also leaves a remainder of 0, so the gap must be positive
    // as well. A gap of 12 or 24 passes.
    EXPECT_TRUE(up > 0 && std::fmod(up, 12) == 0) << i << ": " << inverted[0].notes[i].pitch;
    EXPECT_TRUE(m - inverted[1].notes[i].pitch == 3 || m - inverted[1].notes[i].pitch == 4) << i;
  }
}
