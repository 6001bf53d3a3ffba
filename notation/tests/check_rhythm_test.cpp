/*
 * Builds small scores, usually one bar with one voice, runs the check on them and compares the
 * findings with expected text. The table tests pass rule names to lines, so only those rules are
 * compared and a bar may break others. With 480 ticks to the quarter, a 4/4 bar is 1920 long with
 * its middle at 960; the expected onsets and totals follow from such sums.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/mod.hpp"
#include "check/rhythm.hpp"
#include "drawn_score_helpers.hpp"

namespace {

using namespace drawn;
using notation_core::check::check;
using Lines = std::vector<std::string>;

// Marks the first note only, so the event must hold at least one note.
Event tied(Event e) {
  e.notes[0].tieStart = true;
  return e;
}

TEST(CheckRhythm, CleanBarHasNoFinding) {
  // Quarter, half, quarter in 4/4: the half on beat 2 is an accepted shape.
  const auto s = one_voice({note_at(0, Base::Quarter), note_at(480, Base::Half), note_at(1440, Base::Quarter)});
  // Without rule names lines keeps the findings of every rule, so none of them may object to this
  // bar.
  EXPECT_EQ(lines(check(s)), Lines{});
}

TEST(CheckRhythm, MiddleOfAFourFourBar) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    Lines r4;
  };
  // The half on beat 2 runs from 480 to 1440, across the middle. A tie into it, or eighths where
  // the last quarter was, turns the accepted shape into a convention finding; starting at 240 it
  // is an error. On beat 1 the dotted half (1440 ticks) passes, but the double-dotted one, 960 +
  // 480 + 240 = 1680, doesn't.
  const Case cases[] = {
      {"tie from the first quarter",
       {tied(note_at(0, Base::Quarter)), note_at(480, Base::Half), note_at(1440, Base::Quarter)},
       {"R4 convention 1/0/0/1: a half note on beat 2 hides beat 3 (write two tied quarters)"}},
      {"no quarter after the half",
       {note_at(0, Base::Quarter), note_at(480, Base::Half), note_at(1440, Base::Eighth), note_at(1680, Base::Eighth)},
       {"R4 convention 1/0/0/1: a half note on beat 2 hides beat 3 (write two tied quarters)"}},
      {"dotted half after an untied quarter", {note_at(0, Base::Quarter), note_at(480, Base::Half, note('C', 5), 1)}, {}},
      {"dotted half on beat 1", {note_at(0, Base::Half, note('C', 5), 1), note_at(1440, Base::Quarter)}, {}},
      {"half on beat 3 does not cross", {note_at(0, Base::Half), note_at(960, Base::Half)}, {}},
      {"half off beat 2",
       {note_at(0, Base::Eighth), note_at(240, Base::Half), note_at(1200, Base::Eighth), note_at(1440, Base::Quarter)},
       {"R4 error 1/0/0/1: this note crosses the middle of the bar; split it with a tie at beat 3"}},
      {"whole note", {note_at(0, Base::Whole)}, {}},
      {"double-dotted half on beat 1",
       {note_at(0, Base::Half, note('C', 5), 2), note_at(1680, Base::Eighth)},
       {"R4 error 1/0/0/0: this note crosses the middle of the bar; split it with a tie at beat 3"}},
  };
  // R5 is let through too, so the cases also show that a note reported for the middle isn't
  // reported again as a syncopation: the half at 240 starts off the beat as well.
  for (const auto& c : cases) EXPECT_EQ(lines(check(one_voice(c.events)), {"R4", "R5"}), c.r4) << c.name;
}

TEST(CheckRhythm, Syncopations) {
  struct Case {
    std::string name;
    Meter meter;
    std::vector<Event> events;
    Lines r5;
  };
  // The beat is 480 in 2/4 and 720 in 6/8. The first two cases have the same 1:2:1 shape (240,
  // 480, 240 and 360, 720, 360), but only the simple meter accepts it. With two sixteenths in
  // place of the last eighth the shape is lost, and the quarter on the half beat becomes a
  // convention finding. If it is dotted or starts at 120, it is an error.
  const Case cases[] = {
      {"short-long-short in 2/4",
       {2, 4},
       {note_at(0, Base::Eighth), note_at(240, Base::Quarter), note_at(720, Base::Eighth)},
       {}},
      {"no exemption in 6/8",
       {6, 8},
       {note_at(0, Base::Eighth, note('C', 5), 1), note_at(360, Base::Quarter, note('C', 5), 1),
        note_at(1080, Base::Eighth, note('C', 5), 1)},
       {"R5 error 1/0/0/1: this note starts off the beat and runs past it; tie it at the beat"}},
      {"undotted quarter on the half beat",
       {2, 4},
       {note_at(0, Base::Eighth), note_at(240, Base::Quarter), note_at(720, Base::Sixteenth),
        note_at(840, Base::Sixteenth)},
       {"R5 convention 1/0/0/1: a syncopation across the beat; the books tie it at the beat"}},
      {"dotted quarter on the half beat",
       {2, 4},
       {note_at(0, Base::Eighth), note_at(240, Base::Quarter, note('C', 5), 1)},
       {"R5 error 1/0/0/1: this note starts off the beat and runs past it; tie it at the beat"}},
      {"quarter a sixteenth late",
       {2, 4},
       {note_at(0, Base::Sixteenth), note_at(120, Base::Quarter), note_at(600, Base::Sixteenth, note('C', 5), 2)},
       {"R5 error 1/0/0/1: this note starts off the beat and runs past it; tie it at the beat"}},
      {"tuplets are not judged",
       {2, 4},
       {note_at(0, Base::Eighth), in_tuplet(note_at(240, Base::Quarter), 3, 2), note_at(560, Base::Eighth),
        note_at(800, Base::Sixteenth)},
       {}},
  };
  // The tuplet quarter lasts 480 * 2 / 3 = 320 ticks, from 240 to 560. It crosses the beat at 480
  // and still must give no finding.
  for (const auto& c : cases) {
    EXPECT_EQ(lines(check(one_voice(c.events, c.meter)), {"R4", "R5"}), c.r5) << c.name;
  }
}

TEST(CheckRhythm, ShortLongShortNeedsThreeEqualShapes) {
  const std::vector<Event> events = {note_at(0, Base::Eighth), note_at(240, Base::Quarter), note_at(720, Base::Eighth)};
  // Lengths run parallel to the events. The calls then pass the event asked about, the beat in
  // ticks and whether the meter is compound. Event 1 passes because its 480 ticks are twice each
  // neighbour's 240 and equal the beat.
  const std::vector<std::optional<std::uint32_t>> lengths = {240, 480, 240};
  using notation_core::check::rhythm::is_short_long_short;
  EXPECT_TRUE(is_short_long_short(events, lengths, 1, 480, false));
  EXPECT_FALSE(is_short_long_short(events, lengths, 1, 480, true));   // compound
  EXPECT_FALSE(is_short_long_short(events, lengths, 0, 480, false));  // first event
  EXPECT_FALSE(is_short_long_short(events, lengths, 2, 480, false));  // last event
  EXPECT_FALSE(is_short_long_short(events, lengths, 1, 960, false));  // 2d is not the beat
  // A length can be absent, as for a tuplet that doesn't come to whole ticks; the shape is then
  // refused.
  const std::vector<std::optional<std::uint32_t>> unknown = {240, std::nullopt, 240};
  EXPECT_FALSE(is_short_long_short(events, unknown, 1, 480, false));
}

// In the first bar the total is where the walk ends, 600 + 480 = 1080, not the sum of the lengths,
// 960. The late note also runs across 960, hence R4.
TEST(CheckRhythm, BarArithmetic) {
  // A gap, then a late event: the walk resynchronises, and the voice-level
  // finding sorts after the event findings of the voice.
  EXPECT_EQ(lines(check(one_voice({note_at(0, Base::Quarter), note_at(600, Base::Quarter)}))),
            (Lines{"R1 error 1/0/0/1: a gap before this event (expected onset 480, found 600)",
                   "R4 error 1/0/0/1: this note crosses the middle of the bar; split it with a tie at beat 3",
                   "R1 error 1/0/0/-: the voice adds up to 1080 ticks; the bar is 1920"}));
  // The walk goes on from the onset it finds: 240 + 480 = 720, then 1680, then 1920. So one
  // overlap is reported and the total is right, although the lengths add up to 2160.
  EXPECT_EQ(lines(check(one_voice({note_at(0, Base::Quarter), note_at(240, Base::Quarter), note_at(720, Base::Half),
                                   note_at(1680, Base::Eighth)})),
                  {"R1"}),
            (Lines{"R1 error 1/0/0/1: an overlap at this event (expected onset 480, found 240)"}));

  // A triplet eighth at 100 ticks per quarter is not a whole number of ticks.
  auto s = one_voice({in_tuplet(note_at(0, Base::Eighth), 3, 2), note_at(50, Base::Eighth)}, {1, 8});
  // The triplet eighth would last 50 * 2 / 3 ticks, which is no whole number. Resolution and bar
  // length are changed together so that the second note's end, 50 + 50 = 100, matches the bar and
  // no total is reported.
  s.ticksPerQuarter = 100;
  s.bars[0].length = 100;
  EXPECT_EQ(lines(check(s), {"R1"}),
            (Lines{"R1 error 1/0/0/0: a length that isn't a whole number of ticks",
                   // The walk does not move past an event without a length.
                   "R1 error 1/0/0/1: a gap before this event (expected onset 0, found 50)"}));

  // A whole rest fills a bar of any meter; two half rests are not an empty bar's rest.
  EXPECT_EQ(lines(check(one_voice({rest_at(0, Base::Whole)}, {3, 4}))), Lines{});
  // The two rests do add up to 1920, so this finding comes from how the rest is written, not from
  // the arithmetic.
  EXPECT_EQ(lines(check(one_voice({rest_at(0, Base::Half), rest_at(960, Base::Half)}))),
            (Lines{"RS3 error 1/0/0/0: an empty bar takes one whole rest, centered"}));
}

TEST(CheckRhythm, BeamGrouping) {
  struct Case {
    std::string name;
    Meter meter;
    std::vector<Event> events;
    std::vector<std::vector<std::uint64_t>> beams;
    Lines found;
  };
  auto eighths = [](int count, std::uint32_t from = 0) {
    std::vector<Event> out;
    for (int i = 0; i < count; ++i) out.push_back(note_at(from + 240 * static_cast<std::uint32_t>(i), Base::Eighth));
    return out;
  };
  // Beams name events by index. Plain eighths may share one beam over a whole 2/4, 3/4 or 3/8 bar,
  // but not over 6/8, where the groups are 720 ticks long. In 4/4 a beam may fill half the bar,
  // while 480 to 1440 crosses the middle. The same faults are numbered R2 in 2/4 and 4/4, and R3
  // in 6/8.
  const Case cases[] = {
      {"four eighths over a 2/4 bar", {2, 4}, eighths(4), {{0, 1, 2, 3}}, {}},
      {"six eighths over a 3/4 bar", {3, 4}, eighths(6), {{0, 1, 2, 3, 4, 5}}, {}},
      {"three eighths over a 3/8 bar", {3, 8}, eighths(3), {{0, 1, 2}}, {}},
      {"six eighths over a 6/8 bar",
       {6, 8},
       eighths(6),
       {{0, 1, 2, 3, 4, 5}},
       {"R3 error 1/0/0/0: this beam runs from 0 to 1440 ticks, across the beat grouping of 6/8"}},
      {"eighths by dotted quarters in 6/8", {6, 8}, eighths(6), {{0, 1, 2}, {3, 4, 5}}, {}},
      {"half a 4/4 bar", {4, 4}, eighths(8), {{0, 1, 2, 3}, {4, 5, 6, 7}}, {}},
      {"across the middle of 4/4",
       {4, 4},
       eighths(8),
       {{0, 1}, {2, 3, 4, 5}, {6, 7}},
       {"R2 error 1/0/0/2: this beam runs from 480 to 1440 ticks, across the beat grouping of 4/4"}},
      {"a dotted member is not an eighth",
       {2, 4},
       {note_at(0, Base::Eighth, note('C', 5), 1), note_at(360, Base::Sixteenth), note_at(480, Base::Quarter)},
       {{0, 1, 2}},
       {"R2 error 1/0/0/0: this beam runs from 0 to 960 ticks, across the beat grouping of 2/4"}},
      {"tuplet beams are not judged",
       {2, 4},
       {in_tuplet(note_at(0, Base::Eighth), 3, 2), in_tuplet(note_at(160, Base::Eighth), 3, 2),
        in_tuplet(note_at(320, Base::Eighth), 3, 2), note_at(480, Base::Quarter)},
       {{0, 1, 2, 3}},
       {}},
      {"a beam naming no event is skipped", {2, 4}, eighths(4), {{0, 1}, {2, 3}, {2, 9}, {}}, {}},
      {"an event in two beams belongs to the first",
       {2, 4},
       eighths(4),
       {{1}, {0, 1}, {2, 3}},
       {"R2 error 1/0/0/0: these notes share a beat and should be beamed together"}},
      {"two sixteenths not beamed",
       {2, 4},
       {note_at(0, Base::Sixteenth), note_at(120, Base::Sixteenth), note_at(240, Base::Eighth),
        note_at(480, Base::Quarter)},
       {{1, 2}},
       {"R2 error 1/0/0/0: these notes share a beat and should be beamed together"}},
      {"dotted-quarter groups in 6/8",
       {6, 8},
       eighths(6),
       {{0, 1}, {2}, {3, 4, 5}},
       {"R3 error 1/0/0/1: these notes share a beat and should be beamed together"}},
  };
  // Notes of one beat that aren't beamed together are reported at the first of the two neighbours
  // that are parted. With {1} listed before {0, 1}, event 1 belongs to {1}, so event 0 is
  // reported; in 6/8 with {0, 1} and {2} it is event 1.
  for (const auto& c : cases) {
    const auto s = one_voice(c.events, c.meter, c.beams);
    EXPECT_EQ(lines(check(s), {"R2", "R3"}), c.found) << c.name;
  }
}

TEST(CheckRhythm, Rests) {
  struct Case {
    std::string name;
    Meter meter;
    std::vector<Event> events;
    Lines found;
  };
  // In 4/4 a quarter rest from 240 to 720 passes the beat at 480 (RS1), and a half rest from 480
  // to 1440 passes the middle at 960 (RS2). In 12/8 a beat is 720 ticks, so a dotted half rest
  // covers two: it may start at 0, but not at 720, which is no multiple of 1440. In 2/2 the beat
  // is 960, and a longer rest is accepted.
  const Case cases[] = {
      {"rest off the beat running past it",
       {4, 4},
       {note_at(0, Base::Eighth), rest_at(240, Base::Quarter), note_at(720, Base::Eighth), note_at(960, Base::Half)},
       {"RS1 error 1/0/0/1: this rest starts off the beat and runs past it; split it at the beat"}},
      {"half rest across the middle",
       {4, 4},
       {note_at(0, Base::Quarter), rest_at(480, Base::Half), note_at(1440, Base::Quarter)},
       {"RS2 error 1/0/0/1: a rest across the middle of a 4/4 bar; use two rests"}},
      {"half rests on beats 1 and 3 are fine",
       {4, 4},
       {rest_at(0, Base::Half), note_at(960, Base::Quarter), note_at(1440, Base::Quarter)},
       {}},
      {"dotted quarter rest on beat 3",
       {4, 4},
       {note_at(0, Base::Half), rest_at(960, Base::Quarter, 1), note_at(1680, Base::Eighth)},
       {"RS1 convention 1/0/0/1: a rest longer than one beat hides the beats; use one rest per beat"}},
      {"half rest in 3/4",
       {3, 4},
       {note_at(0, Base::Quarter), rest_at(480, Base::Half)},
       {"RS1 convention 1/0/0/1: a rest longer than one beat hides the beats; use one rest per beat"}},
      {"long rest in 2/2", {2, 2}, {rest_at(0, Base::Half, 1), note_at(1440, Base::Quarter)}, {}},
      {"two-beat rest on a two-beat boundary in 12/8",
       {12, 8},
       {rest_at(0, Base::Half, 1), note_at(1440, Base::Half, note('C', 5), 1)},
       {}},
      {"two-beat rest off the two-beat boundary in 12/8",
       {12, 8},
       {note_at(0, Base::Quarter, note('C', 5), 1), rest_at(720, Base::Half, 1),
        note_at(2160, Base::Quarter, note('C', 5), 1)},
       {"RS1 convention 1/0/0/1: a rest longer than one beat hides the beats; use one rest per beat"}},
      {"quarter rest on the last two-thirds of a 6/8 beat",
       {6, 8},
       {note_at(0, Base::Eighth), rest_at(240, Base::Quarter), note_at(720, Base::Quarter, note('C', 5), 1)},
       {"RS4 convention 1/0/0/1: a quarter rest covers the first two-thirds of a beat, not the last; use two eighth "
        "rests"}},
      {"quarter rest on the first two-thirds", {6, 8},
       {rest_at(0, Base::Quarter), note_at(480, Base::Eighth), note_at(720, Base::Quarter, note('C', 5), 1)}, {}},
      {"two eighth rests in one beat",
       {4, 4},
       {rest_at(0, Base::Eighth), rest_at(240, Base::Eighth), note_at(480, Base::Quarter), note_at(960, Base::Half)},
       {"RS1 convention 1/0/0/0: these rests fill one beat; write a single rest"}},
      {"quarter and eighth rests in one 6/8 beat",
       {6, 8},
       {rest_at(0, Base::Quarter), rest_at(480, Base::Eighth), note_at(720, Base::Quarter, note('C', 5), 1)},
       {"RS4 convention 1/0/0/0: these rests fill one beat; write a single rest"}},
      {"a voice of rests only", {3, 4}, {rest_at(0, Base::Quarter), rest_at(480, Base::Half)},
       {"RS3 error 1/0/0/0: an empty bar takes one whole rest, centered"}},
      {"a dotted whole rest", {4, 4}, {rest_at(0, Base::Whole, 1)},
       {"RS3 error 1/0/0/0: an empty bar takes one whole rest, centered"}},
  };
  // A voice of rests gets RS3 in place of the other rules: the half rest at 480 in 3/4 gives RS1
  // after a note, but not after a rest. Rests that together fill a beat are reported once, at the
  // first, as RS1 in 4/4 and RS4 in 6/8.
  for (const auto& c : cases) {
    EXPECT_EQ(lines(check(one_voice(c.events, c.meter)), {"RS1", "RS2", "RS3", "RS4"}), c.found) << c.name;
  }
}

TEST(CheckRhythm, LedgerLines) {
  struct Case {
    Clef clef;
    std::vector<Note> notes;
    Lines found;
  };
  // Findings start at 5 lines. Above the treble staff the ledger lines are A5, C6, E6, G6 and B6,
  // so B6 needs 5 and A6 only 4. Below it they are C4, A3, F3, D3, B2 and G2, and F2 hangs under
  // the sixth. A chord gives one finding with its largest count: B6 with D7 says 6.
  const Case cases[] = {
      {Clef::Treble, {note('B', 6)}, {"C1 style 1/0/0/0: 5 ledger lines; consider an 8va line or the other staff"}},
      {Clef::Treble, {note('A', 6)}, {}},
      {Clef::Treble, {note('E', 4), note('F', 2)}, {"C1 style 1/0/0/0: 6 ledger lines; consider an 8va line or the other staff"}},
      {Clef::Treble, {note('B', 6), note('D', 7)}, {"C1 style 1/0/0/0: 6 ledger lines; consider an 8va line or the other staff"}},
      {Clef::Bass, {note('C', 1)}, {"C1 style 1/0/0/0: 5 ledger lines; consider an 8va line or the other staff"}},
      {Clef::Bass, {note('E', 1)}, {}},
      {Clef::Bass, {note('g', 5)}, {"C1 style 1/0/0/0: 6 ledger lines; consider an 8va line or the other staff"}},
      {Clef::Treble, {note('x', 9)}, {}},  // no staff position
  };
  for (const auto& c : cases) {
    auto s = score({bar({staff({voice({chord_at(0, Base::Whole, c.notes)})}, c.clef)}, 1920)});
    EXPECT_EQ(lines(check(s), {"C1"}), c.found);
  }
}

TEST(CheckRhythm, FindingsSortByBarIndexThenPlace) {
  // Bars listed as index 5 then index 2; the second staff of bar 5 has a
  // voice finding and an event finding.
  const Bar late = bar({staff({voice({note_at(0, Base::Whole)})}),
                        staff({voice({note_at(0, Base::Half)}), voice({note_at(0, Base::Whole, note('B', 6))})})},
                       1920, 5);
  const Bar early = bar({staff({voice({note_at(0, Base::Half)})})}, 1920, 2);
  // The bar's index decides first, not its place in the list, then staff, then voice. A
  // voice-level finding goes last only within its own voice, so the dash of voice 0 still comes
  // before event 0 of voice 1.
  EXPECT_EQ(lines(check(score({late, early}))),
            (Lines{"R1 error 2/0/0/-: the voice adds up to 960 ticks; the bar is 1920",
                   "R1 error 5/1/0/-: the voice adds up to 960 ticks; the bar is 1920",
                   "C1 style 5/1/1/0: 5 ledger lines; consider an 8va line or the other staff"}));
}

}  // namespace
