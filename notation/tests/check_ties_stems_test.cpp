/*
 * Runs the tie check and the stem check, each alone, on tiny scores built in memory, and compares
 * all the findings they give as text. Notes are marked with ties or stems, nested into events,
 * voices, staves and bars, and handed to a check, which appends to an empty vector that is then
 * turned into lines. Because whole lists are compared, an extra finding, a changed order or a
 * reworded message fails a test just as a lost finding does. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/stems.hpp"
#include "check/ties.hpp"
#include "drawn_score_helpers.hpp"

namespace {

using namespace drawn;
using Lines = std::vector<std::string>;

Lines tie_findings(const DrawnScore& s) {
  std::vector<Finding> out;
  notation_core::check::ties::check(s, out);
  return lines(out);
}
Lines stem_findings(const DrawnScore& s) {
  std::vector<Finding> out;
  notation_core::check::stems::check(s, out);
  return lines(out);
}

// The held tie and its drawn curve are separate flags, so a note can be held with no tie drawn
// from it, which is what T2 reports. The note is taken by value, so the argument can be a
// temporary.
Note tie_from(Note n, bool drawn = true) {
  n.tieStart = true;
  n.tieDrawn = drawn;
  return n;
}
// `end_drawn` is the second half of a tie, at the start of the next line. It is false by default
// because a tie inside one line gives no finding without it.
Note tie_into(Note n, bool end_drawn = false) {
  n.tieEnd = true;
  n.tieEndDrawn = end_drawn;
  return n;
}

// Bar 1 ends with a whole note holding `held`; bar 2 begins with a whole note holding `next`.
DrawnScore across_bars(Note held, Note next, bool line_break) {
  // Onsets count from the start of their own bar, so `next` is at 0 and not at 1920. The whole
  // note fills the 1920 ticks of bar 1, so the held note ends exactly where bar 2 begins.
  Bar second = bar({staff({voice({note_at(0, Base::Whole, next)})})}, 1920, 2);
  second.systemStart = line_break;
  return score({bar({staff({voice({note_at(0, Base::Whole, held)})})}, 1920, 1), second});
}

// A note continues a tie only if it has the same letter, octave and alteration and is itself
// marked as ending a tie. C sharp 4 and D flat 4 are the same key on a piano but still give T1.
// The message leaves the alteration out, so the held C sharp is reported as C4.
TEST(CheckTies, ContinuationAcrossBarsAndLines) {
  struct Case {
    std::string name;
    Note held;
    Note next;
    bool line_break;
    Lines found;
  };
  // T2 and T3 are independent: with neither half drawn across a line break both appear, T2 first.
  // The findings point at the held note in bar 1, even when it is the next line that lacks its
  // half.
  const Case cases[] = {
      {"drawn and continued", tie_from(note('C', 4)), tie_into(note('C', 4)), false, {}},
      {"letters match in either case", tie_from(note('c', 4)), tie_into(note('C', 4)), false, {}},
      {"not drawn", tie_from(note('C', 4), false), tie_into(note('C', 4)), false,
       {"T2 error 1/0/0/0: C4 is held, but no tie is drawn from it"}},
      {"other octave", tie_from(note('C', 4)), tie_into(note('C', 5)), false,
       {"T1 error 1/0/0/0: C4 is held, but the next note doesn't continue it"}},
      {"enharmonic spelling", tie_from(note('C', 4, 1)), tie_into(note('D', 4, -1)), false,
       {"T1 error 1/0/0/0: C4 is held, but the next note doesn't continue it"}},
      {"next note ends no tie", tie_from(note('C', 4)), note('C', 4), false,
       {"T1 error 1/0/0/0: C4 is held, but the next note doesn't continue it"}},
      {"step and octave as given", tie_from(note('f', -1)), note('f', -1), false,
       {"T1 error 1/0/0/0: f-1 is held, but the next note doesn't continue it"}},
      {"second half missing after the break", tie_from(note('C', 4)), tie_into(note('C', 4)), true,
       {"T3 error 1/0/0/0: this tie crosses a line break; the next line needs its second half"}},
      {"neither half drawn across the break", tie_from(note('C', 4), false), tie_into(note('C', 4)), true,
       {"T2 error 1/0/0/0: C4 is held, but no tie is drawn from it",
        "T3 error 1/0/0/0: this tie crosses a line break; the next line needs its second half"}},
      {"both halves drawn across the break", tie_from(note('C', 4)), tie_into(note('C', 4), true), true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tie_findings(across_bars(c.held, c.next, c.line_break)), c.found) << c.name;
}

TEST(CheckTies, LandingPlaces) {
  // A tie from the last bar's final note has nowhere to land.
  EXPECT_EQ(tie_findings(score({bar({staff({voice({note_at(0, Base::Whole, tie_from(note('C', 5)))})})}, 1920)})),
            (Lines{"T1 error 1/0/0/0: C5 is held, but the next note doesn't continue it"}));

  // Within the bar, a note of another voice of the staff may continue the tie.
  const Bar within = bar({staff({voice({note_at(0, Base::Half, tie_from(note('E', 4))), rest_at(960, Base::Half)}),
                                 voice({rest_at(0, Base::Half), note_at(960, Base::Half, tie_into(note('E', 4)))})})},
                         1920);
  // A half note lasts 960 ticks, so the held E4 ends at 960, where the second voice's E4 starts.
  // The rest at 960 in the first voice does not stop the search.
  EXPECT_EQ(tie_findings(score({within})), Lines{});

  // The next bar has no such staff.
  const Bar two_staves = bar({staff({voice({note_at(0, Base::Whole)})}),
                              staff({voice({note_at(0, Base::Whole, tie_from(note('C', 3)))})}, Clef::Bass)},
                             1920, 1);
  // Bar 2 has a matching C3 that ends a tie, but on staff 0, while the tie starts on staff 1.
  // Staves are matched by their index, so the tie is still not continued.
  const Bar one_staff = bar({staff({voice({note_at(0, Base::Whole, tie_into(note('C', 3)))})})}, 1920, 2);
  EXPECT_EQ(tie_findings(score({two_staves, one_staff})),
            (Lines{"T1 error 1/1/0/0: C3 is held, but the next note doesn't continue it"}));

  // An event without a length takes no part.
  Event odd = in_tuplet(note_at(0, Base::Whole, tie_from(note('C', 5))), 0, 2);
  // A tuplet with 0 as its first number has no tick count, so the end of the note is unknown. The
  // same C5 without the tuplet gives T1 above.
  EXPECT_EQ(tie_findings(score({bar({staff({voice({odd})})}, 1920)})), Lines{});
}

// The note farthest from the staff's middle line decides the stem, and down wins when both sides
// are equally far. In treble the middle line is B4: G4 lies two steps below and D5 two above, so
// that chord goes down, while E4 (four below) outweighs C5 (one above) and goes up. A single note
// on the line may go either way.
TEST(CheckStems, SingleVoice) {
  struct Case {
    std::string name;
    Clef clef;
    Event event;
    Lines found;
  };
  // In the chord with `x` only C5 counts, so the answer is down. A whole note is skipped even when
  // a stem is given, and a quarter without a stem is not reported.
  const Case cases[] = {
      {"one step above the middle line, stem up", Clef::Treble, stemmed(note_at(0, Base::Quarter, note('C', 5)), Stem::Up),
       {"S1 error 1/0/0/0: this stem should go down"}},
      {"on the middle line, stem up", Clef::Treble, stemmed(note_at(0, Base::Quarter, note('B', 4)), Stem::Up), {}},
      {"on the middle line, stem down", Clef::Treble, stemmed(note_at(0, Base::Quarter, note('B', 4)), Stem::Down), {}},
      {"below the bass middle line, stem down", Clef::Bass, stemmed(note_at(0, Base::Quarter, note('C', 3)), Stem::Down),
       {"S1 error 1/0/0/0: this stem should go up"}},
      {"chord equally far both ways", Clef::Treble,
       stemmed(chord_at(0, Base::Quarter, {note('G', 4), note('D', 5)}), Stem::Up),
       {"S1 error 1/0/0/0: this stem should go down"}},
      {"chord farther below", Clef::Treble,
       stemmed(chord_at(0, Base::Quarter, {note('E', 4), note('C', 5)}), Stem::Up), {}},
      {"letters outside A-G have no place", Clef::Treble,
       stemmed(chord_at(0, Base::Quarter, {note('x', 2), note('C', 5)}), Stem::Up),
       {"S1 error 1/0/0/0: this stem should go down"}},
      {"whole note", Clef::Treble, stemmed(note_at(0, Base::Whole, note('C', 6)), Stem::Up), {}},
      {"no stem given", Clef::Treble, note_at(0, Base::Quarter, note('C', 6)), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stem_findings(score({bar({staff({voice({c.event})}, c.clef)}, 1920)})), c.found) << c.name;
  }
}

TEST(CheckStems, Beams) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    // Each inner list is one beam and names its events by their position in the voice, not by
    // onset.
    std::vector<std::vector<std::uint64_t>> beams;
    Lines found;
  };
  // The finding is placed at the first number listed for the beam, so {1, 0} reports event 1
  // though only event 0 has a stem, and {7, 0, 1} reports 7. C5 and A4 are one step either side of
  // the middle line, and the draw again goes to down.
  const Case cases[] = {
      {"mixed stems", {stemmed(note_at(0, Base::Eighth, note('C', 5)), Stem::Down),
                       stemmed(note_at(240, Base::Eighth, note('D', 5)), Stem::Up)},
       {{0, 1}}, {"S3 error 1/0/0/0: a beamed group shares one stem direction"}},
      {"stems up over notes above the middle line",
       {stemmed(note_at(0, Base::Eighth, note('C', 5)), Stem::Up),
        stemmed(note_at(240, Base::Eighth, note('A', 4)), Stem::Up)},
       {{0, 1}},
       {"S3 convention 1/0/0/0: the note farthest from the middle line puts this beam's stems down"}},
      {"beamed events get no S1", {stemmed(note_at(0, Base::Eighth, note('G', 4)), Stem::Up),
                                   stemmed(note_at(240, Base::Eighth, note('F', 4)), Stem::Up)},
       {{0, 1}}, {}},
      {"only some stems drawn", {stemmed(note_at(0, Base::Eighth, note('F', 5)), Stem::Up),
                                 note_at(240, Base::Eighth, note('F', 5))},
       {{1, 0}},
       {"S3 convention 1/0/0/1: the note farthest from the middle line puts this beam's stems down"}},
      {"no stem drawn at all", {note_at(0, Base::Eighth), note_at(240, Base::Eighth)}, {{0, 1}}, {}},
      {"a listed number naming no event is reported as given",
       {stemmed(note_at(0, Base::Eighth, note('C', 5)), Stem::Down),
        stemmed(note_at(240, Base::Eighth, note('D', 5)), Stem::Up)},
       {{7, 0, 1}},
       {"S3 error 1/0/0/7: a beamed group shares one stem direction"}},
      {"a number naming no event still counts as beamed for S1",
       {stemmed(note_at(0, Base::Quarter, note('C', 5)), Stem::Up)},
       {{0, 3}},
       {"S3 convention 1/0/0/0: the note farthest from the middle line puts this beam's stems down"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stem_findings(score({bar({staff({voice(c.events, c.beams)})}, 1920)})), c.found) << c.name;
  }
}

// With two sounding voices the pitch no longer matters: the first voice goes up and the second
// down. C5 with its stem down would be right alone, yet gets S4, and the low C3 must point down.
// The whole note and the stemless quarter add nothing.
TEST(CheckStems, TwoVoicesOnAStaff) {
  const Bar two = bar({staff({voice({stemmed(note_at(0, Base::Half, note('C', 5)), Stem::Down),
                                     stemmed(note_at(960, Base::Half, note('C', 4)), Stem::Up)}),
                              voice({stemmed(note_at(0, Base::Half, note('C', 3)), Stem::Up),
                                     stemmed(note_at(960, Base::Whole, note('C', 3)), Stem::Up),
                                     note_at(1440, Base::Quarter, note('C', 3))})})},
                      1920);
  // The parentheses around `Lines` keep the comma between the two strings from splitting the
  // macro's arguments.
  EXPECT_EQ(stem_findings(score({two})),
            (Lines{"S4 error 1/0/0/0: with two voices on the staff, this voice's stems go up",
                   "S4 error 1/0/1/0: with two voices on the staff, this voice's stems go down"}));

  // A voice of rests only does not sound: the other voice alone gets S1.
  const Bar resting = bar({staff({voice({rest_at(0, Base::Whole)}),
                                  voice({stemmed(note_at(0, Base::Quarter, note('C', 5)), Stem::Up)})})},
                          1920);
  // The finding keeps voice index 1, although that voice is the only one that sounds.
  EXPECT_EQ(stem_findings(score({resting})), (Lines{"S1 error 1/0/1/0: this stem should go down"}));
}

}  // namespace
