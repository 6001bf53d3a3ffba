/*
 * Turns timed notes into written notation and checks the result, first for one line and then for
 * the voices sharing a staff. The EngraveTranscribe tests feed notes and settings to
 * transcribe_voice, then compare its events, flattened to text by shape, along with its warnings
 * and bar count. The EngravePlan tests run the number and rest helpers on hand-built events and
 * pass whole voices to plan_staff to see which of them share a part in each bar. One beat is a
 * quarter note throughout, and bars count from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engrave/plan.hpp"
#include "engrave/transcribe.hpp"

namespace {

using namespace notation_core::engrave;
using rhythm::NoteValue;
using transcribe::WrittenEvent;

SourceNote note(double pitch, double onset, double duration, std::size_t index = 0) {
  SourceNote n;
  n.pitch = pitch;
  n.onset = onset;
  n.duration = duration;
  n.source_index = index;
  return n;
}

// Without with_meter the meter keeps the default of TranscribeSettings; otherwise it is 4/4. The
// grid is in beats, so the default 0.25 is a 16th.
TranscribeSettings settings(bool with_meter, double grid = 0.25, bool triplets = true) {
  TranscribeSettings s;
  if (with_meter) s.meter = meter::MeterInfo::of("4/4");
  s.grid = grid;
  s.triplets = triplets;
  return s;
}

// Compact text of a line: n or r, start, value name, dots, "~" when tied onward.
std::string shape(const std::vector<WrittenEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    // A tuplet member gets a 3 after its dots, so a triplet eighth at 0 reads "n0:eighth3". Pitch
    // and bar are left out of the text, so tests that depend on them check those fields
    // separately.
    out += (out.empty() ? "" : " ") + std::string(e.is_rest ? "r" : "n") + transcribe::js_number(e.start) + ":" +
           std::string(rhythm::name(e.notated.value)) + std::string(e.notated.dots, '.') + (e.notated.tuplet ? "3" : "") +
           (e.tied_to ? "~" : "");
  }
  return out;
}

TEST(EngraveTranscribe, JsNumberText) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},       {-0.0, "0"},   {0.5, "0.5"},        {1.0 / 3.0, "0.3333333333333333"},
      {1e21, "1000000000000000000000"}, {-2.25, "-2.25"}, {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // The texts never use an exponent, even for 1e21 and 1e-7, and negative zero loses its sign.
  for (const auto& [x, text] : cases) EXPECT_EQ(transcribe::js_number(x), text) << x;
}

TEST(EngraveTranscribe, WarningsOfScreeningAndCollisions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three of the five notes end up at beat 0: those at 0, 0.1 and -0.01. One is kept, so there are
  // two same-slot warnings. The screened notes report the beat they were given, 2 and -0.5, while
  // the off-grid warning reports the snapped beat.
  const auto t = transcribe::transcribe_voice(
      {note(60, 0, 1), note(62, 0.1, 1), note(nan, 2, 1), note(64, -0.5, 1), note(65, -0.01, 0.1)}, settings(false));
  ASSERT_EQ(t.warnings.size(), 5u);
  EXPECT_EQ(t.warnings[0].reason, transcribe::kNotANumber);
  EXPECT_EQ(t.warnings[0].start_beat, 2.0);
  EXPECT_EQ(t.warnings[1].reason, transcribe::kBeforeFirstBar);
  EXPECT_EQ(t.warnings[1].start_beat, -0.5);
  EXPECT_EQ(t.warnings[2].reason, transcribe::kOffGrid);
  EXPECT_EQ(t.warnings[2].start_beat, 0.0);
  // -0.01 snaps to 0 and is kept; with the notes at 0 and 0.1 it shares the slot.
  EXPECT_EQ(t.warnings[3].reason, transcribe::kSameSlot);
  EXPECT_EQ(t.warnings[4].reason, transcribe::kSameSlot);
  EXPECT_EQ(shape(t.events), "n0:quarter");
  // The survivor of the shared slot is neither the first in the list, 60, nor the highest, 65.
  EXPECT_EQ(t.events[0].pitch, 62);
  EXPECT_EQ(t.bar_count, 1);
}

TEST(EngraveTranscribe, GapsRestsAndShortNotes) {
  // The gap from 0.5 to 1 is half a beat and becomes an eighth rest.
  EXPECT_EQ(shape(transcribe::transcribe_voice({note(60, 0, 0.5), note(62, 1, 1)}, settings(false)).events),
            "n0:eighth r0.5:eighth n1:quarter");
  // Here the gap from 0.5 to 0.75 is only a 16th, so the first note is lengthened to a dotted
  // eighth and no rest is written.
  EXPECT_EQ(shape(transcribe::transcribe_voice({note(60, 0, 0.5), note(62, 0.75, 1)}, settings(false)).events),
            "n0:eighth. n0.75:quarter");
  // A length of 0.1 is raised to one grid step, a 16th, and the change is reported.
  const auto short_note = transcribe::transcribe_voice({note(60, 0, 0.1)}, settings(false));
  ASSERT_EQ(short_note.warnings.size(), 1u);
  EXPECT_EQ(short_note.warnings[0].reason, transcribe::kTooShort);
  EXPECT_EQ(shape(short_note.events), "n0:16th");
}

TEST(EngraveTranscribe, TripletWindows) {
  const std::vector<SourceNote> notes = {note(60, 0, 1.0 / 3), note(62, 1.0 / 3, 1.0 / 3), note(64, 2.0 / 3, 1.0 / 3)};
  const auto on = transcribe::transcribe_voice(notes, settings(false));
  EXPECT_TRUE(on.warnings.empty());
  EXPECT_EQ(shape(on.events), "n0:eighth3 n0.3333333333333333:eighth3 n0.6666666666666666:eighth3");
  for (const auto& e : on.events) EXPECT_EQ(e.tuplet_group, 0u);
  // With triplets off, 1/3 snaps to 0.25 and 2/3 to 0.75. Each move gives a warning carrying the
  // snapped beat; the note at 0 is already on the grid and gives none.
  const auto off = transcribe::transcribe_voice(notes, settings(false, 0.25, false));
  ASSERT_EQ(off.warnings.size(), 2u);
  EXPECT_EQ(off.warnings[0].start_beat, 0.25);
  EXPECT_EQ(off.warnings[1].start_beat, 0.75);
}

TEST(EngraveTranscribe, BarlinesAndSyncopations) {
  // The note lasts from 3.5 to 4.5, so the barline at 4 cuts it into two tied eighths.
  EXPECT_EQ(shape(transcribe::transcribe_voice({note(60, 3.5, 1)}, settings(true)).events),
            "n3.5:eighth~ n4:eighth");
  const auto t = transcribe::transcribe_voice({note(60, 3.5, 1)}, settings(true));
  EXPECT_EQ(t.events[1].bar, 1);
  EXPECT_TRUE(t.events[1].tied_from);
  EXPECT_EQ(t.bar_count, 2);
  // The quarter from 0.5 to 1.5 crosses beat 1 but not beat 2, the middle of the bar, so it stays
  // in one piece.
  EXPECT_EQ(shape(transcribe::transcribe_voice({note(60, 0, 0.5), note(62, 0.5, 1), note(64, 1.5, 0.5)},
                                               settings(true)).events),
            "n0:eighth n0.5:quarter n1.5:eighth");
  // One beat later the quarter would hide the middle of the bar.
  EXPECT_EQ(shape(transcribe::transcribe_voice({note(60, 1, 0.5), note(62, 1.5, 1), note(64, 2.5, 0.5)},
                                               settings(true)).events),
            "n1:eighth n1.5:eighth~ n2:eighth n2.5:eighth");
}

TEST(EngraveTranscribe, LengthsThatCannotBeWritten) {
  const auto plain = transcribe::transcribe_voice({note(60, 0, 1.0 / 3)}, settings(false, 1.0 / 3, false));
  ASSERT_EQ(plain.warnings.size(), 1u);
  EXPECT_EQ(plain.warnings[0].reason, "cannot write 0.3333333333333333 beats as tied note values");
  EXPECT_TRUE(plain.events.empty());
  // With a meter the same third of a beat is approximated without a warning: a 16th tied to a 64th
  // is 0.25 + 0.0625 = 0.3125 beats.
  const auto metered = transcribe::transcribe_voice({note(60, 0, 1.0 / 3)}, settings(true, 1.0 / 3, false));
  EXPECT_TRUE(metered.warnings.empty());
  EXPECT_EQ(shape(metered.events), "n0:16th~ n0.25:64th");
  EXPECT_EQ(transcribe::transcribe_voice({}, settings(true)).bar_count, 0);
}

TEST(EngravePlan, NumberTextsAndDuplicateRests) {
  EXPECT_EQ(plan::to_fixed4(0.5), "0.5000");
  EXPECT_EQ(plan::to_fixed4(2.0 / 3.0), "0.6667");
  // A negative value that rounds to zero must print without a minus sign.
  EXPECT_EQ(plan::to_fixed4(-0.00001), "0.0000");
  EXPECT_EQ(plan::to_fixed4(0.99995), "1.0000");
  EXPECT_EQ(plan::to_fixed4(-0.25), "-0.2500");
  WrittenEvent rest;
  rest.is_rest = true;
  rest.start = 2.0000001;
  rest.duration = 1;
  WrittenEvent other = rest;
  other.start = 2.0;
  // The starts differ by 0.0000001 and still count as the same place.
  EXPECT_TRUE(plan::rest_is_duplicate(rest, {other}));
  rest.is_rest = false;
  EXPECT_FALSE(plan::rest_is_duplicate(rest, {other}));
}

TEST(EngravePlan, PaddingBars) {
  WrittenEvent q;
  q.notated = *rhythm::to_notated(1.0);
  q.duration = 1;
  q.onset = 3;
  q.start = 3;
  const auto m = meter::MeterInfo::of("4/4");
  // With 1.0 as the last argument the beats before 3 stay empty, as in a bar that holds only a
  // one-beat pickup. With 0.0 they are filled by a half and a quarter rest.
  EXPECT_EQ(shape(plan::pad_bar_with_rests({q}, 0, m, 4.0, 1.0)), "n3:quarter");
  EXPECT_EQ(shape(plan::pad_bar_with_rests({q}, 0, m, 4.0, 0.0)), "r0:half r2:quarter n3:quarter");
  q.start = 1;
  q.onset = 1;
  EXPECT_EQ(shape(plan::pad_bar_with_rests({q}, 0, m, 4.0, 0.0)), "r0:quarter n1:quarter r2:half");
  // Passing no meter gives the same rests for this four-beat bar.
  EXPECT_EQ(shape(plan::pad_bar_with_rests({q}, 0, std::nullopt, 4.0, 0.0)), "r0:quarter n1:quarter r2:half");
}

TEST(EngravePlan, SplitsVoicesOfDifferentRhythms) {
  const auto s = settings(true);
  // Same rhythm: one part from the merged line.
  const auto same = plan::plan_staff({{note(72, 0, 4)}, {note(64, 0, 4)}}, s, std::nullopt);
  ASSERT_EQ(same.bar_count, 1);
  ASSERT_EQ(same.bars[0].parts.size(), 1u);
  EXPECT_EQ(same.bars[0].parts[0].stem, StemPolicy::Auto);
  EXPECT_EQ(same.bars[0].parts[0].events[0].pitch, 72);
  EXPECT_EQ(same.bars[0].parts[0].voices, (std::vector<std::size_t>{0, 1}));
  // Different rhythms: the higher voice leads; the other carries the lead's rests.
  const auto split = plan::plan_staff({{note(60, 0, 4)}, {note(72, 0, 2)}, {}}, s, std::nullopt);
  ASSERT_EQ(split.bars[0].parts.size(), 2u);
  const auto& lead = split.bars[0].parts[0];
  const auto& other = split.bars[0].parts[1];
  EXPECT_EQ(lead.voices, (std::vector<std::size_t>{1}));
  EXPECT_EQ(lead.stem, StemPolicy::Up);
  EXPECT_EQ(shape(lead.events), "n0:half r2:half");
  EXPECT_EQ(other.stem, StemPolicy::Down);
  EXPECT_EQ(other.other_rests.size(), 1u);
  // Ranks override the mean pitch.
  const auto ranked = plan::plan_staff({{note(60, 0, 4)}, {note(72, 0, 2)}}, s, std::vector<double>{1000, 72});
  // Voice 0 leads with rank 1000 against 72, although it sounds an octave lower.
  EXPECT_EQ(ranked.bars[0].parts[0].voices, (std::vector<std::size_t>{0}));
  // Three rhythms and a fourth: at most two further parts.
  const auto four = plan::plan_staff(
      {{note(80, 0, 4)}, {note(70, 0, 2)}, {note(60, 0, 1)}, {note(50, 0, 3)}}, s, std::nullopt);
  ASSERT_EQ(four.bars[0].parts.size(), 3u);
  // The whole note leads and the half note takes the second part, so the quarter and the dotted
  // half must share the third despite their different rhythms.
  EXPECT_EQ(four.bars[0].parts[2].voices, (std::vector<std::size_t>{2, 3}));
}

TEST(EngravePlan, TiedBarKeepsTheSplit) {
  // Both notes that start at 3 last until 5, so each is tied over the barline at 4.
  const auto plan = plan::plan_staff({{note(72, 0, 2), note(74, 3, 2)}, {note(60, 0, 1), note(62, 3, 2)}},
                                     settings(true), std::nullopt);
  ASSERT_EQ(plan.bar_count, 2);
  EXPECT_EQ(plan.bars[0].parts.size(), 2u);
  // In bar 1 both voices hold a tied-in quarter: the same rhythm, but the split stays.
  EXPECT_EQ(plan.bars[1].parts.size(), 2u);
  // Without a meter a silent voice still joins the one part.
  const auto plain = plan::plan_staff({{note(72, 0, 4)}, {note(64, 0, 4)}, {note(50, 4, 4)}},
                                      settings(false), std::nullopt);
  ASSERT_EQ(plain.bars[0].parts.size(), 1u);
  EXPECT_EQ(plain.bars[0].parts[0].voices, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
