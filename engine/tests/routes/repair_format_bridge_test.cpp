/*
 * Checks the bridge between the generator's voices and the form used by the repair step: the text
 * of voice indexes, the conversion both ways, and the final repair that puts voices on the right
 * side of the melody. Lines built by tier2() go into apply_final_repair, and pitches_of() reads
 * the result back for comparison. A single voice is tested for side, distance and unison handling,
 * while several voices are tested for their order among themselves.
 */
#include "routes/repair_format_bridge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/repair_test_support.hpp"

namespace bridge = harmony_core::engine::repair_format_bridge;
namespace t2 = harmony_core::engine::tier2_types;
namespace sp = harmony_core::engine::style_profiles;
using namespace repair_test;

namespace {

// The wide default range leaves room for octave moves, so a case that needs a blocked move has to
// pass its own upper limit.
t2::HarmonyVoice tier2(std::vector<double> line_pitches, double lo = 24, double hi = 96, double index = 0) {
  t2::HarmonyVoice v;
  v.voiceIndex = index;
  v.range = {lo, hi};
  double start = 0;
  for (double p : line_pitches) v.notes.push_back({p, start++, 1, true});
  return v;
}

std::vector<double> pitches_of(const std::vector<t2::HarmonyVoice>& vs, std::size_t i = 0) {
  std::vector<double> out;
  for (const auto& n : vs[i].notes) out.push_back(n.pitch);
  return out;
}

// The other fields keep their defaults, so the signs of these intervals are what steers the side
// in the rows that use them.
sp::VoiceLeadingProfile profile_with_intervals(std::vector<double> intervals) {
  sp::VoiceLeadingProfile p;
  p.preferredIntervals = std::move(intervals);
  return p;
}

TEST(RepairFormatBridge, VoiceIndexText) {
  struct Case {
    double index;
    const char* text;
  };
  // Exponent notation must not appear: 1e21 is written out with its 21 zeros and 1e-7 as a plain
  // decimal. Negative zero loses its sign, so it gives the same text as zero.
  const Case cases[] = {
      {0, "0"},   {-0.0, "0"},       {2, "2"},   {-3, "-3"}, {2.5, "2.5"}, {9007199254740992.0, "9007199254740992"},
      {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-1.25e-3, "-0.00125"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::voice_index_text(c.index), c.text) << c.index;
  EXPECT_EQ(bridge::voice_index_text(std::nan("")), "NaN");
}

TEST(RepairFormatBridge, ConversionsKeepIndexRangeAndChordToneFlags) {
  t2::HarmonyVoice source = tier2({60, 62}, 40, 80, 2);
  source.notes[1].isChordTone = false;
  const auto repair = bridge::convert_to_repair_format(source);
  EXPECT_EQ(repair.id, "voice-2");
  ASSERT_EQ(repair.notes.size(), 2u);
  // The source note carries no velocity, so the conversion supplies 0.75.
  EXPECT_EQ(repair.notes[1], (Note{62, 1, 1, 0.75, std::nullopt}));

  // The flags follow the note index, not the note; past the source's end they are true.
  pgr::RepairHarmonyVoice repaired = voice("voice-2", {note(62, 1), note(60, 0), note(64, 2)});
  // The repaired notes are out of time order on purpose. Pitch 60 sits at index 1 and so takes the
  // false flag that the source holds for pitch 62.
  const auto back = bridge::convert_from_repair_format(repaired, source);
  EXPECT_EQ(back.voiceIndex, 2);
  EXPECT_EQ(back.range, source.range);
  ASSERT_EQ(back.notes.size(), 3u);
  EXPECT_EQ(back.notes[0], (t2::VoiceNote{62, 1, 1, true}));
  EXPECT_EQ(back.notes[1], (t2::VoiceNote{60, 0, 1, false}));
  EXPECT_TRUE(back.notes[2].isChordTone);
}

TEST(RepairFormatBridge, SingleVoicePlacementAndDistanceGuard) {
  struct Case {
    const char* what;
    std::vector<double> voice;
    double hi;
    std::vector<double> melody;
    std::optional<sp::VoiceLeadingProfile> profile;
    std::optional<bridge::ApplyFinalRepairOptions> options;
    std::vector<double> expected;
  };
  // The members are filled by position: melody notes, style string, placement. Here the notes stay
  // unset, so the melody comes from the pitch list passed to the call.
  const auto above = bridge::ApplyFinalRepairOptions{std::nullopt, std::nullopt, std::string("above")};
  const auto both = bridge::ApplyFinalRepairOptions{std::nullopt, std::nullopt, std::string("both")};
  const auto close_above = bridge::ApplyFinalRepairOptions{std::nullopt, std::string("close-harmony"), "above"};
  const auto triads_above = bridge::ApplyFinalRepairOptions{std::nullopt, std::string("basic-triads"), "above"};
  // The expected pitches differ from the input by whole octaves. 90 is 30 above the melody and 90
  // - 12 = 78 leaves 18, while a unison at 60 needs 72, which fits under a top of 80 but not under
  // 70. In the first row the 0 among the intervals does not stop the rest from counting as all
  // negative.
  const Case cases[] = {
      {"all preferred intervals negative: below, whatever the notes", {72}, 96, {60},
       profile_with_intervals({-3, -4, 0}), std::nullopt, {48}},
      {"all positive: above", {72}, 96, {60}, profile_with_intervals({3, 4}), std::nullopt, {72}},
      {"mixed intervals, two notes above and two below: ties go below", {72, 72, 48, 48}, 96, {60, 60, 60, 60},
       profile_with_intervals({-3, 4}), std::nullopt, {48, 48, 48, 48}},
      {"\"both\" falls back to the inference", {72, 72, 72, 48}, 96, {60, 60, 60, 60}, std::nullopt, both,
       {72, 72, 72, 72}},
      {"close-harmony: 30 above is lowered to 18 above", {90}, 96, {60}, std::nullopt, close_above, {78}},
      {"basic-triads: 30 above is left alone", {90}, 96, {60}, std::nullopt, triads_above, {90}},
      {"a unison above is raised when the range allows", {60}, 80, {60}, std::nullopt, above, {72}},
      {"and stays when it does not", {60}, 70, {60}, std::nullopt, above, {60}},
  };
  for (const auto& c : cases) {
    // Failures inside the loop would otherwise not say which row they belong to.
    SCOPED_TRACE(c.what);
    const auto out = bridge::apply_final_repair({tier2(c.voice, 24, c.hi)}, c.melody, {}, c.profile, c.options);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(pitches_of(out), c.expected);
  }
}

TEST(RepairFormatBridge, GivenMelodyNotesAndUnmatchedStarts) {
  // The guard reads melody notes by exact start: a voice note at beat 0
  // under a melody that starts at 0.5 keeps its unison.
  bridge::ApplyFinalRepairOptions options{std::vector<Note>{note(60, 0.5)}, std::nullopt, std::string("above")};
  // With matching starts this unison is raised to 72, as in the table above. An unchanged 60
  // therefore shows that no melody note was found for beat 0.
  const auto out = bridge::apply_final_repair({tier2({60})}, {60}, {}, std::nullopt, options);
  EXPECT_EQ(pitches_of(out), (std::vector<double>{60}));
  // No voices in means no voices out, even when a melody is present.
  EXPECT_TRUE(bridge::apply_final_repair({}, {60}, {}, std::nullopt, std::nullopt).empty());
}

TEST(RepairFormatBridge, SeveralVoicesAreRepairedAsBelowVoices) {
  // Voice 1 crosses voice 0 at beat 1; as below voices the later one must
  // stand under the earlier one.
  const auto out = bridge::apply_final_repair({tier2({55, 55}, 24, 96, 0), tier2({50, 58}, 24, 96, 1)}, {72, 72},
                                              {}, std::nullopt, std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].voiceIndex, 1);
  // Voice 1 enters at 58 over voice 0 at 55. The check is on their order alone, since more than
  // one pitch would satisfy it.
  EXPECT_LT(out[1].notes[1].pitch, out[0].notes[1].pitch);
}

}  // namespace
