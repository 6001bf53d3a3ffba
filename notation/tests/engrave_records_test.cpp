/*
 * Checks the JSON edge of the engraver: which request texts are read or refused, how a note tuple
 * turns into a source note, and which exact text a decisions record is written as. Requests go in
 * through from_json_text and are checked field by field, while refusals are compared by their
 * whole message. A hand-built Decisions value supplies both the writing test and the round trip,
 * so a change to it alters what both cover. The last test leaves JSON aside and calls the head
 * speller directly with a key, chords and neighbouring notes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engrave/mod.hpp"
#include "tessiro/json/record.hpp"

namespace {

using namespace notation_core::engrave;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

// Folds success into the word "accepted", so that one string comparison covers both outcomes and a
// request that is read by mistake shows up as a mismatch in the table of refusals.
std::string read_error(const std::string& text) {
  const auto r = from_json_text<Request>(text);
  return r.ok() ? std::string("accepted") : r.error();
}

// An empty marks object still counts as marks, unlike a tuple of three. A null pitch does not
// refuse the note; it is read with no pitch, and later steps have to cope with that.
TEST(EngraveRequest, ReadsTheMinimalRequest) {
  const auto r = from_json_text<Request>(R"({"voices": [[[60, 0, 1], [62, 1, 1, {}], [null, 2, 1]]], "rules": "1.1"})");
  ASSERT_TRUE(r.ok()) << r.error();
  const Request& req = r.value();
  EXPECT_EQ(req.rules, Rules::V1_1);
  ASSERT_EQ(req.voices.size(), 1u);
  ASSERT_EQ(req.voices[0].size(), 3u);
  EXPECT_FALSE(req.voices[0][0].marks);
  EXPECT_TRUE(req.voices[0][1].marks);
  EXPECT_FALSE(req.voices[0][2].pitch);
  EXPECT_TRUE(req.harmony.empty());
  EXPECT_FALSE(req.meter);
  EXPECT_FALSE(req.quantize);
}

// Reading keeps odd values as given: the repeated and negative entries of includeVoices and the
// minBars of -3 arrive unchanged, so range checks belong to the code that uses them. The unknown
// key "title" does not cause a refusal.
TEST(EngraveRequest, ReadsEveryKey) {
  const auto r = from_json_text<Request>(R"({"voices": [], "meter": "6/8",
      "key": {"tonicPc": 2, "mode": "minor"}, "includeVoices": [1, -1, 1], "grid": 0.5,
      "quantize": {"coarsest": 1, "triplets": false}, "harmony": [[0, 4, 0, [0, 4, 7]]], "pickup": 1,
      "melody": 2, "oneStaff": "bass", "minBars": -3, "rules": "2026-10", "title": "ignored"})");
  ASSERT_TRUE(r.ok()) << r.error();
  const Request& req = r.value();
  EXPECT_EQ(req.meter, "6/8");
  EXPECT_EQ(req.key->mode, spell::Mode::Minor);
  EXPECT_EQ(req.includeVoices, (std::vector<std::int64_t>{1, -1, 1}));
  EXPECT_EQ(req.quantize, (Quantize{1.0, false}));
  ASSERT_EQ(req.harmony.size(), 1u);
  EXPECT_EQ(req.harmony[0].end, 4.0);
  EXPECT_EQ(req.oneStaff, OneStaff::Bass);
  EXPECT_EQ(req.minBars, -3);
  EXPECT_EQ(req.rules, Rules::V2026_10);
}

// The messages are matched in full, so their wording, and the order in which the accepted variants
// are listed, is part of what callers see. The edition must be a string: the number 1.1 is refused
// although "1.1" is read. A bad note names no field, since a tuple that fits no form gives one
// general message.
TEST(EngraveRequest, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"voices": []})", "missing field `rules`"},
      {R"({"rules": "1.1"})", "missing field `voices`"},
      {R"({"voices": [], "rules": "1.0"})", "unknown variant `1.0`, expected `2026-10` or `1.1`"},
      {R"({"voices": [], "rules": 1.1})", "invalid type: floating point `1.1`, expected enum Rules"},
      {R"({"voices": [], "voices": [], "rules": "1.1"})", "duplicate field `voices`"},
      {R"({"voices": [[[60, 0]]], "rules": "1.1"})", "data did not match any variant of untagged enum NoteIn"},
      {R"({"voices": [[[60, 0, 1, 2]]], "rules": "1.1"})", "data did not match any variant of untagged enum NoteIn"},
      {R"({"voices": [[["60", 0, 1]]], "rules": "1.1"})", "data did not match any variant of untagged enum NoteIn"},
      {R"({"voices": [[{"pitch": 60}]], "rules": "1.1"})", "data did not match any variant of untagged enum NoteIn"},
      {R"({"voices": [], "quantize": {"coarsest": 0.5}, "rules": "1.1"})", "missing field `triplets`"},
      {R"({"voices": [], "quantize": 1, "rules": "1.1"})", "invalid type: integer `1`, expected struct Quantize"},
      {R"({"voices": [], "harmony": null, "rules": "1.1"})", "invalid type: null, expected a sequence"},
      {R"({"voices": [], "melody": 1.0, "rules": "1.1"})", "invalid type: floating point `1`, expected i64"},
      {R"({"voices": [], "oneStaff": "alto", "rules": "1.1"})", "unknown variant `alto`, expected `treble` or `bass`"},
      {R"([])", "invalid type: sequence, expected struct Request"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;
  // Null stands for an absent optional key.
  EXPECT_EQ(read_error(R"({"voices": [], "meter": null, "key": null, "quantize": null, "rules": "1.1"})"), "accepted");
}

// Unknown mark values are dropped one by one and do not refuse the note. Matching is exact about
// case: "Dim" leaves no hairpin and "SHARP" leaves the preference at 0, while the valid staccato
// and slur beside them are kept.
TEST(EngraveRequest, SourceNotesKeepOnlyKnownMarks) {
  const auto note = from_json_text<NoteIn>(
      R"([61.5, 2, 0.5, {"articulation": "staccato", "dynamic": "fff", "slur": "start", "hairpin": "Dim", "spell": "SHARP"}])");
  ASSERT_TRUE(note.ok()) << note.error();
  // The two arguments are the voice and the note's index in it, which the source note carries
  // along.
  const SourceNote s = note.value().to_source(2, 7);
  EXPECT_EQ(s.pitch, 61.5);
  EXPECT_EQ(s.source_voice, 2u);
  EXPECT_EQ(s.source_index, 7u);
  EXPECT_EQ(s.articulation, "staccato");
  EXPECT_FALSE(s.dynamic);
  EXPECT_EQ(s.slur, "start");
  EXPECT_FALSE(s.hairpin);
  EXPECT_EQ(s.spell_preference, 0);

  const auto flat = from_json_text<NoteIn>(R"([61, 0, 1, {"spell": "flat", "dynamic": "mf"}])").value().to_source(0, 0);
  EXPECT_EQ(flat.spell_preference, -1);
  EXPECT_EQ(flat.dynamic, "mf");

  // Null numbers become NaN in a source note, where no optional is left to hold them. NaN is
  // unequal even to itself, so isnan is needed here rather than a comparison.
  const SourceNote missing = from_json_text<NoteIn>("[null, null, 1]").value().to_source(0, 0);
  EXPECT_TRUE(std::isnan(missing.pitch));
  EXPECT_TRUE(std::isnan(missing.onset));
  EXPECT_FALSE(missing.articulation);
}

// Transposing adds to the pitch alone, 60 + 12 = 72, and carries onset and marks over. A note
// without pitch stays without one instead of gaining the number 5.
TEST(EngraveRequest, TransposedKeepsFormAndMarks) {
  const NoteIn marked = from_json_text<NoteIn>(R"([60, 1, 2, {"slur": "stop"}])").value();
  const NoteIn up = marked.transposed(12);
  EXPECT_EQ(up.pitch, 72.0);
  EXPECT_EQ(up.onset, 1.0);
  EXPECT_EQ(up.marks, marked.marks);
  EXPECT_EQ(to_json_text(up), R"([72,1,2,{"slur":"stop"}])");
  EXPECT_FALSE(from_json_text<NoteIn>("[null, 0, 1]").value().transposed(5).pitch);
  // Places in the tuple carry the meaning, so a missing onset is written as null to hold its
  // place, while missing marks at the end are simply left off.
  EXPECT_EQ(to_json_text(NoteIn{60.0, std::nullopt, 1.0, std::nullopt}), "[60,null,1]");
}

// One bar with two staves: the upper note sets nearly every optional field, and the lower rest
// leaves most at their defaults, so a single value shows both what is written and what is omitted.
Decisions sample_decisions() {
  Head head;
  head.src = std::array<std::size_t, 2>{0, 3};
  head.pitch = 61;
  head.letter = 'C';
  head.alter = 1;
  head.octave = 4;
  head.accidental = "#";
  head.tie = Direction::Up;
  DecidedEvent note;
  note.kind = EventKind::Note;
  note.start = 0;
  // An eighth is half a beat here, and three in the time of two make it 0.5 * 2 / 3 = 1/3. The
  // fraction has no exact binary form, so it also tests how numbers are printed.
  note.duration = 1.0 / 3.0;
  note.value = rhythm::NoteValue::Eighth;
  note.tuplet = rhythm::kTriplet;
  note.tupletGroup = 0;
  note.onset = 0.02;
  note.tiedTo = true;
  note.heads = {head};
  note.stem = Direction::Down;
  note.ottava = 1;
  DecidedEvent rest;
  rest.kind = EventKind::MeasureRest;
  rest.duration = 4.0;
  rest.value = rhythm::NoteValue::Whole;
  rest.restKey = "d/3";
  rest.centered = true;
  DecidedPart upper{0, StemPolicy::Up, {note}, {{0}}, {DecidedTuplet{{0}, 1, true}}};
  DecidedPart lower{std::nullopt, StemPolicy::Auto, {rest}, {}, {}};
  Decisions d;
  d.beatsPerBar = 4;
  d.barCount = 1;
  d.grid = 0.25;
  d.overReachRate = 0.5;
  d.keyFifths = -2;
  // The NaN start beat is deliberate: JSON has no such number, and the writer puts null in its
  // place.
  d.warnings = {transcribe::Warning{0, std::nan(""), "unwritable"}};
  d.bars = {{DecidedStaff{{upper}, std::array<std::int64_t, 2>{27, 35}}, DecidedStaff{{lower}, std::nullopt}}};
  return d;
}

// The whole text is compared, so key order counts as well as content. Omission is decided per
// field: a missing lead is written as null and empty beams as [], but a missing reach, a false
// tiedTo, a zero ottava and the unset pickup and rules flag leave no key at all.
TEST(EngraveDecisions, WritesKeysInOrderAndLeavesOutDefaults) {
  const std::string text = to_json_text(sample_decisions());
  EXPECT_EQ(text,
            R"({"beatsPerBar":4,"barCount":1,"grid":0.25,"overReachRate":0.5,"keyFifths":-2,)"
            R"("warnings":[{"bar":0,"startBeat":null,"reason":"unwritable"}],"bars":[[)"
            R"({"parts":[{"lead":0,"stem":"up","events":[{"kind":"note","start":0,"duration":0.3333333333333333,)"
            R"("value":"eighth","dots":0,"tuplet":{"actual":3,"normal":2},"tupletGroup":0,"bar":0,"onset":0.02,)"
            R"("tiedTo":true,"heads":[{"src":[0,3],"pitch":61,"letter":"C","alter":1,"octave":4,"accidental":"#",)"
            R"("tie":"up"}],"stem":"down","ottava":1}],"beams":[[0]],"tuplets":[{"members":[0],"location":1,)"
            R"("bracketed":true}]}],"reach":[27,35]},)"
            R"({"parts":[{"lead":null,"stem":"auto","events":[{"kind":"measureRest","start":0,"duration":4,)"
            R"("value":"whole","dots":0,"bar":0,"restKey":"d/3","centered":true}],"beams":[],"tuplets":[]}]}]]})");
}

TEST(EngraveDecisions, PickupAndRulesFlagAndRoundTrip) {
  Decisions d = sample_decisions();
  d.warnings[0].start_beat = 1.5;  // null does not read back as a number
  d.pickup = 1.0;
  d.rules11 = true;
  const std::string text = to_json_text(d);
  // The closing brace in the searched text also pins these two as the last keys of the record.
  EXPECT_NE(text.find(R"("pickup":1,"rules11":true})"), std::string::npos);
  const auto back = from_json_text<Decisions>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), d);

  // The key is given here as a pair, where the earlier request used an object; both forms are
  // read.
  const auto r = from_json_text<Request>(
      R"({"voices": [[[60, 0, 1, {"spell": "flat"}]]], "key": [0, "major"], "harmony": [[0, 1, 0, [0]]], "rules": "1.1"})");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto again = from_json_text<Request>(to_json_text(r.value()));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().voices, r.value().voices);
  EXPECT_EQ(again.value().harmony, r.value().harmony);
  EXPECT_EQ(again.value().key->tonic_pc, 0);
}

TEST(EngraveSpellHead, ChordNeighboursAndMarks) {
  const spell::Key c_major{std::nullopt, 0, spell::Mode::Major};
  // The chord holds from beat 0 to beat 2, so the notes at beat 3 below are spelled without it.
  const std::vector<spell::Harmony> chords = {{{2, 6, 9}, 0.0, 2.0, 2}};  // D major
  // The index has to equal the note's place in its list, because the speller is told which note it
  // spells by voice and index.
  const auto note = [](double pitch, double onset, std::size_t index) {
    return NoteIn{pitch, onset, 1.0, std::nullopt}.to_source(0, index);
  };
  const std::vector<SourceNote> rising = {note(60, 2, 0), note(61, 3, 1), note(62, 4, 2)};
  const std::vector<SourceNote> falling = {note(62, 2, 0), note(61, 3, 1), note(60, 4, 2)};
  const std::pair<std::size_t, std::size_t> middle{0, 1};
  // Joins letter, accidental and octave into one name such as "F#4", so a wrong octave fails as
  // surely as a wrong letter. A mark of -1 is the flat preference that "flat" gives in to_source.
  const auto head = [&](double pitch, double t, std::optional<spell::Source> src, std::int8_t mark,
                        const std::vector<SourceNote>& notes) {
    const auto s = spell::spell_head(c_major, chords, pitch, t, src, mark, PartNotes(notes));
    return std::string(1, s.letter) + s.accidental() + std::to_string(s.octave);
  };
  EXPECT_EQ(head(66, 0, std::nullopt, 0, {}), "F#4");     // chord tone
  EXPECT_EQ(head(66, 0, std::nullopt, -1, {}), "Gb4");    // chord tone turned by the mark
  // The neighbours decide: the same pitch 61 lies between 62 and 60 here and is written as a
  // lowered D, but between 60 and 62 in the next line, as a raised C.
  EXPECT_EQ(head(61, 3, middle, 0, falling), "Db4");      // chromatic step down
  EXPECT_EQ(head(61, 3, middle, 0, rising), "C#4");       // chromatic step up
  EXPECT_EQ(head(63, 3, middle, -1, rising), "Eb4");      // a mark skips the neighbours
  EXPECT_EQ(head(61, 2.0 - 0.0000005, middle, 0, falling), "C#4");  // the chord has ended
}

}  // namespace
