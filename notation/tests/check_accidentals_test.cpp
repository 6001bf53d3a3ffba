/*
 * Runs the accidentals check alone on small drawn scores and compares its findings, in order, with
 * expected text: rule, severity, bar/staff/voice/event, message. The cases grow from one bar to a
 * line break, to bars in a row and to several voices and staves, because the sign a note needs
 * depends on what was read before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/accidentals.hpp"
#include "drawn_score_helpers.hpp"

namespace {

using namespace drawn;
using Lines = std::vector<std::string>;

constexpr auto kSharp = Accidental::Sharp;
constexpr auto kNatural = Accidental::Natural;

Lines accidental_findings(const DrawnScore& s) {
  std::vector<Finding> out;
  notation_core::check::accidentals::check(s, out);
  return lines(out);
}

// A 4/4 bar of quarters holding these notes, one staff, one voice.
Bar quarters(std::vector<Note> notes, std::uint64_t index = 1, bool system_start = false) {
  std::vector<Event> events;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // A note's place in the list gives both its event number and its onset: notes 0, 1 and 2 start
    // at 0, 480 and 960.
    events.push_back(note_at(static_cast<std::uint32_t>(480 * i), Base::Quarter, notes[i]));
  }
  Bar b = bar({staff({voice(events)})}, 1920, index);
  b.systemStart = system_start;
  return b;
}

Note tie_end(Note n) {
  n.tieEnd = true;
  return n;
}

TEST(CheckAccidentals, WithinOneBar) {
  struct Case {
    std::string name;
    int key;
    std::vector<Note> notes;
    Lines found;
  };
  // A sign stays in force within the bar: in the second case the first sharp makes the repeated
  // one superfluous (event 1), and the plain F then lacks a natural (event 2). A tied-over F sharp
  // needs no sign, and a plain F after it gets only the courtesy finding A3, not A1. Key -3
  // flattens B, E and A, so A flat passes and D flat is reported.
  const Case cases[] = {
      {"missing sharp", 0, {note('F', 4, 1)}, {"A1 error 1/0/0/0: F4 needs an accidental here"}},
      {"sharp shown, then repeated, then cancelled without a sign",
       0,
       {with_accidental(note('F', 4, 1), kSharp), with_accidental(note('F', 4, 1), kSharp), note('F', 4)},
       {"A1 style 1/0/0/1: an accidental the reader doesn't need",
        "A1 error 1/0/0/2: F4 needs an accidental here"}},
      {"sign that does not match", 0, {with_accidental(note('F', 4, 1), Accidental::Flat)},
       {"A1 error 1/0/0/0: the accidental shown doesn't match the note"}},
      {"wrong sign on a plain note is also superfluous",
       0,
       {with_accidental(note('F', 4), kSharp)},
       {"A1 error 1/0/0/0: the accidental shown doesn't match the note",
        "A1 style 1/0/0/0: an accidental the reader doesn't need"}},
      {"lower-case letter", 0, {note('f', 4, 1)}, {"A1 error 1/0/0/0: F4 needs an accidental here"}},
      {"key of G gives the sharp", 1, {note('F', 4, 1)}, {}},
      {"key of G needs the natural", 1, {note('F', 4)}, {"A1 error 1/0/0/0: F4 needs an accidental here"}},
      {"other octave altered", 0, {with_accidental(note('F', 5, 1), kSharp), note('F', 4)},
       {"A3 convention 1/0/0/1: a courtesy accidental is due: this letter is altered in another octave"}},
      {"other octave, courtesy natural shown", 0,
       {with_accidental(note('F', 5, 1), kSharp), with_accidental(note('F', 4), kNatural)}, {}},
      {"held note altered it",
       0,
       {tie_end(note('F', 4, 1)), note('F', 4)},
       {"A3 convention 1/0/0/1: a courtesy accidental is due: a held note altered it"}},
      {"tied note repeats its sign mid-line",
       0,
       {tie_end(with_accidental(note('F', 4, 1), kSharp))},
       {"A4 error 1/0/0/0: a tied note doesn't repeat its accidental"}},
      {"flat key", -3, {note('A', 4, -1), note('D', 4, -1)}, {"A1 error 1/0/0/1: D4 needs an accidental here"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accidental_findings(score({quarters(c.notes)}, {4, 4}, 480, c.key)), c.found) << c.name;
  }
}

TEST(CheckAccidentals, TiedNotesAtALineBreak) {
  struct Case {
    std::string name;
    Note first;
    Lines found;
  };
  const Case cases[] = {
      {"sign restated", tie_end(with_accidental(note('F', 4, 1), kSharp)), {}},
      {"sign not restated",
       tie_end(note('F', 4, 1)),
       {"A4 style 1/0/0/0: after a line break, restate the tied note's accidental (Varen)"}},
      {"natural tied note needs no sign", tie_end(note('F', 4)), {}},
  };
  // The third argument makes the bar start a line. Without it the first case would give the A4
  // error of the test above, and the second would give nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(accidental_findings(score({quarters({c.first}, 1, true)})), c.found) << c.name;
  }
}

TEST(CheckAccidentals, CarriedIntoTheNextBar) {
  const auto s = score({quarters({with_accidental(note('F', 4, 1), kSharp)}, 1),
                        quarters({note('F', 4), note('F', 4)}, 2), quarters({note('F', 4)}, 3)});
  // Bar 2 gets one courtesy finding, for its first F only. Bar 3 gets none, since bar 2 altered
  // nothing.
  EXPECT_EQ(accidental_findings(s),
            (Lines{"A3 convention 2/0/0/0: a courtesy accidental is due: the last bar altered this note"}));

  // A key change in bar 2 stays in force in bar 3.
  auto changed = s;
  // With one sharp in the key both F sharps of bar 2 agree with it, yet the first is still due a
  // courtesy sign because bar 1 altered that note. Bar 3 sets no key here, so its plain F is
  // judged by bar 2's and needs a natural.
  changed.bars[1].keyFifths = 1;
  changed.bars[1].staves[0].voices[0].events[0].notes[0].alter = 1;
  changed.bars[1].staves[0].voices[0].events[1].notes[0].alter = 1;
  EXPECT_EQ(accidental_findings(changed),
            (Lines{"A3 convention 2/0/0/0: a courtesy accidental is due: the last bar altered this note",
                   "A1 error 3/0/0/0: F4 needs an accidental here"}));
}

TEST(CheckAccidentals, OrderOfVoicesAndStaves) {
  // Voice 0 is read first at one onset: its F sharp without a sign is the
  // fault, and the sign of voice 1 then repeats what is in force.
  const Bar together = bar({staff({voice({note_at(0, Base::Whole, note('F', 4, 1))}),
                                   voice({note_at(0, Base::Whole, with_accidental(note('F', 4, 1), kSharp))})})},
                           1920);
  EXPECT_EQ(accidental_findings(score({together})),
            (Lines{"A1 error 1/0/0/0: F4 needs an accidental here",
                   "A1 style 1/0/1/0: an accidental the reader doesn't need"}));

  // Staves never share their accidentals; a bar without the staff leaves its carried set alone.
  const Bar two = bar({staff({voice({note_at(0, Base::Whole, with_accidental(note('F', 4, 1), kSharp))})}),
                       staff({voice({note_at(480, Base::Whole, note('F', 4, 1))})})},
                      1920, 1);
  // This bar has staff 0 only. The F sharp of staff 1 in bar 1 is still carried when that staff
  // returns in bar 3, so "the last bar" in the message means the last one that held the staff.
  const Bar one = bar({staff({voice({note_at(0, Base::Whole, note('C', 5))})})}, 1920, 2);
  const Bar again = bar({staff({voice({note_at(0, Base::Whole, note('C', 5))})}),
                         staff({voice({note_at(0, Base::Whole, note('F', 4))})})},
                        1920, 3);
  // If staves shared signs, the sharp of staff 0 at tick 0 would cover the F sharp of staff 1 at
  // 480 and the first line would be missing. An F sharp without a sign still counts as an
  // alteration for later bars.
  EXPECT_EQ(accidental_findings(score({two, one, again})),
            (Lines{"A1 error 1/1/0/0: F4 needs an accidental here",
                   "A3 convention 3/1/0/0: a courtesy accidental is due: the last bar altered this note"}));
}

TEST(CheckAccidentals, RestsAreIgnored) {
  Event r = rest_at(0, Base::Whole);
  // This F sharp would give A1 on a sounding event, so an empty result shows that the event is
  // skipped for being a rest, even when it holds notes.
  r.notes = {note('F', 4, 1)};
  EXPECT_EQ(accidental_findings(score({bar({staff({voice({r})})}, 1920)})), Lines{});
}

}  // namespace
