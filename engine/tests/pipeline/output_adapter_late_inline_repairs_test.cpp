#include "pipeline/output_adapter_late_inline_repairs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/guard_test_support.hpp"

namespace harmony_core::engine::output_adapter_late_inline_repairs {
namespace {

using guard_test::Pitches;

LateInlineRepairArgs args_for(const std::vector<types::Note>& melody, const std::vector<std::vector<double>>& chords,
                              const std::optional<std::vector<double>>& scale, const std::string& placement,
                              double voices) {
  LateInlineRepairArgs a;
  a.melodyNotes = melody;
  a.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  if (scale) a.scalePitchClasses = std::span<const double>(*scale);
  a.rangeContext = output_adapter_range_policy::from_scalars(placement, voices, std::nullopt, -1, 84, 84, 28, 40);
  return a;
}

TEST(LateInlineRepairs, NoteAtMelodyNoteFollowsTimeAfterASplit) {
  const auto melody = guard_test::melody("[[60,0,1],[62,1,1],[64,2,1]]");
  const auto voice = guard_test::voices("[[[48,0,1],[50,1,0.5],[52,1.5,0.5],[53,2,1]]]")[0];
  EXPECT_EQ(note_index_at_melody_note(voice, melody, 0), 0u);
  EXPECT_EQ(note_index_at_melody_note(voice, melody, 1), 1u);
  EXPECT_EQ(note_index_at_melody_note(voice, melody, 2), 3u);
  EXPECT_EQ(note_index_at_melody_note(voice, melody, 3), std::nullopt);
}

TEST(LateInlineRepairs, QuartalBothMovesVoiceZeroBetweenVoiceOneAndTheMelody) {
  const auto melody = guard_test::line("[72]");
  struct Case {
    std::vector<double> chord;
    double lower;
    double upper;
    std::size_t contactVoice;
    double expected;
  } cases[] = {
      {{0, 4, 7}, 55, 71, 0, 64},  // a sixth and a third under: 64 costs least
      {{7}, 60, 71, 0, 67},        // a fourth under the melody survives the rub filter
      {{10}, 60, 71, 0, 71},       // a tone under does not: nothing left, the note stays
      {{10}, 50, 71, 0, 58},       // a ninth under (class 2, but far) does
      {{0, 4, 7}, 55, 71, 1, 71},  // contacts of voice 1 are never repaired
      {{0, 4, 7}, 55, 74, 0, 74},  // voice 0 above the melody: left alone
      {{0, 4, 7}, 71, 69, 0, 69},  // voice 0 at or under voice 1: left alone
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<double>> chords = {c.chord};
    auto voices = guard_test::lines("[[" + std::to_string(c.upper) + "],[" + std::to_string(c.lower) + "]]");
    const std::vector<HarshContact> contacts = {{0, c.contactVoice}};
    repair_quartal_2v_both_harshness(voices, contacts, args_for(melody, chords, std::nullopt, "both", 2));
    EXPECT_EQ(voices[0].notes[0].pitch, c.expected) << c.lower << " " << c.upper;
    EXPECT_EQ(voices[1].notes[0].pitch, c.lower);
  }
}

TEST(LateInlineRepairs, QuartalBothHonoursTheScale) {
  const auto melody = guard_test::line("[72]");
  const std::vector<std::vector<double>> chords = {{0, 4, 7}};
  auto voices = guard_test::lines("[[71],[55]]");
  const std::vector<HarshContact> contacts = {{0, 0}};
  // Without 4 in the scale, 64 is out and 60 (an octave under) is the best left.
  repair_quartal_2v_both_harshness(voices, contacts,
                                   args_for(melody, chords, std::vector<double>{0, 2, 5, 7, 9}, "both", 2));
  EXPECT_EQ(voices[0].notes[0].pitch, 60);
}

TEST(LateInlineRepairs, SmoothPopAboveMovesVoiceTwoUnderTheMelody) {
  const auto melody = guard_test::line("[72,72]");
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {}};
  auto voices = guard_test::lines("[[84,84],[79,79],[73,73]]");
  const std::vector<HarshContact> contacts = {{0, 2}, {1, 2}, {0, 1}};
  repair_smooth_pop_3v_above_harshness(voices, contacts, args_for(melody, chords, std::nullopt, "above", 3));
  // Position 1 has no chord classes and voice 1's contact is not this repair's.
  EXPECT_EQ(guard_test::pitches(voices), (Pitches{{84, 84}, {79, 79}, {64, 73}}));
}

TEST(LateInlineRepairs, SixthsRescueUnderAVeryLowMelody) {
  const std::vector<double> f_major = {5, 7, 9, 10, 0, 2, 4};
  struct Case {
    double melody;
    std::vector<double> chord;
    double upper, lower;
    Pitches expected;
  } cases[] = {
      {43, {10, 2, 5}, 35, 30, {{34}, {29}}},   // 34 is tried first, then a third (31) is no chord tone: 29
      {43, {46, 50, 53}, 35, 30, {{35}, {30}}},  // chord values are compared as they stand
      {44, {10, 2, 5}, 35, 30, {{35}, {30}}},    // only melodies of 43 or lower
      {43, {10, 2, 5}, 33, 29, {{33}, {29}}},    // both voices already in the scale
  };
  for (const Case& c : cases) {
    const auto melody = guard_test::line("[" + std::to_string(c.melody) + "]");
    const std::vector<std::vector<double>> chords = {c.chord};
    auto voices = guard_test::lines("[[" + std::to_string(c.upper) + "],[" + std::to_string(c.lower) + "]]");
    rescue_sixths_2v_below_low_melody(voices, args_for(melody, chords, f_major, "below", 2));
    EXPECT_EQ(guard_test::pitches(voices), c.expected) << c.melody;
  }
}

}  // namespace
}  // namespace harmony_core::engine::output_adapter_late_inline_repairs
