/*
 * Feeds hand-placed boxes to the layout check and compares its findings with expected text. The
 * tests cover overlapping boxes (L1), heads that don't line up within a staff or between two
 * staves (L2), a longer note given less room than a shorter one (L3) and ties that curve the wrong
 * way (TD). One call runs these rules together, so the positions are chosen to set off only the
 * rule under test, and limits are pinned by values on both sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/layout.hpp"
#include "drawn_score_helpers.hpp"

namespace {

using namespace drawn;
using notation_core::check::layout::check_layout;
using Lines = std::vector<std::string>;

Note head(Note n, double x, double y, double w = 7.0, double h = 6.0) {
  n.headBox = BoxF{x, y, w, h};
  return n;
}
Note tie_dir(Note n, Stem dir) {
  n.tieDir = dir;
  return n;
}

DrawnScore one_staff(std::vector<Voice> voices, Clef clef = Clef::Treble) {
  return score({bar({staff(std::move(voices), clef)}, 1920)});
}

TEST(CheckLayout, Collisions) {
  // Two-voice unison: one shared notehead when closer than half a unit both ways.
  auto unison = [](double x2, double y2) {
    // The two 8 by 8 heads overlap almost wholly in both calls, so only the shared-notehead rule
    // can spare the first. Its offsets, 0.3 and 0.2, are both under 0.5; in the second call 0.6 in
    // x alone is enough to lose the exemption.
    return one_staff({voice({note_at(0, Base::Whole, head(note('C', 5), 10.0, 20.0, 8.0, 8.0))}),
                      voice({note_at(0, Base::Whole, head(note('C', 5), x2, y2, 8.0, 8.0))})});
  };
  EXPECT_EQ(lines(check_layout(unison(10.3, 20.2))), Lines{});
  EXPECT_EQ(lines(check_layout(unison(10.6, 20.0))),
            (Lines{"L1 error 1/0/0/0: a notehead overlaps a notehead of another note"}));

  // A note's accidental may touch its own head but not the head of the chord's next note.
  Note low = head(note('C', 5), 10.0, 20.0, 8.0, 8.0);
  Note high = head(note('E', 5), 10.0, 30.0, 8.0, 8.0);
  low.accidentalBox = BoxF{4.0, 20.0, 8.0, 8.0};
  EXPECT_EQ(lines(check_layout(one_staff({voice({chord_at(0, Base::Whole, {low, high})})}))), Lines{});
  // At y 20 to 28 the sign ended short of the upper head, which starts at y 30. At 26 to 34 it
  // reaches in: after the insets 0.5 units in x and 2.5 in y are still shared, which makes an
  // overlap.
  low.accidentalBox = BoxF{4.0, 26.0, 8.0, 8.0};
  EXPECT_EQ(lines(check_layout(one_staff({voice({chord_at(0, Base::Whole, {low, high})})}))),
            (Lines{"L1 error 1/0/0/0: a accidental overlaps a notehead of another note"}));

  // Boxes are inset by 0.75 on every side: an overlap of 1.5 units is none.
  auto rest_against_head = [](double head_x) {
    Event r = rest_at(0, Base::Whole);
    // Inset, the rest spans x 0.75 to 9.25. A head at 8.5 then begins at 9.25 and only touches it;
    // a head at 8.4 begins at 9.15 and overlaps.
    r.restBox = BoxF{0.0, 0.0, 10.0, 10.0};
    r.dotBoxes = {BoxF{2.0, 2.0, 4.0, 4.0}};  // its own dot is never compared with it
    return one_staff({voice({r}), voice({note_at(0, Base::Whole, head(note('C', 5), head_x, 0.0, 10.0, 10.0))})});
  };
  EXPECT_EQ(lines(check_layout(rest_against_head(10.0))), Lines{});
  EXPECT_EQ(lines(check_layout(rest_against_head(8.5))), Lines{});
  EXPECT_EQ(lines(check_layout(rest_against_head(8.4))),
            (Lines{"L1 error 1/0/0/0: a rest overlaps a notehead of another note"}));
}

TEST(CheckLayout, ColumnsWithinAStaff) {
  // The heads are 20 units apart in y, so no collision joins in. A distance of 9.0 in x passes and
  // 9.5 doesn't. The finding concerns a column, not one event, so its last place is a dash.
  auto two_voices = [](double x2) {
    return one_staff({voice({note_at(0, Base::Whole, head(note('C', 5), 100.0, 0.0))}),
                      voice({note_at(0, Base::Whole, head(note('A', 4), x2, 20.0))})});
  };
  EXPECT_EQ(lines(check_layout(two_voices(109.5))),
            (Lines{"L2 error 1/0/0/-: notes at one moment don't line up on the staff (9.5 units apart)"}));
  EXPECT_EQ(lines(check_layout(two_voices(109.0))), Lines{});
  // The voice reported is the first to have a head at that onset.
  const auto headless_first = one_staff({voice({note_at(0, Base::Whole, note('E', 5))}),
                                         voice({note_at(0, Base::Whole, head(note('C', 5), 109.5, 0.0))}),
                                         voice({note_at(0, Base::Whole, head(note('A', 4), 100.0, 20.0))})});
  // The distance has no sign: the voice reported lies to the right of the other one here, and to
  // the left in the case above.
  EXPECT_EQ(lines(check_layout(headless_first)),
            (Lines{"L2 error 1/0/1/-: notes at one moment don't line up on the staff (9.5 units apart)"}));
}

TEST(CheckLayout, Spacing) {
  auto spaced = [](double third_x, bool accidental_on_third) {
    // With the third head at 62.5 the gaps are 30.0 for 480 ticks, then 32.5 and 30.0 for 240
    // ticks each. The quarter falls short by 2.5 and is reported; at 62.0 it falls short by 2.0,
    // which is tolerated.
    Note third = head(note('C', 5), third_x, 0.0);
    if (accidental_on_third) third.accidentalBox = BoxF{third_x - 6.0, 0.0, 4.0, 6.0};
    return one_staff({voice({note_at(0, Base::Quarter, head(note('C', 5), 0.0, 0.0)),
                             note_at(480, Base::Eighth, head(note('C', 5), 30.0, 0.0)),
                             note_at(720, Base::Eighth, third), note_at(960, Base::Half, head(note('C', 5), 92.5, 0.0))})});
  };
  EXPECT_EQ(lines(check_layout(spaced(62.5, false))),
            (Lines{"L3 convention 1/0/0/-: a 480-tick note gets 30.0 units, less than a 240-tick note's 32.5"}));
  EXPECT_EQ(lines(check_layout(spaced(62.0, false))), Lines{});
  // With the 32.5 gap left out, the other 240-tick gap is 30.0, no wider than the quarter's.
  EXPECT_EQ(lines(check_layout(spaced(62.5, true))), Lines{});  // that gap is not compared
}

// In the first score the heads cover x 20 to 32, 10 to 22 and 15 to 27. Events 0 and 1 share just
// 2 units, still more than the 1.5 the insets take, so all three pairs count: 0-1 and 0-2 are
// reported at event 0, and 1-2 at event 1.
TEST(CheckLayout, PairsComeInTheOrderOfTheDrawing) {
  // Heads drawn right to left and back, all overlapping: each pair once, by the earlier item.
  EXPECT_EQ(lines(check_layout(one_staff({voice({note_at(0, Base::Quarter, head(note('C', 5), 20.0, 0.0, 12.0)),
                                                 note_at(480, Base::Quarter, head(note('C', 5), 10.0, 0.0, 12.0)),
                                                 note_at(960, Base::Quarter, head(note('C', 5), 15.0, 0.0, 12.0))})}))),
            (Lines{"L1 error 1/0/0/0: a notehead overlaps a notehead of another note",
                   "L1 error 1/0/0/0: a notehead overlaps a notehead of another note",
                   "L1 error 1/0/0/1: a notehead overlaps a notehead of another note"}));
  // The quarter's gap is narrower than both shorter ones': two findings, by the gaps' order.
  const auto gaps = one_staff({voice({note_at(0, Base::Quarter, head(note('C', 5), 0.0, 0.0)),
                                      note_at(480, Base::Eighth, head(note('C', 5), 30.0, 0.0)),
                                      note_at(720, Base::Sixteenth, head(note('C', 5), 70.0, 0.0)),
                                      note_at(840, Base::Sixteenth, head(note('C', 5), 110.0, 0.0))})});
  // The gaps are 30 units for 480 ticks, 40 for 240 and 40 for 120. The two wide gaps are equal,
  // so that pair gives no finding.
  EXPECT_EQ(lines(check_layout(gaps)),
            (Lines{"L3 convention 1/0/0/-: a 480-tick note gets 30.0 units, less than a 240-tick note's 40.0",
                   "L3 convention 1/0/0/-: a 480-tick note gets 30.0 units, less than a 120-tick note's 40.0"}));
}

TEST(CheckLayout, StaffToStaff) {
  auto staves = [](std::size_t count, double lower_x) {
    std::vector<Staff> list;
    list.push_back(staff({voice({note_at(0, Base::Whole, head(note('C', 5), 10.0, 0.0))})}));
    for (std::size_t i = 1; i < count; ++i) {
      list.push_back(staff({voice({note_at(0, Base::Whole, head(note('C', 3), lower_x, 100.0 * static_cast<double>(i)))})},
                           Clef::Bass));
    }
    return score({bar(std::move(list), 1920, 4)});
  };
  // The upper head is at x 10, so 25 is 15 units off and 24 is 14 off. The limit is wider than
  // within one staff, where 9.5 already fails.
  EXPECT_EQ(lines(check_layout(staves(2, 25.0))),
            (Lines{"L2 error 4/1/0/-: the staves' notes at one moment are 15.0 units apart"}));
  EXPECT_EQ(lines(check_layout(staves(2, 24.0))), Lines{});
  // The same 15 units that fail with two staves give no finding with three.
  EXPECT_EQ(lines(check_layout(staves(3, 25.0))), Lines{});
}

TEST(CheckLayout, TieCurves) {
  struct Case {
    std::string name;
    std::vector<Voice> voices;
    Lines found;
  };
  // Two sounding voices outrank the middle line: voice 1 must curve down even on C6, which alone
  // would curve up. In a chord the outer ties curve outward and inner ones are free; E4 and E
  // sharp 4 share one staff place, so both count as the top. A single note curves away from its
  // stem, or, without one, up when above the middle line and down when on it.
  const Case cases[] = {
      {"away from a stem down",
       {voice({stemmed(note_at(0, Base::Quarter, tie_dir(note('C', 5), Stem::Down)), Stem::Down)})},
       {"TD error 1/0/0/0: C5's tie should curve up"}},
      {"away from a stem up", {voice({stemmed(note_at(0, Base::Quarter, tie_dir(note('C', 5), Stem::Down)), Stem::Up)})},
       {}},
      {"no stem, above the middle line", {voice({note_at(0, Base::Whole, tie_dir(note('c', 5), Stem::Down))})},
       {"TD error 1/0/0/0: c5's tie should curve up"}},
      {"no stem, on the middle line", {voice({note_at(0, Base::Whole, tie_dir(note('B', 4), Stem::Up))})},
       {"TD error 1/0/0/0: B4's tie should curve down"}},
      {"chord: top up, bottom down, inner free",
       {voice({chord_at(0, Base::Whole,
                        {tie_dir(note('C', 4), Stem::Up), tie_dir(note('E', 4), Stem::Up),
                         tie_dir(note('G', 4), Stem::Down)})})},
       {"TD error 1/0/0/0: C4's tie should curve down", "TD error 1/0/0/0: G4's tie should curve up"}},
      {"chord of one place counts as highest",
       {voice({chord_at(0, Base::Whole, {tie_dir(note('E', 4), Stem::Down), tie_dir(note('E', 4, 1), Stem::Up)})})},
       {"TD error 1/0/0/0: E4's tie should curve up"}},
      {"two sounding voices",
       {voice({note_at(0, Base::Whole, tie_dir(note('C', 4), Stem::Down))}),
        voice({note_at(0, Base::Whole, tie_dir(note('C', 6), Stem::Up))})},
       {"TD error 1/0/0/0: C4's tie should curve up", "TD error 1/0/1/0: C6's tie should curve down"}},
      {"no letter, no rule", {voice({note_at(0, Base::Whole, tie_dir(note('h', 5), Stem::Down))})}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(check_layout(one_staff(c.voices))), c.found) << c.name;
}

}  // namespace
