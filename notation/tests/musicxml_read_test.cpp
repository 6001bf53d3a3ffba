// The score reader: notes, time, ties, marks, voices and parts, the score
// summary and the refusals, on small documents and two fixtures.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "musicxml_read/parse.hpp"
#include "musicxml_test_support.hpp"
#include "tessiro/json/value.hpp"

namespace {

using musicxml_test::fixture;
using musicxml_test::read_text;
using musicxml_test::score;
using notation_core::musicxml_read::Reply;

// The expected texts below list the members of each object in alphabetical order and omit values
// that were not read: the first fixture has no tempo, so its text has no "tempo" member. A new
// member of the reply changes these texts as soon as it is written.
std::string json_of(const Reply& reply) {
  return tsr::json::to_string(tsr::json::normalized(tsr::json::write_record(reply)));
}

// A failed read is recorded without ending the test, and the caller goes on with an empty Reply.
// Tests that index into parts or voices therefore check the sizes first, or go through notes_of.
Reply must_read(const std::string& text) {
  auto r = read_text(text);
  if (!r.ok()) ADD_FAILURE() << "read failed: " << r.error();
  return r.ok() ? std::move(r).value() : Reply{};
}

using Note = std::tuple<int, double, double>;  // pitch, start, duration

// An index past the parts or voices gives an empty list, so a missing part shows up as a failed
// comparison and not as a read out of bounds. Starts and durations count in quarter notes from the
// beginning of the score.
std::vector<Note> notes_of(const Reply& reply, std::size_t part = 0, std::size_t voice = 0) {
  std::vector<Note> out;
  if (part >= reply.parts.size() || voice >= reply.parts[part].voices.size()) return out;
  for (const auto& n : reply.parts[part].voices[voice].notes) out.emplace_back(n.pitch, n.start, n.duration);
  return out;
}

// With one division to the quarter, a duration of 1 in note() is one beat and a duration of 4
// fills the bar. Tests that need a first bar not taken for a pickup fill it up to four.
const std::string kAttributes44 =
    "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";

// The extra text is raw XML placed after the duration, so even a chord or cue element passed this
// way follows the pitch. The reader has to collect the whole note before it decides what the note
// is; it can't rely on a chord mark coming first.
std::string note(const std::string& step, int octave, int duration, const std::string& extra = "") {
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration>" + extra + "</note>";
}

TEST(MusicXmlReadFixtures, VoicesTiesAndMarks) {
  // Voices sort by staff, then voice text in byte order ("10" before "2"); a
  // tie across the barline merges (the slur stop and accent of the second
  // note are lost); a tie that never ends keeps its own length; the mf
  // before a rest lands on the first pitched note; the crescendo starts on
  // the next new note and its stop lands on the latest note begun by then;
  // the backup longer than the measure clamps at its start; a sharp that the
  // key (F major) would write as a flat keeps its hint, a flat it writes
  // anyway loses it.
  const Reply reply = must_read(fixture("voices-and-ties.musicxml"));
  // One fifth down gives tonic pitch class 5, since -1 times 7 is 5 modulo 12. The tied 74 starts
  // at beat 3 and lasts 3, past the barline at beat 4. The three notes at beat 6 are listed from
  // the top, 72, 69, 65, so each mark must be looked for on its pitch and not by its place in the
  // file.
  EXPECT_EQ(json_of(reply),
            R"({"chords":[],"key":{"fifths":-1,"mode":"major","tonicPc":5},"meter":[4,4],"notices":[],)"
            R"("parts":[{"name":"Flöte","voices":[)"
            R"({"notes":[{"articulation":"staccato","duration":1,"dynamic":"mf","pitch":70,"slur":"start","start":1},)"
            R"({"duration":1,"pitch":73,"spelling":"sharp","start":2},{"duration":3,"pitch":74,"start":3},)"
            R"({"duration":2,"hairpin":"stop","pitch":72,"start":6},{"duration":2,"pitch":69,"start":6},)"
            R"({"duration":2,"hairpin":"cresc","pitch":65,"start":6}],"staff":1,"voice":"1"},)"
            R"({"notes":[{"duration":4,"pitch":64,"start":0}],"staff":1,"voice":"10"},)"
            R"({"notes":[{"duration":2,"pitch":57,"start":2}],"staff":1,"voice":"2"},)"
            R"({"notes":[{"duration":4,"pitch":55,"start":4}],"staff":2,"voice":"2"}]}],)"
            R"("pickup":0,"title":"Flöte & Harfe"})");
}

TEST(MusicXmlReadFixtures, TransposedPartWithPickupAndChordSymbols) {
  // A B-flat part written in D major is in C major at concert pitch and
  // sounds a tone lower (without spelling hints); the one-beat first bar of
  // 3/4 is a pickup that shifts every note and chord by two beats; the key
  // and meter change of bar 3 are reported; the second part's own first key
  // and meter are not changes, and its chord symbol is not taken.
  const Reply reply = must_read(fixture("transposed-pickup.musicxml"));
  // The pickup is given as its own length, 1, while the shift is the rest of the bar, 3 - 1 = 2:
  // the first note therefore starts at beat 2. The whole text is compared, so the order of the
  // notices counts too, with the pickup notice at the end.
  EXPECT_EQ(json_of(reply),
            R"({"chords":[{"beat":2,"text":"G7"},{"beat":3,"text":"F#m7/E"},{"beat":4,"text":"Am"}],)"
            R"("key":{"fifths":0,"mode":"major","tonicPc":0},"meter":[3,4],)"
            R"("notices":["Lyrics were left out (1 syllable).","1 grace note was left out.",)"
            R"("Some markings were left out (fermatas, ornaments, pedal and text).",)"
            R"("Tessiro keeps one key and meter: the key change at bar 3, meter change at bar 3 were not kept, )"
            R"(but every note is.",)"
            R"("The pickup bar is written as a full first bar, starting with rests."],)"
            R"("parts":[{"name":"Clarinet in Bb","voices":[{"notes":[{"duration":1,"pitch":64,"start":2},)"
            R"({"duration":1,"pitch":72,"start":3},{"duration":2,"pitch":74,"start":4},)"
            R"({"duration":4,"pitch":72,"start":6}],"staff":1,"voice":"1"}]},)"
            R"({"name":"Part 2","voices":[{"notes":[{"duration":1,"pitch":60,"start":2},)"
            R"({"duration":3,"pitch":60,"start":3}],"staff":1,"voice":"1"}]}],"pickup":1,"tempo":96})");
}

