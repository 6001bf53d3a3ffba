/*
 * Checks how harmony voices are fitted to a melody for export, and which side of the melody each
 * voice is reported on. The first test feeds in notes that do not line up with the melody and
 * compares the result with a hand-written table. The second keeps the voices and melody fixed and
 * varies only the placement.
 */
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ea = harmony_core::engine::output_adapter_satb_export_authority;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::final_export_windowing::FinalExportVoiceSide;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

Note note(double pitch, double start, double duration, std::optional<double> velocity = std::nullopt) {
  return Note{pitch, start, duration, velocity, std::nullopt};
}

struct Timed {
  double pitch, start, duration;
  std::optional<double> velocity;
};

TEST(SatbExportVoices, OneNotePerMelodyNotePlacedOnIt) {
  // Melody: beats 0-1, 1-2, then a very short note at 2.
  const std::vector<Note> melody = {note(72, 0, 1), note(74, 1, 1), note(76, 2, 0.004)};
  const std::vector<OutputHarmonyVoice> voices = {
      // held from before the first melody note over the second, then an early short note
      {"harmony-1", {note(64, -0.5, 2.5, 0.5), note(67, 2, 0.5)}},
      // two notes in the first melody note, a rest under the second
      {"harmony-2", {note(55, 0, 0.5), note(57, 0.5, 0.5, 0.7), note(60, 2, 1)}},
  };
  const std::vector<rp::VoiceDir> sides = {rp::VoiceDir::Below, rp::VoiceDir::Below};
  const auto canonical = ea::build_canonical_satb_machine_clear_voices(voices, 2, melody, "below", sides);

  // Each row follows from what sounds at the melody onset. Pitch 64 lasts from -0.5 to 2, so it
  // serves onsets 0 and 1; at 2 it has ended and 67 takes over. In harmony-2, 55 is stretched over
  // the full beat, 57 is dropped, and the rest at 1 yields no entry. The 0.004 length comes out as
  // 0.01, and a missing velocity as 0.86.
  const std::vector<std::vector<Timed>> expected = {
      {{64, 0, 1, 0.5}, {64, 1, 1, 0.5}, {67, 2, 0.01, 0.86}},
      {{55, 0, 1, 0.86}, {60, 2, 0.01, 0.86}},
  };
  ASSERT_EQ(canonical.size(), 2u);
  for (std::size_t v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(canonical[v].id, voices[v].id);
    // Stops on a wrong count, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(canonical[v].notes.size(), expected[v].size());
    for (std::size_t i = 0; i < expected[v].size(); ++i) {
      const Note& n = canonical[v].notes[i];
      EXPECT_EQ(n.pitch, expected[v][i].pitch);
      EXPECT_EQ(n.start, expected[v][i].start);
      EXPECT_DOUBLE_EQ(n.duration, expected[v][i].duration);
      EXPECT_EQ(n.velocity, expected[v][i].velocity);
      EXPECT_FALSE(n.id.has_value());
    }
  }
}

TEST(SatbExportVoices, MelodyClaritySidesFollowTheRangeContext) {
  const std::vector<Note> melody = {note(67, 0, 1), note(69, 1, 1)};
  const std::vector<OutputHarmonyVoice> voices = {
      {"harmony-1", {note(72, 0, 1), note(74, 1, 1)}},
      {"harmony-2", {note(60, 0, 1), note(62, 1, 1)}},
      {"harmony-3", {note(52, 0, 1), note(53, 1, 1)}},
  };
  using S = FinalExportVoiceSide;
  struct Case {
    std::optional<std::string> placement;
    std::vector<S> sides;
  };
  // harmony-1 lies over the melody (72 against 67) in every case, yet is Above only for "both", so
  // pitch alone does not decide the side.
  const std::vector<Case> cases = {
      {"both", {S::Above, S::Below, S::Below}},
      {"below", {S::Below, S::Below, S::Below}},
      {std::nullopt, {S::Below, S::Below, S::Below}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement.value_or("none"));
    rp::OutputAdapterRangeContext rc;
    rc.placement = c.placement;
    rc.voiceCount = 3;
    const std::optional<std::string_view> placement =
        c.placement ? std::optional<std::string_view>(*c.placement) : std::nullopt;
    const auto envelope =
        ea::resolve_melody_clarity_export_authority(voices, 3, melody, placement, "four-part-satb", 1, rc);
    EXPECT_TRUE(envelope.evaluated);
    EXPECT_EQ(envelope.voice_sides, c.sides);
  }
}

}  // namespace
