/*
 * Checks what decide_part settles for one part of one bar: rest placement, heads, stems, beams,
 * tuplets, ties and octave shifts, under both values of the rules11 flag. The helpers build
 * planned events and performed notes, part_of joins them with one matching performed note per
 * pitched event, and decide runs the result on a grid of a quarter beat. A test that needs other
 * performed notes replaces p.notes after part_of and before decide. Heads refer back to performed
 * notes by voice and index, while beams and tuplet members are indexes into the part's events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engrave/mod.hpp"

namespace {

using namespace notation_core::engrave;
using rhythm::NoteValue;
using transcribe::WrittenEvent;

// The voice and index are the note's identity: they come back as the src of the head that writes
// it.
SourceNote source(double pitch, double onset, double duration, std::size_t voice = 0, std::size_t index = 0) {
  SourceNote n;
  n.pitch = pitch;
  n.onset = onset;
  n.duration = duration;
  n.source_voice = voice;
  n.source_index = index;
  return n;
}

// The result of to_notated is dereferenced unchecked, so beats must be a length it can write. The
// triplet test passes 0.5 and then replaces both the notated value and the duration.
WrittenEvent written(double start, double beats, double pitch, bool rest = false) {
  WrittenEvent e;
  e.notated = *rhythm::to_notated(beats);
  e.start = start;
  e.duration = beats;
  e.pitch = pitch;
  e.is_rest = rest;
  if (!rest) e.onset = start;
  return e;
}

// The notes of a part, ordered for the grid the tests decide with.
std::shared_ptr<const PartNotes> notes_of(std::vector<SourceNote> notes) {
  // This 0.25 must stay equal to the grid that decide passes, because notes are matched to events
  // by snapped onset as well.
  return std::make_shared<const PartNotes>(std::move(notes), 0.25);
}

// A part of notes of the given pitches, one per event, and their source notes.
plan::BarPart part_of(const std::vector<WrittenEvent>& events, StemPolicy stem = StemPolicy::Auto) {
  plan::BarPart p;
  p.voices = {0};
  p.events = events;
  p.stem = stem;
  std::vector<SourceNote> notes;
  // Counts pitched events, not all events: with a rest between two notes, the notes still get
  // indexes 0 and 1.
  std::size_t i = 0;
  for (const auto& e : events)
    if (!e.is_rest) notes.push_back(source(e.pitch, e.start, e.duration, 0, i++));
  p.notes = notes_of(std::move(notes));
  return p;
}

DecidedPart decide(const plan::BarPart& p, bool rules11, const char* meter = "4/4", bool bass = false,
                   std::int32_t shift = 0) {
  return decide_part(p, bass, std::nullopt, {}, 0.25, meter, rules11, shift);
}

std::vector<WrittenEvent> eighths(std::size_t n, double pitch = 72) {
  std::vector<WrittenEvent> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(written(0.5 * static_cast<double>(i), 0.5, pitch));
  return out;
}

using Beams = std::vector<std::vector<std::size_t>>;

TEST(EngraveDecide, RestKeysAndHiddenRests) {
  const WrittenEvent rest = written(2, 1, 0, true);
  const std::pair<StemPolicy, std::pair<const char*, const char*>> cases[] = {
      {StemPolicy::Auto, {"b/4", "d/3"}}, {StemPolicy::Up, {"d/5", "f/3"}}, {StemPolicy::Down, {"g/4", "b/2"}}};
  // The first key is for the treble staff, the second for the bass. An upper voice's rest sits
  // higher than the Auto one and a lower voice's sits lower, so two voices' rests stay apart.
  for (const auto& [stem, keys] : cases) {
    EXPECT_EQ(decide(part_of({rest}, stem), true, "4/4", false).events[0].restKey, keys.first);
    EXPECT_EQ(decide(part_of({rest}, stem), true, "4/4", true).events[0].restKey, keys.second);
  }
  plan::BarPart p = part_of({rest}, StemPolicy::Down);
  // A rest that coincides with another voice's rest is hidden and has no key. A start 0.0000001
  // off still coincides, while the duration 0.00001 off below does not.
  p.other_rests = {written(2.0000001, 1, 0, true)};
  const auto hidden = decide(p, true).events[0];
  EXPECT_EQ(hidden.kind, EventKind::Hidden);
  EXPECT_FALSE(hidden.restKey);
  p.other_rests[0].duration = 1.00001;
  EXPECT_EQ(decide(p, true).events[0].kind, EventKind::Rest);
}

TEST(EngraveDecide, HeadsStemsAndShift) {
  plan::BarPart p = part_of({written(0, 1, 71)});
  p.notes = notes_of(
      {source(76, 0.05, 1, 0, 0), source(71, 0, 1, 1, 3), source(50, 0.07, 1, 2, 0), source(52, 0.2, 1, 2, 1)});
  const auto e = decide(p, false).events[0];
  // 0.05 away matches by onset, 0.07 away by its snapped onset (0); 0.2 snaps to 0.25.
  ASSERT_EQ(e.heads.size(), 3u);
  EXPECT_EQ(e.heads[0].pitch, 50);
  EXPECT_EQ(e.heads[2].pitch, 76);
  EXPECT_EQ(e.heads[1].src, (std::array<std::size_t, 2>{1, 3}));
  // Without a matching performed note the head takes the planned pitch.
  plan::BarPart lone = part_of({written(0, 1, 71)});
  lone.notes.reset();
  const auto b4 = decide(lone, false).events[0];
  ASSERT_EQ(b4.heads.size(), 1u);
  EXPECT_FALSE(b4.heads[0].src);
  EXPECT_EQ(b4.stem, Direction::Down);  // B4 on the middle line
  EXPECT_EQ(decide(part_of({written(0, 1, 69)}), false).events[0].stem, Direction::Up);
  EXPECT_EQ(decide(part_of({written(0, 1, 50)}), false, "4/4", true).events[0].stem, Direction::Down);  // D3
  EXPECT_EQ(decide(part_of({written(0, 1, 40)}, StemPolicy::Down), false).events[0].stem, Direction::Down);
  // Pitch 88 is E6. A shift of -1 writes it in octave 5 and records ottava 1; a rest under the
  // same shift carries no ottava.
  const auto shifted = decide(part_of({written(0, 1, 88)}), true, "4/4", false, -1).events[0];
  EXPECT_EQ(shifted.heads[0].octave, 5);
  EXPECT_EQ(shifted.ottava, 1);
  EXPECT_FALSE(decide(part_of({written(0, 1, 0, true)}), true, "4/4", false, -1).events[0].ottava);
  // A part with voice 0 but no events still has a lead; a part with no voices has none.
  EXPECT_EQ(decide(part_of({}), true).lead, 0u);
  plan::BarPart no_voice;
  EXPECT_FALSE(decide(no_voice, true).lead);
}

TEST(EngraveDecide, BeamsByRules) {
  struct Case {
    bool rules11;
    const char* meter;
    std::vector<WrittenEvent> events;
    Beams beams;
  };
  // The rest at 2.5 breaks the bar-long beam of 3/4. The run falls back to beams by beat, and the
  // eighth at 2, sharing its beat with the rest, keeps its flag.
  std::vector<WrittenEvent> five = eighths(5);
  five.push_back(written(2.5, 0.5, 0, true));
  // Four eighths across the middle of a 4/4 bar split at beat 2 rather than forming one beam.
  std::vector<WrittenEvent> middle = {written(0, 1, 72), written(1, 0.5, 72), written(1.5, 0.5, 72),
                                      written(2, 0.5, 72), written(2.5, 0.5, 72), written(3, 1, 72)};
  const Case cases[] = {
      {true, "4/4", eighths(8), {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {true, "4/4", middle, {{1, 2}, {3, 4}}},
      {true, "3/4", eighths(6), {{0, 1, 2, 3, 4, 5}}},
      {true, "3/4", five, {{0, 1}, {2, 3}}},
      {true, "6/8", eighths(6), {{0, 1, 2}, {3, 4, 5}}},
      {true, "5/8", eighths(5), {}},
      {false, "5/8", eighths(5), {{0, 1}, {2, 3}}},
      {true, "2/2", eighths(8), {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {false, "4/4", eighths(4), {{0, 1}, {2, 3}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide(part_of(c.events), c.rules11, c.meter).beams, c.beams) << c.meter << " " << c.rules11;
}

TEST(EngraveDecide, GroupStemsAndSpansOf2026) {
  // A dotted eighth closes its span alone; the 1680 ticks it leaves over carry into the next span.
  const auto p = decide(part_of({written(0, 0.75, 72), written(0.75, 0.5, 72), written(1.25, 0.25, 72),
                                 written(1.5, 0.5, 72)}),
                        false);
  // The carried quarter beat plus events 1 and 2 make 0.25 + 0.5 + 0.25 = 1 beat, so the eighth at
  // 1.5 falls in a new span and stays unbeamed.
  EXPECT_EQ(p.beams, (Beams{{1, 2}}));
  // In 2/2 a quarter and two eighths form one run: no beam, but one group stem.
  const auto half = decide(part_of({written(0, 1, 60), written(1, 0.5, 79), written(1.5, 0.5, 79)}), false, "2/2");
  // C4 lies six steps below the middle line and G5 five above, yet the stems go down: in this
  // edition the farthest note alone does not decide.
  EXPECT_TRUE(half.beams.empty());
  for (const auto& e : half.events) EXPECT_EQ(e.groupStem, Direction::Down);
  // Rules 1.1: highest head 2 spaces above the middle line, lowest 2.5 below: stems up.
  const auto up = decide(part_of({written(0, 0.5, 76), written(0.5, 0.5, 64)}), true);
  EXPECT_EQ(up.events[0].groupStem, Direction::Up);
  // F4 and E5 are both three steps from the middle line, and an even distance gives stems down.
  const auto down = decide(part_of({written(0, 0.5, 76), written(0.5, 0.5, 65)}), true);
  EXPECT_EQ(down.events[0].groupStem, Direction::Down);
}

TEST(EngraveDecide, TupletsAndTies) {
  std::vector<WrittenEvent> triplet;
  for (int i = 0; i < 3; ++i) {
    WrittenEvent e = written(i / 3.0, 0.5, 67);
    e.notated = *rhythm::triplet_value(1.0 / 3.0, 1.0 / 3.0);
    e.duration = 1.0 / 3.0;
    e.tuplet_group = 0;
    triplet.push_back(e);
  }
  const auto beamed = decide(part_of(triplet), true);
  ASSERT_EQ(beamed.tuplets.size(), 1u);
  EXPECT_EQ(beamed.tuplets[0].members, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(beamed.tuplets[0].bracketed, false);
  EXPECT_EQ(beamed.tuplets[0].location, 1);
  // A rest inside the group interrupts the beam that made the bracket unnecessary, so both
  // editions now ask for one.
  triplet[1].is_rest = true;
  triplet[1].onset.reset();
  EXPECT_EQ(decide(part_of(triplet), true).tuplets[0].bracketed, true);
  EXPECT_EQ(decide(part_of(triplet), false).tuplets[0].bracketed, true);
  for (auto& e : triplet) {
    e.is_rest = true;
    e.onset.reset();
  }
  const auto rests = decide(part_of(triplet), false).tuplets[0];
  EXPECT_FALSE(rests.location);
  EXPECT_FALSE(rests.bracketed);

  WrittenEvent tied = written(0, 1, 64);
  tied.tied_to = true;
  plan::BarPart chord = part_of({tied});
  // Keeps the event's own performed note and adds 67 from another voice, giving a two-note chord.
  // Its outer ties curve apart, the lower down and the upper up; tieIn stays unset because the
  // event is tied onward, not from before.
  chord.notes = notes_of({*chord.notes->all().front(), source(67, 0, 1, 1, 0)});
  const auto heads = decide(chord, true).events[0].heads;
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].tie, Direction::Down);
  EXPECT_EQ(heads[1].tie, Direction::Up);
  EXPECT_FALSE(heads[0].tieIn);
  // A lone head's tie curves away from its stem, but a Down policy turns it down even though the
  // stem is down too. With rules11 false no direction is decided.
  tied.pitch = 74;
  EXPECT_EQ(decide(part_of({tied}), true).events[0].heads[0].tie, Direction::Up);  // stem down
  EXPECT_EQ(decide(part_of({tied}, StemPolicy::Down), true).events[0].heads[0].tie, Direction::Down);
  EXPECT_FALSE(decide(part_of({tied}), false).events[0].heads[0].tie);
}

TEST(EngraveDecide, SustainedNotesJoinATiedInEvent) {
  WrittenEvent tied_in = written(4, 1, 72);
  tied_in.tied_from = true;
  // The event starts at 4 but its note was struck at 3, so notes of other voices struck before
  // beat 4 may still sound and join it as heads.
  tied_in.onset = 3;
  plan::BarPart p = part_of({tied_in});
  p.notes = notes_of({source(72, 3, 2, 0, 0), source(60, 2, 1.8, 1, 0), source(64, 3, 1.9, 1, 1),
                      source(55, 2.1, 2.0, 2, 0), source(57, 4.2, 1, 2, 1)});
  // 64 starts with the tied note; 60 is legato into 64's onset but has ended by beat 4;
  // 55 ends on beat 4 but reaches 57's onset within a quarter beat, so it still sounds there.
  const auto heads = decide(p, true).events[0].heads;
  std::vector<double> pitches;
  for (const auto& h : heads) pitches.push_back(h.pitch);
  EXPECT_EQ(pitches, (std::vector<double>{55, 64, 72}));
  EXPECT_EQ(decide(p, false).events[0].heads.size(), 2u);
}

}  // namespace