TEST(MusicXmlReadFixtures, ATieLeftOpenKeepsItsLengthWhenItsPitchIsPlayedAgain) {
  // Bar 1 starts a tie that is never stopped, bar 2 plays the same C untied:
  // the tie stop of bar 3 does not reach back over it, so no C sounds twice
  // at once. In bar 4 a tie carried on in another voice still joins, though
  // the first voice plays its pitch again earlier in the file.
  const Reply reply = must_read(fixture("tie-left-open.musicxml"));
  ASSERT_EQ(reply.parts.size(), 1u);
  ASSERT_EQ(reply.parts[0].voices.size(), 1u);
  // The three Cs stand end to end, 0 to 4, 4 to 8 and 8 to 12. Had the stop in bar 3 been joined
  // to the tie of bar 1, the first C would grow and sound over the second.
  EXPECT_EQ(notes_of(reply), (std::vector<Note>{{72, 0, 4}, {72, 4, 4}, {72, 8, 4}, {67, 12, 2}, {67, 14, 2}}));
}

// A one-beat bar: short test measures do not read as pickups.
const std::string kAttributes14 =
    "<attributes><divisions>1</divisions><time><beats>1</beats><beat-type>4</beat-type></time></attributes>";

TEST(MusicXmlRead, ATieFollowedAcrossVoicesAndStavesIsOneNoteWhereItStarts) {
  // A held G written in three pieces, the tie going on in other voices and on
  // the other staff, as a piano score writes a chord whose notes part in the
  // next bar: one note of the whole length, in the voice and on the staff of
  // its first piece, beside the notes it was written with.
  const std::string two_staves =
      "<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time><staves>2</staves>"
      "</attributes>";
  // Unlike the shared note(), this one writes voice and staff on each note and puts the extra text
  // before the pitch, the usual place of a chord element. The ties come after the duration.
  const auto n = [](const std::string& step, int duration, const std::string& voice, int staff,
                    const std::string& ties, const std::string& extra = "") {
    return "<note>" + extra + "<pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" +
           std::to_string(duration) + "</duration>" + ties + "<voice>" + voice + "</voice><staff>" +
           std::to_string(staff) + "</staff></note>";
  };
  const std::string start = "<tie type=\"start\"/>";
  // A middle piece carries both marks: the stop joins it to the piece before, and the start lets
  // the joined note wait for the next one.
  const std::string both = "<tie type=\"stop\"/><tie type=\"start\"/>";
  const std::string stop = "<tie type=\"stop\"/>";
  struct Case {
    const char* what;
    std::string measures;
    std::string voices;  // staff/voice: notes, per voice
  };
  // In the first case G lasts 2 + 2 + 2 = 6 beats from beat 0, while the C beside it ends after 2
  // + 1 = 3, leaving D at 3 and E at 4. In the second, G lasts 2 + 2 + 1 = 5 and stays in voice 2,
  // though its later pieces are written in voice 1; that voice keeps E at 0 and E at 5.
  const Case cases[] = {
      {"from a chord of voice 1 on in voice 2, then on the lower staff",
       "<measure>" + two_staves + n("C", 2, "1", 1, start) + n("G", 2, "1", 1, start, "<chord/>") +
           "</measure><measure>" + n("C", 1, "1", 1, stop) + n("D", 1, "1", 1, "") + "<backup><duration>2</duration></backup>" +
           n("G", 2, "2", 1, both) + "</measure><measure>" + n("E", 2, "1", 1, "") +
           "<backup><duration>2</duration></backup>" + n("G", 2, "5", 2, stop) + "</measure>",
       "1/1: 67@0x6 60@0x3 62@3x1 64@4x2"},
      {"held in voice 2 on, then in voice 1 where the other line stops",
       "<measure>" + two_staves + n("E", 2, "1", 1, "") + "<backup><duration>2</duration></backup>" +
           n("G", 2, "2", 1, start) + "</measure><measure>" + n("G", 2, "1", 1, both) + "</measure><measure>" +
           n("G", 1, "1", 1, stop) + n("E", 1, "1", 1, "") + "</measure>",
       "1/1: 64@0x2 64@5x1 | 1/2: 67@0x5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = must_read(score(c.measures));
    ASSERT_EQ(reply.parts.size(), 1u);
    std::string voices;
    for (const auto& v : reply.parts[0].voices) {
      // Joining can take a voice's notes away, as with voices 2 and 5 of the first case. Skipping
      // empty voices keeps the comparison independent of whether such a voice still stands in the
      // reply.
      if (v.notes.empty()) continue;
      voices += (voices.empty() ? "" : " | ") + std::to_string(v.staff) + "/" + v.voice + ":";
      // Start and duration go through the JSON writer because it prints whole beats as "6", the
      // form used in the expected text; std::to_string would print a double as "6.000000".
      for (const auto& note : v.notes)
        voices += " " + std::to_string(note.pitch) + "@" + tsr::json::to_string(tsr::json::Value(note.start)) + "x" +
                  tsr::json::to_string(tsr::json::Value(note.duration));
    }
    EXPECT_EQ(voices, c.voices);
  }
}

// Each case is a one-part score whose first voice is compared as pitch, start and duration,
// together with the full list of notices. Middle C, octave 4, is pitch 60.
TEST(MusicXmlRead, NotesAndTime) {
  struct Case {
    const char* what;
    std::string measures;
    // The order is part of what is checked: by start, then from the highest pitch down. The note
    // of a backup can thus come before one written earlier, as E at 64 does before C at 60 when
    // both start at beat 0.
    std::vector<Note> notes;
    std::vector<std::string> notices;
  };
  // Unreadable values fall back one by one: an alter of "x" counts 0, an octave of "y" counts 4,
  // divisions of "many" or "inf" count 1, and a duration of "nan" counts 0. An alter of 0.5
  // becomes 0 and -1.5 becomes -1, giving 60 and 59. A dropped note still takes its time: without
  // a step, or with a pitch too large, it moves the next note to beat 1.
  const Case cases[] = {
      {"quarter tones round toward zero and are reported",
       "<measure>" + kAttributes14 +
           "<note><pitch><step>C</step><alter>0.5</alter><octave>4</octave></pitch><duration>1</duration></note>"
           "<note><pitch><step>C</step><alter>-1.5</alter><octave>4</octave></pitch><duration>1</duration></note>"
           "<note><pitch><step>c</step><alter>x</alter><octave>y</octave></pitch><duration>1</duration></note>"
           "</measure>",
       {{60, 0, 1}, {59, 1, 1}, {60, 2, 1}},
       {"Quarter tones were rounded to the nearest note."}},
      {"a chord shares the start of its first note and lists from the top",
       "<measure>" + kAttributes14 + note("E", 4, 2) + note("G", 4, 2, "<chord/>") + note("C", 5, 2, "<chord/>") +
           note("D", 4, 1) + "</measure>",
       {{72, 0, 2}, {67, 0, 2}, {64, 0, 2}, {62, 2, 1}},
       {}},
      {"a backup longer than the position stops at the measure start",
       "<measure>" + kAttributes14 + note("C", 4, 1) + "<backup><duration>5</duration></backup>" + note("E", 4, 1) +
           "</measure>",
       {{64, 0, 1}, {60, 0, 1}},
       {}},
      {"grace, cue and unpitched notes are left out; the cue note takes time",
       "<measure>" + kAttributes14 + "<note><grace/><pitch><step>D</step><octave>4</octave></pitch></note>" +
           note("C", 4, 1, "<cue/>") +
           "<note><unpitched><display-step>E</display-step><display-octave>4</display-octave></unpitched>"
           "<duration>1</duration></note>" +
           note("G", 4, 1) + "</measure>",
       {{67, 2, 1}},
       {"1 grace note was left out.", "Cue notes were left out.", "Percussion and guitar tablature were left out."}},
      {"an empty measure lasts one bar of the current meter",
       "<measure><attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
       "</attributes></measure><measure>" +
           note("C", 4, 3) + "</measure>",
       {{60, 3, 3}},
       {}},
      {"notated ties count when there are no tie elements",
       "<measure>" + kAttributes14 + note("C", 4, 2, "<notations><tied type=\"start\"/></notations>") +
           note("C", 4, 2, "<notations><tied type=\"stop\"/></notations>") + "</measure>",
       {{60, 0, 4}},
       {}},
      {"tie elements win over notated ties",
       "<measure>" + kAttributes14 +
           note("C", 4, 2, "<tie type=\"start\"/><notations><tied type=\"stop\"/></notations>") +
           note("C", 4, 2, "<tie type=\"stop\"/>") + "</measure>",
       {{60, 0, 4}},
       {}},
      {"a tie that continues waits again; one that never ends keeps its length",
       "<measure>" + kAttributes14 + note("C", 4, 1, "<tie type=\"start\"/>") +
           note("C", 4, 1, "<tie type=\"stop\"/><tie type=\"start\"/>") + note("C", 4, 1, "<tie type=\"stop\"/>") +
           note("D", 4, 1, "<tie type=\"start\"/>") + "</measure>",
       {{60, 0, 3}, {62, 3, 1}},
       {}},
      {"a tie stop without its start is a note of its own",
       "<measure>" + kAttributes14 + note("C", 4, 1, "<tie type=\"stop\"/>") + "</measure>",
       {{60, 0, 1}},
       {}},
      {"durations count in the current divisions; unreadable divisions count 1",
       "<measure><attributes><divisions>4</divisions><time><beats>1</beats><beat-type>4</beat-type></time>"
       "</attributes>" +
           note("C", 4, 2) +
           "<attributes><divisions>many</divisions></attributes>" + note("D", 4, 1) + "</measure>",
       {{60, 0, 0.5}, {62, 0.5, 1}},
       {}},
      {"a note without duration takes no time; one without step is dropped",
       "<measure>" + kAttributes14 + "<note><pitch><step>C</step><octave>4</octave></pitch></note>" +
           "<note><pitch><octave>4</octave></pitch><duration>1</duration></note>" + note("E", 4, 1) + "</measure>",
       {{60, 0, 0}, {64, 1, 1}},
       {}},
      {"a pitch beyond 32 bits has no value and is not kept",
       "<measure>" + kAttributes14 + note("C", 2147483647, 1) + note("D", 4, 1) + "</measure>",
       {{62, 1, 1}},
       {}},
      {"an octave change that overflows is not applied",
       "<measure>" + kAttributes14 + "<attributes><transpose><chromatic>-2</chromatic>"
       "<octave-change>2147483647</octave-change></transpose></attributes>" +
           note("C", 4, 1) + "</measure>",
       {{58, 0, 1}},
       {}},
      {"values that are not finite numbers do not read",
       "<measure>" + kAttributes14 + "<attributes><divisions>inf</divisions></attributes>"
       "<note><pitch><step>C</step><alter>1e999</alter><octave>4</octave></pitch><duration>nan</duration></note>" +
           note("D", 4, 1) + "</measure>",
       {{62, 0, 1}, {60, 0, 0}},
       {}},
      {"measures follow one another by their reached length",
       "<measure>" + kAttributes14 + note("C", 4, 2) + "<forward><duration>1</duration></forward></measure><measure>" +
           note("D", 4, 1) + "</measure>",
       {{60, 0, 2}, {62, 3, 1}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = must_read(score(c.measures));
    // The doubles are compared exactly. That holds here because the expected values are whole
    // beats or halves, which binary floating point stores without error.
    EXPECT_EQ(notes_of(reply), c.notes);
    // The complete list is compared, so an unexpected notice fails the case as well. This is why
    // most cases declare a one-beat bar: in a longer meter a short first measure would add the
    // pickup notice and shift the starts.
    EXPECT_EQ(reply.notices, c.notices);
  }
}

TEST(MusicXmlRead, PerformanceMarks) {
  // The marks for staff 2 are written before the first note of staff 1, so they have to pass over
  // C5 and wait for C3. A mark without a staff element belongs to staff 1; were sfz a known mark,
  // C5 would carry it.
  const std::string measures =
      "<measure>" + kAttributes44 +
      // Dynamics wait per staff; an unlisted mark is ignored.
      "<direction><direction-type><dynamics><sfz/></dynamics></direction-type></direction>"
      "<direction><direction-type><dynamics><p/></dynamics></direction-type><staff>2</staff></direction>"
      "<direction><direction-type><wedge type=\"diminuendo\"/></direction-type><staff>2</staff></direction>" +
      note("C", 5, 1,
           "<notations><articulations><accent/><tenuto/></articulations><slur type=\"start\"/>"
           "<slur type=\"continue\"/></notations>") +
      note("C", 3, 1, "<staff>2</staff><notations><articulations><strong-accent/></articulations></notations>") +
      note("D", 5, 1, "<notations><articulations><staccatissimo/></articulations><slur type=\"stop\"/></notations>") +
      "</measure>";
  const Reply reply = must_read(score(measures));
  ASSERT_EQ(reply.parts.size(), 1u);
  // No note here names a voice. The staff element on C3 is enough to give it a voice of its own,
  // listed after that of staff 1.
  ASSERT_EQ(reply.parts[0].voices.size(), 2u);
  const auto& upper = reply.parts[0].voices[0].notes;
  const auto& lower = reply.parts[0].voices[1].notes;
  ASSERT_EQ(upper.size(), 2u);
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(upper[0].articulation, "tenuto");  // the last articulation wins
  EXPECT_EQ(upper[0].slur, "start");           // "continue" is ignored
  // This checks two things at once: that sfz left nothing behind, and that the p of staff 2 was
  // not given to the first note that came along.
  EXPECT_FALSE(upper[0].dynamic.has_value());
  // The reply knows fewer articulations than the notation: staccatissimo is read as staccato, and
  // the strong accent on the lower staff as a plain accent.
  EXPECT_EQ(upper[1].articulation, "staccato");
  EXPECT_EQ(upper[1].slur, "stop");
  EXPECT_EQ(lower[0].dynamic, "p");
  // The wedge type is shortened on the way, from "diminuendo" to "dim". It starts on the same note
  // that takes the waiting p, since both wait for the next note of their staff.
  EXPECT_EQ(lower[0].hairpin, "dim");
  EXPECT_EQ(lower[0].articulation, "accent");
  EXPECT_EQ(reply.parts[0].voices[1].staff, 2u);
}

TEST(MusicXmlRead, PartNames) {
  // A part without a part-list entry is named by its position; names come
  // with their character references and CDATA text decoded.
  const std::string doc =
      "<score-partwise><part-list>"
      "<score-part id=\"A\"><part-name><![CDATA[Piano & Voice]]></part-name></score-part>"
      "<score-part id=\"C\"><part-name>Fl&#246;te &lt;1&gt;</part-name></score-part>"
      "</part-list>"
      "<part id=\"A\"><measure>" + note("C", 4, 1) + "</measure></part>"
      "<part id=\"B\"><measure>" + note("C", 4, 1) + "</measure></part>"
      "<part id=\"C\"><measure>" + note("C", 4, 1) + "</measure></part>"
      "</score-partwise>";
  const Reply reply = must_read(doc);
  ASSERT_EQ(reply.parts.size(), 3u);
  EXPECT_EQ(reply.parts[0].name, "Piano & Voice");
  // The number is the part's place in the score counted from one, not a count of the unnamed
  // parts: B is the first part without a name, yet it is called "Part 2".
  EXPECT_EQ(reply.parts[1].name, "Part 2");
  // The name is put together from plain text, a numeric reference and two named ones. All the
  // pieces must be joined before the name is stored, or a part of it would be lost.
  EXPECT_EQ(reply.parts[2].name, "Flöte <1>");
}

TEST(MusicXmlRead, NamespacePrefixesAndDeclaredEncodings) {
  // Element and attribute names match on their local part; the text is
  // UTF-8 whatever the declaration says.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<mx:score-partwise xmlns:mx=\"urn:x\"><mx:part-list><mx:score-part mx:id=\"P\">"
      "<mx:part-name>Fl\xC3\xB6te</mx:part-name></mx:score-part></mx:part-list>"
      "<mx:part mx:id=\"P\"><mx:measure><mx:attributes><mx:time><mx:beats>1</mx:beats>"
      "<mx:beat-type>4</mx:beat-type></mx:time></mx:attributes>"
      "<mx:note><mx:pitch><mx:step>A</mx:step><mx:octave>4</mx:octave></mx:pitch>"
      "<mx:duration>1</mx:duration><mx:tie mx:type=\"start\"/></mx:note></mx:measure></mx:part></mx:score-partwise>";
  const Reply reply = must_read(doc);
  ASSERT_EQ(reply.parts.size(), 1u);
  // The bytes C3 B6 are one letter in UTF-8 but two characters in ISO-8859-1. Had the declared
  // encoding been followed, the name would come out one character longer.
  EXPECT_EQ(reply.parts[0].name, "Flöte");
  // A in octave 4 is 60 + 9 = 69. The document gives no divisions, so a duration of 1 counts as
  // one quarter, and the tie that is never stopped leaves that length as it is.
  EXPECT_EQ(notes_of(reply), (std::vector<Note>{{69, 0, 1}}));
}

TEST(MusicXmlRead, AttrMatchesLocalNames) {
  using notation_core::musicxml_read::attr;
  // The list is flat, with each name followed by its value, and a null pointer ends it. Names sit
  // at the even places; a value such as "start" must not be taken for a name.
  const char* attributes[] = {"xlink:href", "a", "type", "start", "x:type", "stop", nullptr};
  EXPECT_EQ(attr(attributes, "href"), "a");
  // Both "type" and "x:type" have the local name asked for, so the order in the list decides. The
  // prefix gives neither of them precedence.
  EXPECT_EQ(attr(attributes, "type"), "start");  // the first match
  EXPECT_FALSE(attr(attributes, "number").has_value());
  // A null list counts as an element without attributes, and the answer is the same empty optional
  // as for a name that isn't in the list.
  EXPECT_FALSE(attr(nullptr, "type").has_value());
}

TEST(MusicXmlSummary, ChordSymbolTexts) {
  struct Case {
    std::string harmony;
    std::string text;  // empty: no symbol
  };
  // A non-empty text attribute replaces the suffix made from the kind, "-7" for "m7"; an empty one
  // does not, so minor still gives "m". An alter of 1.5 comes out as a double sharp, while an
  // alter of 3 adds no sign at all. An unknown kind adds nothing, and the step keeps its letter
  // case. Without a root step there is no symbol, whatever the kind says.
  const Case cases[] = {
      {"<root><root-step>F</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind>"
       "<bass><bass-step>E</bass-step></bass>",
       "F#m7/E"},
      {"<root><root-step>F</root-step><root-alter>1</root-alter></root><kind text=\"-7\">minor-seventh</kind>"
       "<bass><bass-step>E</bass-step></bass>",
       "F#-7/E"},
      {"<root><root-step>A</root-step></root><kind text=\"\">minor</kind>", "Am"},
      {"<root><root-step>B</root-step><root-alter>-2</root-alter></root><kind>half-diminished</kind>",
       "B\xF0\x9D\x84\xABm7b5"},
      {"<root><root-step>C</root-step><root-alter>1.5</root-alter></root><kind>major-minor</kind>"
       "<bass><bass-step>B</bass-step><bass-alter>-1</bass-alter></bass>",
       "C\xF0\x9D\x84\xAAm(maj7)/Bb"},
      {"<root><root-step>D</root-step><root-alter>3</root-alter></root><kind>power</kind>", "D5"},
      {"<root><root-step>e</root-step></root><kind>Tristan</kind>", "e"},
      {"<root><root-step>G</root-step></root>", "G"},
      {"<kind>major</kind>", ""},
      {"<root><root-step></root-step></root><kind>major</kind>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.harmony);
    // The symbol stands after a note of one beat, so it belongs to beat 1. The second note brings
    // the bar to 1 + 3 = 4 beats; a shorter bar would be read as a pickup and move the symbol.
    const Reply reply =
        must_read(score("<measure>" + kAttributes44 + note("C", 4, 1) + "<harmony>" + c.harmony + "</harmony>" +
                        note("D", 4, 3) + "</measure>"));
    if (c.text.empty()) {
      // A harmony without a usable root must leave no entry behind. An entry with an empty text
      // would fail here.
      EXPECT_TRUE(reply.chords.empty());
    } else {
      ASSERT_EQ(reply.chords.size(), 1u);
      EXPECT_EQ(reply.chords[0].text, c.text);
      EXPECT_EQ(reply.chords[0].beat, 1.0);
    }
  }
}

TEST(MusicXmlSummary, AChordSymbolInsideANoteStandsAtItsOffset) {
  // A symbol written before the note it starts inside of, with its distance
  // in the part's divisions: C5 held a bar under chords on beats 0, 1.5 and
  // 2; another program's 480 divisions and a symbol after a backup; a pickup
  // shifts the symbols with the notes; an offset of another element, or one
  // that does not read, moves nothing.
  const auto harmony = [](const std::string& root, const std::string& inside = "") {
    return "<harmony><root><root-step>" + root + "</root-step></root><kind>major</kind>" + inside + "</harmony>";
  };
  const auto offset = [](const std::string& divisions) { return "<offset>" + divisions + "</offset>"; };
  // Two divisions to the quarter make a duration of 8 one full bar of 4/4 and an offset of 3 one
  // and a half beats.
  const std::string in8 = "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
  struct Case {
    std::string what;
    std::string measures;
    std::vector<std::pair<double, std::string>> chords;
  };
  // In the second case 240 / 480 gives beat 0.5; the D is written after a C of 1920 / 480 = 4
  // beats, so its offset of 720 puts it at 4 + 1.5 = 5.5. In the pickup case the first bar holds 2
  // / 2 = 1 beat and everything moves by 3, so the G goes from 0.5 to 3.5 and the C of the second
  // bar lands on 4. An offset of "two" counts as none.
  const Case cases[] = {
      {"a held note", "<measure>" + in8 + harmony("C") + harmony("F", offset("3")) + harmony("G", offset("4")) +
                          note("C", 5, 8) + "</measure>",
       {{0, "C"}, {1.5, "F"}, {2, "G"}}},
      {"480 divisions, after a backup",
       "<measure><attributes><divisions>480</divisions></attributes>" + note("E", 5, 960) + note("D", 5, 960) +
           "<backup><duration>1920</duration></backup>" + harmony("A", offset("240")) + note("C", 4, 1920) +
           harmony("D", "<offset>720</offset><staff>1</staff>") + note("B", 3, 1920) + "</measure>",
       {{0.5, "A"}, {5.5, "D"}}},
      {"a pickup", "<measure>" + in8 + harmony("G", offset("1")) + note("G", 4, 2) + "</measure><measure>" +
                       harmony("C") + note("C", 5, 8) + "</measure>",
       {{3.5, "G"}, {4, "C"}}},
      {"other offsets", "<measure>" + in8 + "<direction><direction-type><words>x</words></direction-type>" +
                            offset("4") + "</direction>" + harmony("C", offset("two")) + note("C", 5, 8) +
                            "</measure>",
       {{0, "C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = must_read(score(c.measures));
    std::vector<std::pair<double, std::string>> read;
    for (const auto& chord : reply.chords) read.emplace_back(chord.beat, chord.text);
    EXPECT_EQ(read, c.chords);
  }
}

TEST(MusicXmlSummary, ChordSymbolsComeFromTheFirstPartThatHasAny) {
  // One beat of music follows each symbol, so the symbols of a part fall on beats 0, 1, 2. The
  // closing forward of four beats makes even the part without symbols a full bar; otherwise a
  // short first bar could count as a pickup and shift the beats.
  const auto part = [](const std::string& id, const std::vector<std::string>& roots) {
    std::string measure = "<measure>" + kAttributes44;
    for (const auto& r : roots) {
      measure += "<harmony><root><root-step>" + r + "</root-step></root><kind>major</kind></harmony>" + note("C", 4, 1);
    }
    return "<part id=\"" + id + "\">" + measure + "<forward><duration>4</duration></forward></measure></part>";
  };
  const Reply reply = must_read("<score-partwise>" + part("P1", {}) + part("P2", {"D", "E"}) + part("P3", {"F"}) +
                                part("P4", {"G", "A", "B"}) + "</score-partwise>");
  // The part is chosen by order, not by number of symbols: the last part has three, yet the two of
  // P2 are taken. The parts after it add nothing, so the F of P3 is absent.
  ASSERT_EQ(reply.chords.size(), 2u);
  EXPECT_EQ(reply.chords[0].text, "D");
  EXPECT_EQ(reply.chords[0].beat, 0.0);
  EXPECT_EQ(reply.chords[1].text, "E");
  EXPECT_EQ(reply.chords[1].beat, 1.0);
}

TEST(MusicXmlSummary, KeyMeterTitleAndTempo) {
  struct Case {
    std::string before_parts;
    std::string attributes;
    std::string key;    // JSON of the key, "" when absent
    std::string meter;  // JSON of the meter, "" when absent
  };
  // The tonic is fifths times 7 modulo 12, and three semitones lower in minor: -3 gives 3, then 0.
  // A chromatic transposition adds 7 fifths per semitone, brought back into range by twelves: 1 -
  // 21 = -20 becomes 4. The octave change leaves the key alone. Modes match by exact letter case,
  // so "Minor" reads as major. In the beats, terms that don't read are skipped, and a sum beyond
  // 32 bits gives no meter, as does a beat type that is zero or absent.
  const Case cases[] = {
      {"", "<key><fifths>-3</fifths><mode>minor</mode></key>", R"({"fifths":-3,"mode":"minor","tonicPc":0})", ""},
      {"", "<key><fifths>2</fifths></key><transpose><chromatic>-2</chromatic></transpose>",
       R"({"fifths":0,"mode":"major","tonicPc":0})", ""},
      {"",
       "<key><fifths>1</fifths></key>"
       "<transpose><chromatic>-3</chromatic><octave-change>-1</octave-change></transpose>",
       R"({"fifths":4,"mode":"major","tonicPc":4})", ""},
      {"", "<key><fifths>0</fifths><mode>Minor</mode></key>", R"({"fifths":0,"mode":"major","tonicPc":0})", ""},
      {"", "<key><fifths>two</fifths></key>", "", ""},
      {"", "<time><beats>3+2</beats><beat-type>8</beat-type></time>", "", "[5,8]"},
      {"", "<time><beats> 3 + x </beats><beat-type>4</beat-type></time>", "", "[3,4]"},
      {"", "<time><beats>4294967295+1</beats><beat-type>4</beat-type></time>", "", ""},
      {"", "<time><beats>4</beats><beat-type>0</beat-type></time>", "", ""},
      {"", "<time><beats>4</beats></time>", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const Reply reply = must_read(score("<measure><attributes>" + c.attributes + "</attributes></measure>"));
    // An absent key is compared as an empty string, so a case can require that nothing was read.
    // The same holds for the meter below, which is written as a pair of beats and beat type.
    EXPECT_EQ(reply.key ? tsr::json::to_string(tsr::json::normalized(tsr::json::write_record(*reply.key))) : "", c.key);
    EXPECT_EQ(reply.meter ? tsr::json::to_json_text(*reply.meter) : "", c.meter);
  }

  // A 3+2 over 8 bar lasts 2.5 quarter notes.
  const Reply five_eight = must_read(
      score("<measure><attributes><divisions>2</divisions><time><beats>3+2</beats><beat-type>8</beat-type></time>"
            "</attributes>" + note("C", 4, 5) + "</measure><measure>" + note("D", 4, 5) + "</measure>"));
  // Five divisions at two to the quarter are 2.5 quarters, exactly the length of the bar, 5 times
  // 4 / 8. If the meter were read as three beats or the beat type ignored, the first bar would no
  // longer count as full or exact.
  EXPECT_EQ(notes_of(five_eight), (std::vector<Note>{{60, 0, 2.5}, {62, 2.5, 2.5}}));

  // The first non-empty title and the first positive tempo are kept.
  const Reply titled = must_read(score(
      "<measure><direction><sound tempo=\"-5\"/></direction><sound tempo=\"fast\"/>"
      "<sound tempo=\"72.5\"></sound><sound tempo=\"140\"/></measure>",
      "<work><work-title> </work-title></work><movement-title>Second</movement-title>"
      "<movement-title>Third</movement-title>"));
  // The work title holds a single space, which counts as empty, so the search goes on to the
  // movement titles and stops at the first of them.
  EXPECT_EQ(titled.title, "Second");
  // -5 reads but is not positive, and "fast" does not read; both are passed over without ending
  // the search. The later 140 does not replace the value found. Sound elements count inside a
  // direction as well as directly in the measure.
  EXPECT_EQ(titled.tempo, 72.5);
}

TEST(MusicXmlSummary, KeyAndMeterChangesAreReportedWithinAPart) {
  std::string part1 = "<part id=\"P1\"><measure>" + kAttributes44 +
                      "<attributes><key><fifths>0</fifths></key></attributes>" +
                      note("C", 4, 4) + "</measure>";
  // The notes follow the meter in force: bars 5 and 6 last three beats, the others four. Thus each
  // bar of this part is exactly full, and the changes fall on the barlines.
  for (int bar = 2; bar <= 8; ++bar) {
    std::string attributes;
    if (bar == 5) attributes = "<attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>";
    if (bar == 7) attributes = "<attributes><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
    if (bar == 8) attributes = "<attributes><key><fifths>0</fifths><mode>minor</mode></key></attributes>";
    part1 += "<measure>" + attributes + note("C", 4, bar == 5 || bar == 6 ? 3 : 4) + "</measure>";
  }
  part1 += "</part>";
  const std::string part2 =
      "<part id=\"P2\"><measure><attributes><divisions>1</divisions><key><fifths>3</fifths></key>"
      "<time><beats>6</beats><beat-type>8</beat-type></time></attributes>" +
      note("C", 4, 4) + "</measure><measure><attributes><key><fifths>-2</fifths></key></attributes>" + note("C", 4, 4) +
      "</measure></part>";
  // Changes are measured against the first key and meter of the same part, and the notice names
  // one bar for each kind. The key change comes from the second part and the meter change from the
  // first, yet both end up in one sentence.
  const Reply reply = must_read("<score-partwise>" + part1 + part2 + "</score-partwise>");
  // The return to 4/4 and the same fifths in minor are no changes; the second
  // part's first key and meter are its own, its key change at bar 2 is one.
  EXPECT_EQ(reply.notices, (std::vector<std::string>{"Tessiro keeps one key and meter: the key change at bar 2, meter "
                                                     "change at bar 5 were not kept, but every note is."}));
  // The meter kept for the score is the first one of the first part. Neither its own 3/4 in bar 5
  // nor the 6/8 that opens the second part replaces it.
  EXPECT_EQ(tsr::json::to_json_text(*reply.meter), "[4,4]");
}

TEST(MusicXmlSummary, Pickup) {
  struct Case {
    const char* what;
    std::string first_measure;
    // This is the length of the music in the short bar, not of the rests put before it. It is 0
    // for a bar that isn't a pickup.
    double pickup;
    double second_bar;  // start of the second measure's note
  };
  // One beat in 4/4 is moved by 3, so the second bar still starts at 4. An empty first measure
  // counts as a full bar of rest and not as a pickup of length 0. An overfull bar keeps its five
  // beats and pushes the next one to 5, since nothing is cut to the meter.
  const Case cases[] = {
      {"one quarter in 4/4", "<measure>" + kAttributes44 + note("C", 4, 1) + "</measure>", 1.0, 4.0},
      {"a full bar", "<measure>" + kAttributes44 + note("C", 4, 4) + "</measure>", 0.0, 4.0},
      {"an empty first measure", "<measure>" + kAttributes44 + "</measure>", 0.0, 4.0},
      {"an overfull first bar", "<measure>" + kAttributes44 + note("C", 4, 5) + "</measure>", 0.0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = must_read(score(c.first_measure + "<measure>" + note("D", 4, 4) + "</measure>"));
    EXPECT_EQ(reply.pickup, c.pickup);
    // Searching backwards from position 0 is a test for the beginning of the text. Looking at the
    // last notice is enough because the pickup notice is added after the others.
    const bool notice = !reply.notices.empty() && reply.notices.back().rfind("The pickup bar", 0) == 0;
    EXPECT_EQ(notice, c.pickup > 0);
    ASSERT_FALSE(reply.parts.empty());
    // The notes are ordered by start, so the last one is the D of the second measure, also where
    // the first measure has no notes and D is the only one.
    EXPECT_EQ(reply.parts[0].voices[0].notes.back().start, c.second_bar);
  }
}

TEST(MusicXmlSummary, SpellingHintsAreKeptOnlyAgainstTheKey) {
  struct Case {
    std::string key;  // attributes key element, or none
    std::string step;
    int alter;
    // No value means that the key alone leads to the written sign, or that the note has no sign,
    // like the B natural in C minor. A hint names the kind of sign, not the step.
    std::optional<std::string> spelling;
  };
  const Case cases[] = {
      {"<key><fifths>-5</fifths></key>", "D", -1, std::nullopt},  // D-flat major writes D-flat anyway
      {"<key><fifths>4</fifths></key>", "D", -1, "flat"},         // E major would write C-sharp
      {"", "C", 1, std::nullopt},                                  // no key: C major writes C-sharp
      {"", "A", 1, "sharp"},                                       // C major would write B-flat
      {"", "E", 1, "sharp"},                                       // E-sharp is F natural in C major
      {"<key><fifths>-3</fifths><mode>minor</mode></key>", "B", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + c.step + std::to_string(c.alter));
    // The alter is written even when it is 0, and a case without a key leaves the attributes
    // element empty. Neither may produce a hint by itself.
    const Reply reply = must_read(score("<measure><attributes>" + c.key + "</attributes><note><pitch><step>" + c.step +
                                        "</step><alter>" + std::to_string(c.alter) +
                                        "</alter><octave>4</octave></pitch><duration>1</duration></note></measure>"));
    // The at() calls throw when no part or voice was read, which fails the test cleanly; the plain
    // indexing on the next line relies on this check having passed.
    ASSERT_EQ(reply.parts.at(0).voices.at(0).notes.size(), 1u);
    EXPECT_EQ(reply.parts[0].voices[0].notes[0].spelling, c.spelling);
  }
}

TEST(MusicXmlRead, Refusals) {
  const std::string timewise =
      "Tessiro reads part-by-part MusicXML; this file is written measure-by-measure (score-timewise). "
      "Export it again as standard MusicXML.";
  struct Case {
    std::string text;
    std::string message;  // a message that ends in "(" is a prefix
  };
  // The first two are well-formed XML and are refused for their root element, each with a fixed
  // message. The others fail as XML: a tag closed by the wrong name, a document that breaks off,
  // an entity nobody declared, a second root, and no content at all, with or without a byte order
  // mark.
  const Case cases[] = {
      {"<score-timewise><measure><part/></measure></score-timewise>", timewise},
      {"<?xml version=\"1.0\"?><opus><title>x</title></opus>", "that file isn't a MusicXML score"},
      {"<score-partwise><part id=\"P1\"><measure></part></score-partwise>", "that file isn't well-formed MusicXML ("},
      {"<score-partwise><part id=\"P1\">", "that file isn't well-formed MusicXML ("},
      {"<score-partwise>&nbsp;</score-partwise>", "that file isn't well-formed MusicXML ("},
      {"<score-partwise/><score-partwise/>", "that file isn't well-formed MusicXML ("},
      {"", "that file isn't well-formed MusicXML ("},
      {"\xEF\xBB\xBF", "that file isn't well-formed MusicXML ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_text(c.text);
    ASSERT_FALSE(r.ok());
    if (c.message.back() == '(') {
      // Only the opening words and the closing bracket are checked, because the detail between
      // them comes from the parser and differs from case to case.
      EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << r.error();
      EXPECT_EQ(r.error().back(), ')');
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
  }
  const auto mismatched = read_text("<score-partwise>\n<part></measure></score-partwise>");
  ASSERT_FALSE(mismatched.ok());
  // Here the whole message is pinned, to check the position. In the second line the opening tag
  // takes columns 1 to 6 and the next two characters 7 and 8, so column 9, counted from one, is
  // where the mismatched name begins.
  EXPECT_EQ(mismatched.error(), "that file isn't well-formed MusicXML (mismatched tag at line 2, column 9)");
}

TEST(MusicXmlRead, NothingOutsideTheDocumentIsLoadedOrExpanded) {
  // A steady clock is used because it doesn't jump when the system time is set. The limit below
  // covers all four refused documents together.
  const auto started = std::chrono::steady_clock::now();
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY lol0 \"lol\">";
  // Each entity repeats the one before it ten times, so after nine rounds the part name would
  // stand for 10 to the 9th copies of three letters, about 3 GB. The document itself stays tiny.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><score-partwise><part-list><score-part id=\"P\"><part-name>&lol9;</part-name></score-part>"
            "</part-list></score-partwise>";
  const std::string cases[] = {
      laughs,
      "<!DOCTYPE score-partwise [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
      "<score-partwise><movement-title>&secret;</movement-title></score-partwise>",
      "<!DOCTYPE score-partwise [<!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x.dtd\"> %remote;]>"
      "<score-partwise/>",
      "<!DOCTYPE score-partwise [<!ENTITY pic SYSTEM \"pic.png\" NDATA png>]><score-partwise/>",
  };
  // The declaration alone is enough for a refusal: the last document declares an entity and never
  // uses it. The trace shows just the first 80 characters, which tell the cases apart.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const auto r = read_text(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("that file isn't well-formed MusicXML (entity declarations are not allowed", 0), 0u)
        << r.error();
  }
  // Expanding the nested entities or waiting for a remote host would take far longer than refusing
  // at the declaration, so the time limit also catches a reader that gives the right answer too
  // late.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // A named remote DTD is not fetched, and references to the entities it
  // would declare are skipped.
  const Reply reply = must_read(
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
      "\"http://127.0.0.1:9/partwise.dtd\"><score-partwise><movement-title>A&nbsp;B</movement-title></score-partwise>");
  // The unknown entity vanishes without leaving a space. The external DTD in the document type
  // makes the difference: in the refusals above, the same reference without one is an error, since
  // nothing could have declared it.
  EXPECT_EQ(reply.title, "AB");
}

TEST(MusicXmlRead, DeepAndLargeDocumentsRead) {
  // Deep nesting of unknown elements and a long text neither crash nor hang.
  const std::size_t depth = 200000;
  std::string deep = "<score-partwise>";
  for (std::size_t i = 0; i < depth; ++i) deep += "<x>";
  // The text of one mebibyte sits in the innermost element, below all the others. If text were
  // copied to each enclosing element, the cost would multiply by the depth.
  deep += std::string(1 << 20, 'y');
  for (std::size_t i = 0; i < depth; ++i) deep += "</x>";
  deep += "</score-partwise>";
  const auto r = read_text(deep);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->parts.empty());
}

TEST(MusicXmlRead, ManyWaitingTiesAndHairpinStopsStayFast) {
  // Ties that never end, tie stops that match none of them and hairpin stops
  // each meet every waiting note; the lookups stay logarithmic.
  const int n = 40000;
  const auto started = std::chrono::steady_clock::now();
  std::string measure = "<measure><attributes><divisions>1</divisions></attributes>";
  // All these notes share one pitch but each has a voice of its own, so a lookup by pitch alone
  // finds the whole crowd. They follow one another in time, a beat each.
  for (int i = 0; i < n; ++i)
    measure += note("C", 4, 1, "<voice>v" + std::to_string(i) + "</voice><tie type=\"start\"/>");
  for (int i = 0; i < n; ++i) {
    // These notes use the same pitch in one further voice, so each stop has to search among the
    // ties still waiting. The hairpin stop after each note has to find the latest note begun by
    // then, among a number that keeps growing.
    measure += note("C", 4, 1, "<voice>w</voice><tie type=\"stop\"/>") +
               "<direction><direction-type><wedge type=\"stop\"/></direction-type></direction>";
  }
  const Reply reply = must_read(score(measure + "</measure>"));
  ASSERT_EQ(reply.parts.size(), 1u);
  // One voice for each open tie and one for the notes with the stops. The count shows that no
  // voice was lost or merged with another under the load.
  EXPECT_EQ(reply.parts[0].voices.size(), static_cast<std::size_t>(n + 1));
  // The limit is wide so that a slow machine passes. It is meant to tell a lookup that grows
  // slowly with the number of notes from one that visits them all, not to measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
