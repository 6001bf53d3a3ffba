// The MusicXML writers through the "musicxml" operation: every document
// written here is checked against the MusicXML 4.0 schema with xmllint, and
// read back with "read_musicxml" where the round trip matters.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engrave/musicxml.hpp"
#include "musicxml_export_support.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace {

namespace mx = notation_core::engrave::musicxml;
using musicxml_test::count;
using musicxml_test::export_score;
using musicxml_test::measure;
using musicxml_test::notes_of;
using musicxml_test::read_back;
using musicxml_test::xml_of;
using tsr::json::Value;

TEST(MusicXmlExport, EscapesMeterDigitsAndHead) {
  EXPECT_EQ(mx::esc(R"(a&b<c>"d"'e)"), "a&amp;b&lt;c&gt;&quot;d&quot;&apos;e");
  // Escaping is not idempotent: text that already holds an entity has its ampersand escaped again,
  // so esc must be applied exactly once.
  EXPECT_EQ(mx::esc("&lt;"), "&amp;lt;");
  struct Case {
    std::optional<std::string> meter;
    std::string beats;
    std::string type;
  };
  // The meter is used only when it is two runs of digits around a single slash, with spaces
  // allowed around them. Anything else gives 4/4 as a whole, so "x/8" does not keep its 8. Digits
  // are passed on as text, which is why "06" keeps its zero.
  const Case cases[] = {{std::nullopt, "4", "4"}, {"6/8", "6", "8"}, {" 06 / 8 ", "06", "8"}, {"x/8", "4", "4"},
                        {"6/", "4", "4"},         {"3", "4", "4"},   {"3/4/2", "4", "4"},    {"-3/4", "4", "4"}};
  for (const auto& c : cases)
    EXPECT_EQ(mx::meter_digits(c.meter), std::make_pair(c.beats, c.type)) << c.meter.value_or("(absent)");

  const std::string head = mx::header_xml(std::nullopt, {"<a/>", "<b/>"});
  EXPECT_EQ(head,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
            "<score-partwise version=\"4.0\">\n"
            "  <work><work-title>Tessiro arrangement</work-title></work>\n"
            "  <identification><encoding><software>Tessiro</software></encoding></identification>\n"
            "  <part-list>\n    <a/>\n    <b/>\n  </part-list>\n");
  EXPECT_NE(mx::header_xml("A & B", {}).find("<work-title>A &amp; B</work-title>"), std::string::npos);
  EXPECT_NE(mx::header_xml("", {}).find("<work-title></work-title>"), std::string::npos);
  // Control characters are left out so the document stays well-formed.
  EXPECT_NE(mx::header_xml("A\x01\x1F\tB", {}).find("<work-title>A\tB</work-title>"), std::string::npos);
  // Sends such a title through the whole operation, with the control characters as JSON escapes,
  // where the lines above call header_xml directly.
  export_score(R"({"voices": [[[60, 0, 1]]], "title": "T\u0001\u0007", "rules": "1.1"})");
}

TEST(MusicXmlExport, NothingToEngraveGivesTheOneBarDocument) {
  // A minor has neither sharps nor flats, so the expected bar shows zero fifths even though a key
  // is given.
  const Value reply = export_score(R"({"voices": [], "key": [9, "minor"], "title": "T", "rules": "1.1"})");
  EXPECT_EQ(reply.find("xml")->as_string(),
            mx::header_xml("T", {"<score-part id=\"P1\"><part-name>Piano</part-name></score-part>"}) +
                "  <part id=\"P1\">\n"
                "    <measure number=\"1\">\n"
                "      <attributes><divisions>96</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n"
                "    </measure>\n"
                "  </part>\n"
                "</score-partwise>\n");
  EXPECT_EQ(tsr::json::to_string(*reply.find("warnings")), "[]");
  EXPECT_EQ(reply.find("noteCount")->as_uint(), 0u);
  // The key's fifths and the meter's digits still reach the fallback bar.
  const std::string keyed = xml_of(R"({"voices": [[[60, 0, 1]]], "includeVoices": [], "key": [2, "major"],
      "meter": "6/8", "rules": "2026-10"})");
  EXPECT_NE(keyed.find("<key><fifths>2</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>"),
            std::string::npos);
}

TEST(MusicXmlExport, BarNumbersAttributesAndTempo) {
  // A song without a key is written without a key signature.
  const std::string plain = xml_of(R"({"voices": [[[60, 0, 4], [62, 4, 4]]], "meter": "4/4", "rules": "1.1"})");
  EXPECT_EQ(count(plain, "<measure "), 2u);
  EXPECT_NE(plain.find("<measure number=\"1\">\n      <attributes>\n        <divisions>96</divisions>\n"
                       "        <time><beats>4</beats><beat-type>4</beat-type></time>\n"
                       "        <staves>2</staves>\n"
                       "        <clef number=\"1\"><sign>G</sign><line>2</line></clef>\n"
                       "        <clef number=\"2\"><sign>F</sign><line>4</line></clef>\n      </attributes>\n"),
            std::string::npos);
  EXPECT_NE(plain.find("<measure number=\"2\">"), std::string::npos);
  // The attributes stand in the first bar only; the second bar inherits them.
  EXPECT_EQ(count(plain, "<attributes>"), 1u);
  EXPECT_EQ(count(plain, "<key>"), 0u);
  EXPECT_EQ(plain.back(), '\n');
  // No line may end in a space, which would show an indentation or separator written without its
  // content.
  EXPECT_EQ(plain.find(" \n"), std::string::npos);

  // With one pickup beat the note at beat 3 fills the short bar, and the full bars begin at beats
  // 4 and 8. The short bar takes number 0, so the three bars are numbered 0, 1 and 2 and no bar 3
  // appears.
  const std::string pickup = xml_of(R"({"voices": [[[67, 3, 1], [72, 4, 4], [74, 8, 4]]], "pickup": 1,
      "rules": "1.1"})");
  EXPECT_NE(pickup.find("<measure number=\"0\" implicit=\"yes\">"), std::string::npos);
  EXPECT_NE(pickup.find("<measure number=\"1\">"), std::string::npos);
  EXPECT_NE(pickup.find("<measure number=\"2\">"), std::string::npos);
  EXPECT_EQ(pickup.find("<measure number=\"3\">"), std::string::npos);

  const std::string metronome =
      "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>100"
      "</per-minute></metronome></direction-type><staff>1</staff><sound tempo=\"100\"/></direction>";
  struct Case {
    std::string tempo;
    std::string rules;
    bool printed;
  };
  // The tempo is spliced into the request as raw JSON, so the quoted 100 is a string and not a
  // number. 99.5 is rounded to 100 and therefore gives the same line as 100. Zero, negative and
  // string tempos print nothing, and neither does a valid one under "2026-10".
  const Case cases[] = {{"99.5", "1.1", true},   {"100", "1.1", true},    {"0", "1.1", false},
                        {"-100", "1.1", false},  {"\"100\"", "1.1", false}, {"100", "2026-10", false}};
  for (const auto& c : cases) {
    const std::string xml = xml_of(R"({"voices": [[[60, 0, 4], [62, 4, 4]]], "tempo": )" + c.tempo +
                                   R"(, "rules": ")" + c.rules + "\"}");
    EXPECT_EQ(count(xml, metronome), c.printed ? 1u : 0u) << c.tempo << " " << c.rules;
    // Counted apart from the full line, so that a metronome mark with other contents cannot slip
    // through where none is expected.
    EXPECT_EQ(count(xml, "<metronome>"), c.printed ? 1u : 0u) << c.tempo << " " << c.rules;
    if (c.printed) {
      EXPECT_LT(xml.find(metronome), xml.find("<note>"));
    }
  }
}

TEST(MusicXmlExport, DurationsTupletsAndBeams) {
  for (const char* rules : {"1.1", "2026-10"}) {
    // The thirds are given to ten decimals and so are not exact; the writer still has to bring
    // each to 32 divisions, a third of the 96 that make a quarter.
    const std::string xml = xml_of(std::string(R"({"voices": [[[72, 0, 2], [72, 2, 0.3333333333],
        [74, 2.3333333333, 0.3333333333], [76, 2.6666666667, 0.3333333333], [77, 3, 1]]], "rules": ")") +
                                   rules + "\"}");
    // A backup returns to the start of the bar for the next layer, so the text before the first
    // one holds the upper staff alone.
    const auto notes = notes_of(xml.substr(0, xml.find("<backup>")));  // the upper staff
    ASSERT_EQ(notes.size(), 5u) << xml;
    EXPECT_NE(notes[0].find("<duration>192</duration>"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("<type>half</type>"), std::string::npos);
    const std::string tm = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                           "</time-modification>";
    for (std::size_t i = 1; i <= 3; ++i) {
      EXPECT_NE(notes[i].find("<duration>32</duration>"), std::string::npos) << notes[i];
      EXPECT_NE(notes[i].find("<type>eighth</type>"), std::string::npos) << notes[i];
      EXPECT_NE(notes[i].find(tm), std::string::npos) << notes[i];
    }
    // The bracket opens on the first triplet note and closes on the third. The middle one carries
    // the time modification but no tuplet element.
    EXPECT_NE(notes[1].find("<tuplet type=\"start\" number=\"1\"/>"), std::string::npos) << notes[1];
    EXPECT_EQ(notes[2].find("<tuplet"), std::string::npos) << notes[2];
    EXPECT_NE(notes[3].find("<tuplet type=\"stop\" number=\"1\"/>"), std::string::npos) << notes[3];
    EXPECT_EQ(notes[4].find("<time-modification>"), std::string::npos);
  }

  // Beam levels follow the neighbours' values; only the part decisions
  // (rules "1.1") give beam groups.
  const std::string request = R"({"voices": [[[72, 0, 0.5], [74, 0.5, 0.25], [76, 0.75, 0.25], [77, 1, 0.5],
      [79, 1.5, 0.25], [81, 1.75, 0.75], [79, 2.5, 0.5]]], "meter": "6/8", "rules": "1.1"})";
  const std::string beamed = xml_of(request);
  const auto notes = notes_of(beamed.substr(0, beamed.find("<backup>")));
  ASSERT_EQ(notes.size(), 7u) << beamed;
  // One row for each note, in order. The two sixteenths share a second beam, begin and end. The
  // lone sixteenth at 1.5 stands beside a dotted eighth, which has one beam only, so its second
  // beam becomes a hook.
  const std::vector<std::vector<std::string>> beams = {
      {"<beam number=\"1\">begin</beam>"},
      {"<beam number=\"1\">continue</beam>", "<beam number=\"2\">begin</beam>"},
      {"<beam number=\"1\">continue</beam>", "<beam number=\"2\">end</beam>"},
      {"<beam number=\"1\">end</beam>"},
      {"<beam number=\"1\">begin</beam>", "<beam number=\"2\">forward hook</beam>"},
      {"<beam number=\"1\">continue</beam>"},
      {"<beam number=\"1\">end</beam>"}};
  for (std::size_t i = 0; i < beams.size(); ++i) {
    // The count comes first: the search below would not notice a beam that is printed but not
    // listed.
    EXPECT_EQ(count(notes[i], "<beam "), beams[i].size()) << notes[i];
    for (const auto& b : beams[i]) EXPECT_NE(notes[i].find(b), std::string::npos) << notes[i];
  }
  std::string plain_request = request;
  // The 5 is the length of "1.1" with its quotes, so the whole JSON string is swapped and the rest
  // of the request stays the same.
  plain_request.replace(plain_request.find("\"1.1\""), 5, "\"2026-10\"");
  const std::string plain = xml_of(plain_request);
  EXPECT_EQ(count(plain, "<beam "), 0u);
}

TEST(MusicXmlExport, ChordMembersCarryOnlyTheirOwnLines) {
  for (const char* rules : {"1.1", "2026-10"}) {
    // Three heads tied over the barline, the top one marked.
    const Value reply = export_score(std::string(R"({"voices": [[[67, 3, 2, {"articulation": "accent",
        "slur": "start", "dynamic": "f"}]], [[64, 3, 2]], [[60, 3, 2]]], "oneStaff": "treble",
        "rules": ")") + rules + "\"}");
    const std::string xml = reply.find("xml")->as_string();
    const auto bar1 = notes_of(measure(xml, "1"));
    // Collects the heads that begin a tie, which leaves out the rests that fill the bar before
    // beat 3.
    std::vector<std::string> heads;
    for (const auto& n : bar1)
      if (n.find("<tie type=\"start\"/>") != std::string::npos) heads.push_back(n);
    ASSERT_EQ(heads.size(), 3u) << xml;
    // The first head stands without a chord element and the others follow with one, which makes
    // them sound together with it.
    EXPECT_EQ(heads[0].find("<chord/>"), std::string::npos);
    EXPECT_NE(heads[1].find("<chord/>"), std::string::npos);
    EXPECT_NE(heads[2].find("<chord/>"), std::string::npos);
    // Lowest first when printed from the plain spelling; decision order otherwise (also lowest first here).
    EXPECT_NE(heads[0].find("<step>C</step>"), std::string::npos) << heads[0];
    EXPECT_NE(heads[2].find("<step>G</step>"), std::string::npos) << heads[2];
    for (const auto& h : heads) EXPECT_NE(h.find("<notations><tied type=\"start\"/>"), std::string::npos) << h;
    // The marks were given on the G, yet they are expected on the first written head, the C: they
    // belong to the attack and are printed once, not on each head.
    EXPECT_NE(heads[0].find("<articulations><accent/></articulations><slur type=\"start\" number=\"1\"/>"),
              std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].find("<articulations>"), std::string::npos);
    EXPECT_EQ(heads[2].find("<slur"), std::string::npos);
    const std::string b1 = measure(xml, "1");
    EXPECT_EQ(count(b1, "<dynamics><f/></dynamics>"), 1u);
    // The dynamic is a direction of its own and has to precede the note it applies to.
    EXPECT_LT(b1.find("<dynamics>"), b1.find("<step>C</step>"));
    const auto bar2 = notes_of(measure(xml, "2"));
    // A head counts only if it has both the tie element, for the sound, and the tied notation, for
    // the drawn curve.
    std::size_t stops = 0;
    for (const auto& n : bar2)
      if (n.find("<tie type=\"stop\"/>") != std::string::npos &&
          n.find("<notations><tied type=\"stop\"/>") != std::string::npos)
        ++stops;
    EXPECT_EQ(stops, 3u) << xml;
    // Two attacks of three heads each; rests are not counted.
    EXPECT_EQ(reply.find("noteCount")->as_uint(), 6u) << xml;
  }
}

TEST(MusicXmlExport, LayersFollowABackupWithTheirOwnVoices) {
  for (const char* rules : {"1.1", "2026-10"}) {
    // The whole note and the two halves differ in rhythm and cannot share a chord, so the bass
    // staff needs two layers.
    const std::string xml = xml_of(std::string(R"({"voices": [[[48, 0, 4]], [[43, 0, 2], [45, 2, 2]]],
        "oneStaff": "bass", "rules": ")") + rules + "\"}");
    const std::string bar = measure(xml, "1");
    // The empty upper staff is one layer of rests; then the two layers of the lower staff.
    const std::size_t first = bar.find("<backup><duration>384</duration></backup>");
    // The search starts one character past the first match to reach the next one. 384 is four
    // beats of 96 divisions, so each backup goes back a whole bar.
    const std::size_t second = bar.find("<backup><duration>384</duration></backup>", first + 1);
    // Fatal, because the substrings below are cut at both positions.
    ASSERT_NE(second, std::string::npos) << bar;
    EXPECT_EQ(count(bar, "<backup>"), 2u) << bar;
    const auto upper = notes_of(bar.substr(0, first));
    const auto lower1 = notes_of(bar.substr(first, second - first));
    const auto lower2 = notes_of(bar.substr(second));
    ASSERT_FALSE(upper.empty());
    for (const auto& n : upper) EXPECT_NE(n.find("<rest/>"), std::string::npos) << n;
    // The upper staff writes voice 1 and the two lower layers write 3 and 4: voice 2 stays
    // reserved for a second layer of the upper staff.
    for (const auto& n : upper) EXPECT_NE(n.find("<voice>1</voice>"), std::string::npos) << n;
    ASSERT_EQ(lower1.size(), 1u) << bar;
    EXPECT_NE(lower1[0].find("<octave>3</octave>"), std::string::npos);  // the whole C3, the lead
    EXPECT_NE(lower1[0].find("<voice>3</voice>"), std::string::npos);
    EXPECT_NE(lower1[0].find("<staff>2</staff>"), std::string::npos);
    ASSERT_EQ(lower2.size(), 2u) << bar;
    for (const auto& n : lower2) EXPECT_NE(n.find("<voice>4</voice>"), std::string::npos) << n;
  }
}

TEST(MusicXmlExport, AThirdLayerGetsAVoiceOfItsOwn) {
  // Three rhythms on one staff: a lead and two further groups.
  const std::string request = R"({"voices": [[[76, 0, 4]], [[72, 0, 2], [71, 2, 2]],
      [[67, 0, 1], [65, 1, 1], [64, 2, 1], [62, 3, 1]]], "oneStaff": "treble", "rules": "1.1"})";
  const Value reply = export_score(request);
  const std::string xml = reply.find("xml")->as_string();
  const std::string bar = measure(xml, "1");
  EXPECT_EQ(count(bar, "<backup><duration>384</duration></backup>"), 3u) << bar;  // two on staff 1, one for staff 2
  EXPECT_EQ(count(bar, "<voice>1</voice>"), 1u) << bar;
  EXPECT_EQ(count(bar, "<voice>2</voice>"), 2u) << bar;
  // Voices 3 and 4 belong to the lower staff, so the third layer of the upper staff takes 5. The
  // counts 1, 2 and 4 add up to the seven notes reported.
  EXPECT_EQ(count(bar, "<voice>5</voice>"), 4u) << bar;
  EXPECT_EQ(reply.find("noteCount")->as_uint(), 7u);
  // Every note comes back, each layer as a voice of its own.
  const Value score = read_back(xml);
  const auto& voices = score.find("parts")->as_array()[0].find("voices")->as_array();
  // Each entry reads "staff/voice", so one comparison covers the staff, the voice number and the
  // order in which the voices come back.
  std::vector<std::string> seen;
  std::size_t notes = 0;
  for (const auto& v : voices) {
    const std::size_t n = v.find("notes")->as_array().size();
    // Voices that come back without notes are passed over, so only layers with notes are compared.
    if (n == 0) continue;
    seen.push_back(std::to_string(v.find("staff")->as_uint()) + "/" + v.find("voice")->as_string());
    notes += n;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1/1", "1/2", "1/5"}));
  EXPECT_EQ(notes, 7u);
}

TEST(MusicXmlExport, VoiceSlotsFollowTheirVoiceAcrossBars) {
  // Bar 1: both voices with their own rhythms; bar 2: only the lower voice;
  // bar 3: both again. Under rules "1.1" the lower voice keeps the slot it
  // had in bar 2; otherwise the layers take voices 1 and 2 in order.
  struct Case {
    const char* rules;
    const char* lead_voice_in_bar3;
  };
  for (const Case c : {Case{"1.1", "<voice>2</voice>"}, Case{"2026-10", "<voice>1</voice>"}}) {
    // The upper voice pauses from beat 4 to 8 while the lower one holds a whole note there. Alone
    // in bar 2, the lower voice sits in slot 1 and keeps it under "1.1", which leaves slot 2 for
    // the upper voice when it returns at beat 8.
    const std::string xml = xml_of(std::string(R"({"voices": [[[76, 0, 2], [77, 2, 2], [76, 8, 2], [77, 10, 2]],
        [[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 1], [67, 4, 4], [60, 8, 1], [62, 9, 1], [64, 10, 1],
        [65, 11, 1]]], "oneStaff": "treble", "rules": ")") + c.rules + "\"}");
    const std::string bar3 = measure(xml, "3");
    const auto first_layer = notes_of(bar3.substr(0, bar3.find("<backup>")));
    ASSERT_FALSE(first_layer.empty()) << bar3;
    // The upper voice is still written first in bar 3 under both rules; only its voice number
    // differs.
    EXPECT_NE(first_layer[0].find("<step>E</step><octave>5</octave>"), std::string::npos) << bar3;
    EXPECT_NE(first_layer[0].find(c.lead_voice_in_bar3), std::string::npos) << c.rules << "\n" << bar3;
  }
}

TEST(MusicXmlExport, RestsDuplicatedAcrossLayersAreHidden) {
  // Both voices rest on beat 3; the lower layer's copy of that rest is not shown.
  const std::string xml = xml_of(R"({"voices": [[[72, 0, 1], [74, 1, 1], [76, 3, 1]], [[64, 0, 2], [65, 3, 1]]],
      "oneStaff": "treble", "rules": "1.1"})");
  const std::string bar = measure(xml, "1");
  const std::size_t backup = bar.find("<backup>");
  ASSERT_NE(backup, std::string::npos) << bar;
  EXPECT_EQ(count(bar.substr(0, backup), "print-object"), 0u) << bar;
  // Cuts out the text between the first and second backup, which is the second layer of the upper
  // staff without the lower staff after it.
  const auto lower = notes_of(bar.substr(backup, bar.find("<backup>", backup + 1) - backup));
  std::size_t hidden = 0;
  for (const auto& n : lower) {
    if (n.find("<note print-object=\"no\">") == std::string::npos) continue;
    ++hidden;
    EXPECT_NE(n.find("<rest/>"), std::string::npos) << n;
    // 96 divisions are one beat: the hidden rest covers just the shared gap.
    EXPECT_NE(n.find("<duration>96</duration>"), std::string::npos) << n;
  }
  EXPECT_EQ(hidden, 1u) << bar;
}

TEST(MusicXmlExport, ChordSymbols) {
  struct Case {
    std::string text;
    std::string line;  // empty: skipped
  };
  // The kind's text keeps the suffix as typed, while its value is the recognised chord type, or
  // "other" when the suffix is not known. A bass that is not a note name is dropped and the chord
  // kept, as in "D/x". Without a root from a capital note letter, as in "H7" and "cm", the whole
  // symbol is skipped.
  const Case cases[] = {
      {"C", "<root-step>C</root-step></root><kind text=\"\">major</kind><staff>1</staff>"},
      {"Bbmaj7", "<root-step>B</root-step><root-alter>-1</root-alter></root><kind text=\"maj7\">major-seventh</kind>"},
      {"E\u266Dm7\u266D5", "<root-alter>-1</root-alter></root><kind text=\"m7\u266D5\">half-diminished</kind>"},
      {"F##", "<root-step>F</root-step><root-alter>2</root-alter></root><kind text=\"\">major</kind>"},
      {"A\u00B07", "<kind text=\"\u00B07\">diminished-seventh</kind>"},
      {"G7/B", "<kind text=\"7\">dominant</kind><bass><bass-step>B</bass-step></bass><staff>1</staff>"},
      {"D/x", "<root-step>D</root-step></root><kind text=\"\">major</kind><staff>1</staff>"},
      {"Cadd9", "<kind text=\"add9\">other</kind>"},
      {"Csus", "<kind text=\"sus\">suspended-fourth</kind>"},
      {"C&m", "<kind text=\"&amp;m\">other</kind>"},
      {"H7", ""},
      {"cm", ""},
  };
  std::string voice;
  std::string chords;
  // Puts each case into a bar of its own: case i starts at beat 4 * i under a four-beat note, so
  // measure i + 1 shows that chord and no other.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string beat = std::to_string(4 * i);
    voice += (i > 0 ? ", [" : "[") + std::to_string(72) + ", " + beat + ", 4]";
    // Built as a JSON value and then serialised, so that quotes or other special characters in a
    // chord text would be escaped properly.
    Value c = Value::object();
    c.push_member("beat", Value(static_cast<std::uint64_t>(4 * i)));
    c.push_member("text", Value(cases[i].text));
    chords += (i > 0 ? ", " : "") + tsr::json::to_string(c);
  }
  // Elements without a numeric beat or a string text are dropped.
  chords += R"(, {"text": "G"}, {"beat": "1", "text": "G"}, {"beat": 1, "text": 7}, 5)";
  const std::string request =
      R"({"voices": [[)" + voice + R"(]], "chords": [)" + chords + R"(], "rules": "1.1"})";
  const std::string xml = xml_of(request);
  // Twelve cases less the two that are skipped. The malformed elements appended above would raise
  // this number if one of them got through.
  EXPECT_EQ(count(xml, "<harmony>"), 10u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string bar = measure(xml, std::to_string(i + 1));
    if (cases[i].line.empty()) {
      EXPECT_EQ(bar.find("<harmony>"), std::string::npos) << cases[i].text;
    } else {
      EXPECT_NE(bar.find(cases[i].line), std::string::npos) << cases[i].text << "\n" << bar;
      EXPECT_LT(bar.find("<harmony>"), bar.find("<note>"));
    }
  }
  // Chords are printed only under rules "1.1".
  std::string plain = request;
  plain.replace(plain.find("\"1.1\""), 5, "\"2026-10\"");
  EXPECT_EQ(count(xml_of(plain), "<harmony>"), 0u);

  // A chord inside an attack is printed before it with its offset.
  const std::string offset = xml_of(R"({"voices": [[[60, 0, 4], [61, 4, 1], [62, 5, 3]]],
      "chords": [{"beat": 4.5, "text": "F#m7/C#"}], "rules": "1.1"})");
  // Compared together with the following note and the line breaks, so this pins the order of the
  // elements and the place of the chord, not only its contents.
  const std::string line =
      "      <harmony><root><root-step>F</root-step><root-alter>1</root-alter></root><kind text=\"m7\">minor-seventh"
      "</kind><bass><bass-step>C</bass-step><bass-alter>1</bass-alter></bass><offset>48</offset><staff>1</staff>"
      "</harmony>\n      <note>\n        <pitch><step>C</step><alter>1</alter><octave>4</octave></pitch>";
  EXPECT_NE(offset.find(line), std::string::npos) << offset;
}

TEST(MusicXmlExport, DynamicsWedgesAndSlurs) {
  // The F starts at beat 3 and lasts two beats, so it is written as two tied pieces on either side
  // of the bar line, with the diminuendo asked for once.
  const std::string xml = xml_of(R"({"voices": [[[72, 0, 1, {"dynamic": "mf", "hairpin": "cresc"}],
      [74, 1, 1, {"slur": "start"}], [76, 2, 1, {"slur": "stop", "hairpin": "stop", "articulation": "staccato"}],
      [77, 3, 2, {"hairpin": "dim"}], [76, 5, 3, {"hairpin": "stop"}]]], "rules": "1.1"})");
  // Where a dynamic and a wedge fall on the same note, the dynamic comes first, and both precede
  // the note.
  const std::string cresc =
      "      <direction placement=\"below\"><direction-type><dynamics><mf/></dynamics></direction-type></direction>\n"
      "      <direction placement=\"below\"><direction-type><wedge type=\"crescendo\" number=\"1\"/></direction-type>"
      "</direction>\n      <note>\n        <pitch><step>C</step>";
  EXPECT_NE(xml.find(cresc), std::string::npos) << xml;
  const std::string stop = "<wedge type=\"stop\" number=\"1\"/>";
  // One stop for the crescendo and one for the diminuendo, each asked for by a mark in the
  // request.
  EXPECT_EQ(count(xml, stop), 2u);
  const std::size_t e5 = xml.find("<step>E</step><octave>5</octave>");
  ASSERT_NE(e5, std::string::npos);
  // A wedge that starts goes before its note, but one that stops goes after it, so that the wedge
  // covers the whole of the last note.
  EXPECT_NE(xml.find("<notations><articulations><staccato/></articulations><slur type=\"stop\" number=\"1\"/>"
                     "</notations>\n      </note>\n      <direction placement=\"below\"><direction-type>" + stop),
            std::string::npos)
      << xml;
  // The tied F: one diminuendo before its first piece and none before the tied-over piece.
  EXPECT_EQ(count(xml, "<wedge type=\"diminuendo\""), 1u);
  EXPECT_EQ(count(xml, "<slur type=\"start\""), 1u);
}

TEST(MusicXmlExport, OctaveShiftLines) {
  // The number identifies the line so that its stop can be matched to its start: the upper staff
  // uses 1 and the lower staff 2.
  const std::string start_up =
      "<direction placement=\"above\"><direction-type><octave-shift type=\"down\" size=\"8\" number=\"1\"/>"
      "</direction-type><staff>1</staff></direction>";
  const std::string stop_up =
      "<direction><direction-type><octave-shift type=\"stop\" size=\"8\" number=\"1\"/></direction-type>"
      "<staff>1</staff></direction>";
  // Shifted in bar 1, not in bar 2: the stop opens bar 2; the heads print at their sounding octave.
  const std::string two = xml_of(R"({"voices": [[[91, 0, 2], [105, 2, 2], [60, 4, 4]]], "rules": "1.1"})");
  const std::string bar1 = measure(two, "1");
  const std::string bar2 = measure(two, "2");
  EXPECT_EQ(count(bar1, start_up), 1u) << bar1;
  EXPECT_LT(bar1.find(start_up), bar1.find("<note>"));
  EXPECT_NE(bar1.find("<pitch><step>G</step><octave>6</octave></pitch>"), std::string::npos) << bar1;
  EXPECT_NE(bar1.find("<pitch><step>A</step><octave>7</octave></pitch>"), std::string::npos) << bar1;
  EXPECT_EQ(count(bar2, stop_up), 1u) << bar2;
  EXPECT_LT(bar2.find(stop_up), bar2.find("<note>"));
  // One start and one stop in the whole document: the line is neither opened again on the second
  // note nor closed twice.
  EXPECT_EQ(count(two, "octave-shift"), 2u);

  // Still shifted in the last bar: the stop closes that bar.
  const std::string one = xml_of(R"({"voices": [[[91, 0, 2], [105, 2, 2]]], "rules": "1.1"})");
  // The match runs up to the closing measure tag, so the stop has to be the last element of the
  // bar.
  EXPECT_NE(one.find("      " + stop_up + "\n    </measure>"), std::string::npos) << one;

  // Low notes on the bass staff: shifted up, placed below.
  const std::string low = xml_of(R"({"voices": [[[24, 0, 4]]], "oneStaff": "bass", "rules": "1.1"})");
  // The mirror image of the upper staff: the type is "up" where high notes have "down", and the
  // placement is below.
  EXPECT_NE(low.find("<direction placement=\"below\"><direction-type><octave-shift type=\"up\" size=\"8\" "
                     "number=\"2\"/></direction-type><staff>2</staff></direction>"),
            std::string::npos)
      << low;
  EXPECT_NE(low.find("<pitch><step>C</step><octave>1</octave></pitch>"), std::string::npos);
  EXPECT_NE(low.find("<octave-shift type=\"stop\" size=\"8\" number=\"2\"/>"), std::string::npos);
  // No octave shifts under rules "2026-10".
  EXPECT_EQ(count(xml_of(R"({"voices": [[[91, 0, 2], [105, 2, 2]]], "rules": "2026-10"})"), "octave-shift"), 0u);
}

// The accidental of every note element of a text, in order ("" for none); rests left out.
std::vector<std::string> printed_accidentals(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& n : notes_of(text)) {
    if (n.find("<rest/>") != std::string::npos) continue;
    const std::size_t at = n.find("<accidental>");
    // The 12 is the length of the opening tag, so the text kept is just what stands between the
    // tags.
    out.push_back(at == std::string::npos ? "" : n.substr(at + 12, n.find("</accidental>") - at - 12));
  }
  return out;
}

TEST(MusicXmlExport, AccidentalsOfTheEngravingArePrinted) {
  struct Case {
    const char* what;
    // Kept without its closing brace, so the rules can be appended to make two requests from one
    // text.
    std::string request;  // without "rules"
    std::vector<std::string> printed;  // under rules "1.1"
  };
  // The lists name the heads in written order, with a tied note counted once for each piece. For
  // the C sharp from beat 2 to 6 followed by another at 6, that gives three heads: one in bar 1,
  // its continuation in bar 2, and the new attack.
  const Case cases[] = {
      {"the key's sharp in unison voices prints nothing",
       R"({"voices": [[[66, 0, 4]], [[66, 0, 2], [67, 2, 2]]], "key": [7, "major"], "oneStaff": "treble")",
       {"", "", ""}},
      {"a natural against the key prints in both voices at one moment",
       R"({"voices": [[[65, 0, 4]], [[65, 0, 2], [67, 2, 2]]], "key": [7, "major"], "oneStaff": "treble")",
       {"natural", "natural", ""}},
      {"the next bar's C after a C sharp carries a natural",
       R"({"voices": [[[73, 0, 4], [72, 4, 4]]])", {"sharp", "natural"}},
      {"a C sharp tied into the bar is restated, and an untied one prints again",
       R"({"voices": [[[73, 2, 4], [73, 6, 1]]])", {"sharp", "sharp", "sharp"}},
      {"after a C sharp tied into the bar, an untied C prints a natural",
       R"({"voices": [[[73, 2, 4], [72, 6, 1]]])", {"sharp", "sharp", "natural"}},
      {"F after an F sharp in another octave of the bar prints a natural, each time",
       R"({"voices": [[[66, 0, 1], [77, 1, 1], [77, 2, 2]]])", {"sharp", "natural", "natural"}},
      {"double flat", R"({"voices": [[[69, 0, 1]]], "key": [1, "minor", "Db"])", {"flat-flat"}},
      {"double sharp", R"({"voices": [[[62, 0, 1]]], "key": [3, "major", "D#"])", {"double-sharp"}},
      {"a flat in C", R"({"voices": [[[70, 0, 1]]])", {"flat"}},
      {"a part of its own prints the same",
       R"({"voices": [[[73, 0, 4], [72, 4, 4]]], "parts": [{"voice": 0, "name": "Flute"}])", {"sharp", "natural"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Supplies the missing comma, the rules and the closing brace.
    const std::string xml = xml_of(c.request + R"(, "rules": "1.1"})");
    EXPECT_EQ(printed_accidentals(xml), c.printed) << xml;
    // The engraving of "2026-10" decides no accidentals, so none is printed.
    EXPECT_EQ(count(xml_of(c.request + R"(, "rules": "2026-10"})"), "<accidental>"), 0u);
  }

  // The line stands after the type and dots, before the time modification and the stem.
  const std::string dotted = xml_of(R"({"voices": [[[73, 0, 3], [74, 3, 1]]], "rules": "1.1"})");
  // The line breaks and indentation are part of the match, so no element can stand between these
  // without the check failing.
  EXPECT_NE(dotted.find("<type>half</type>\n        <dot/>\n        <accidental>sharp</accidental>\n        <stem>"),
            std::string::npos)
      << dotted;
  const std::string triplet = xml_of(R"({"voices": [[[72, 0, 0.3333333333], [73, 0.3333333333, 0.3333333333],
      [74, 0.6666666667, 0.3333333333], [76, 1, 3]]], "rules": "1.1"})");
  EXPECT_NE(triplet.find("<type>eighth</type>\n        <accidental>sharp</accidental>\n        <time-modification>"),
            std::string::npos)
      << triplet;
}

// The accidental of every head the engraving decides ("" for none), as the
// single-part writer prints the heads: bar by bar, upper staff first, part by
// part, head by head.
std::vector<std::string> decided_accidentals(const Value& decisions) {
  // Pairs the engraver's short forms with the words MusicXML uses for them.
  static const std::pair<std::string, std::string> kValues[] = {
      {"bb", "flat-flat"}, {"b", "flat"}, {"n", "natural"}, {"#", "sharp"}, {"##", "double-sharp"}};
  std::vector<std::string> out;
  for (const auto& bar : decisions.find("bars")->as_array())
    for (const auto& staff : bar.as_array())
      for (const auto& part : staff.find("parts")->as_array())
        for (const auto& event : part.find("events")->as_array()) {
          // Rests have no heads. Leaving them out here matches printed_accidentals, which also
          // skips them, so the two lists line up entry by entry.
          if (event.find("kind")->as_string() != "note") continue;
          for (const auto& head : event.find("heads")->as_array()) {
            const Value* text = head.find("accidental");
            // An accidental restated on a head after a tie is held under a key of its own, but it
            // is printed in the same way, so it counts here too.
            if (text == nullptr) text = head.find("restate");
            std::string printed;
            for (const auto& [decided, value] : kValues)
              if (text != nullptr && text->as_string() == decided) printed = value;
            // Reports a decided text that the table does not cover; otherwise it would pass as a
            // head without an accidental.
            EXPECT_TRUE(text == nullptr || !printed.empty()) << tsr::json::to_string(head);
            out.push_back(printed);
          }
        }
  return out;
}

TEST(MusicXmlExport, EveryDecidedAccidentalIsPrintedOnItsHead) {
  // Chromatic voices on both staves, ties over barlines, keys and meters.
  std::mt19937 rng(6603);
  const char* meters[] = {"4/4", "3/4", "6/8", "5/8"};
  std::size_t decided = 0;
  for (int round = 0; round < 24; ++round) {
    std::string voices;
    // One to three voices, so that some rounds have a single line and others have voices competing
    // for a staff.
    const int count_of_voices = 1 + static_cast<int>(rng() % 3);
    for (int v = 0; v < count_of_voices; ++v) {
      double at = 0;
      voices += v > 0 ? ", [" : "[";
      for (int i = 0; i < 12; ++i) {
        // The first and third voices draw from 60 to 83 and the second from 48 to 71. The ranges
        // overlap by an octave, so voices can meet on the same pitches.
        const int pitch = 48 + 12 * (v % 2 == 0 ? 1 : 0) + static_cast<int>(rng() % 24);
        // The lengths follow each other without gaps and take no notice of the bar line, which is
        // what produces the ties.
        const double length = std::array{0.5, 1.0, 1.5, 3.0}[rng() % 4];
        voices += (i > 0 ? ", [" : "[") + std::to_string(pitch) + ", " + std::to_string(at) + ", " +
                  std::to_string(length) + "]";
        at += length;
      }
      voices += "]";
    }
    const std::string request = R"({"voices": [)" + voices + R"(], "key": [)" + std::to_string(rng() % 12) +
                                (rng() % 2 == 0 ? R"(, "major"])" : R"(, "minor"])") + R"(, "meter": ")" +
                                meters[rng() % 4] + R"(", "rules": "1.1"})";
    SCOPED_TRACE(request);
    // Dropping the first character removes the opening brace, so the operation can be put in front
    // of the same fields. Both operations thus see an identical request.
    const auto engraved = tsr::json::parse(notation_core::dispatch(R"({"op": "engrave", )" + request.substr(1)));
    ASSERT_TRUE(engraved.ok());
    const std::vector<std::string> want = decided_accidentals(engraved.value());
    for (const std::string& a : want) decided += a.empty() ? 0u : 1u;
    // The whole lists are compared, so a missing, extra or misplaced accidental fails as well as a
    // wrong one.
    EXPECT_EQ(printed_accidentals(xml_of(request)), want);
  }
  EXPECT_GT(decided, 100u);  // the rounds exercise the accidental rules
}

TEST(MusicXmlExport, OpenSlursAndWedgesCloseOnTheVoicesLastNote) {
  const std::string slur_stop = "<slur type=\"stop\" number=\"1\"/>";
  const std::string wedge_stop =
      "      <direction placement=\"below\"><direction-type><wedge type=\"stop\" number=\"1\"/></direction-type>"
      "</direction>";
  for (const char* rules : {"1.1", "2026-10"}) {
    SCOPED_TRACE(rules);
    // The upper voice opens a slur and a crescendo and ends in bar 1; the
    // lower voice opens a diminuendo and starts a slur on its very last note.
    const std::string xml = xml_of(std::string(R"({"voices": [[[72, 0, 1, {"slur": "start", "hairpin": "cresc"}],
        [74, 1, 1], [76, 2, 2]], [[48, 0, 4, {"hairpin": "dim"}], [50, 4, 4, {"slur": "start"}]]],
        "rules": ")") + rules + "\"}");
    const std::string bar1 = measure(xml, "1");
    const std::string upper = bar1.substr(0, bar1.find("<backup>"));
    const auto upper_notes = notes_of(upper);
    ASSERT_EQ(upper_notes.size(), 3u) << bar1;
    EXPECT_NE(upper_notes[2].find("<notations>" + slur_stop + "</notations>"), std::string::npos) << upper;
    EXPECT_NE(upper.find("      </note>\n" + wedge_stop), std::string::npos) << upper;
    EXPECT_EQ(count(upper, slur_stop), 1u);
    const std::string bar2 = measure(xml, "2");
    // The upper staff has only a rest in bar 2. The stops could not stand there, as a slur has to
    // end on a note.
    EXPECT_EQ(count(notes_of(bar2.substr(0, bar2.find("<backup>")))[0], "<rest/>"), 1u) << bar2;
    const std::string lower = bar2.substr(bar2.find("<backup>"));
    // A slur opened on the voice's last note starts and stops on that same note, start first. The
    // diminuendo from bar 1 closes after it.
    EXPECT_NE(lower.find("<slur type=\"start\" number=\"1\"/>" + slur_stop + "</notations>\n      </note>\n" +
                         wedge_stop),
              std::string::npos)
        << lower;
    // Every start has its stop.
    EXPECT_EQ(count(xml, "<slur type=\"start\""), count(xml, slur_stop));
    EXPECT_EQ(count(xml, "<wedge type=\"crescendo\"") + count(xml, "<wedge type=\"diminuendo\""),
              count(xml, "<wedge type=\"stop\""));

    // A crescendo over one note: its start before the note, its stop after it.
    const std::string single = xml_of(std::string(R"({"voices": [[[60, 0, 4, {"hairpin": "cresc"}]]], "rules": ")") +
                                      rules + "\"}");
    EXPECT_NE(single.find("<wedge type=\"crescendo\" number=\"1\"/></direction-type></direction>\n      <note>"),
              std::string::npos)
        << single;
    EXPECT_NE(single.find("      </note>\n" + wedge_stop), std::string::npos) << single;
  }
  // Slurs and wedges that end are left as they are (the stops come from the marks).
  const std::string closed = xml_of(R"({"voices": [[[72, 0, 1, {"slur": "start", "hairpin": "dim"}],
      [74, 1, 1, {"slur": "stop", "hairpin": "stop"}], [76, 2, 2]]], "rules": "1.1"})");
  EXPECT_EQ(count(closed, "<slur type=\"stop\""), 1u);
  EXPECT_EQ(count(closed, "<wedge type=\"stop\""), 1u);
  EXPECT_EQ(notes_of(closed).back().find("<notations>"), std::string::npos) << closed;
}

TEST(MusicXmlExport, NotesBelowTheRangeAreWrittenAnOctaveUp) {
  for (const char* rules : {"1.1", "2026-10"}) {
    // Pitch 5 is an F in octave -1, one below the lowest that can be written, and comes out as F0.
    // The null pitch cannot be placed anywhere, so that note is left out and only reported.
    const Value reply = export_score(std::string(R"({"voices": [[[5, 0, 1], [null, 2, 1]]], "rules": ")") + rules +
                                     "\"}");
    const std::string xml = reply.find("xml")->as_string();
    EXPECT_NE(xml.find("<pitch><step>F</step><octave>0</octave></pitch>"), std::string::npos) << xml;
    // The exact text fixes the order of the warnings too: the one for beat 2 stands before the one
    // for beat 0, so the list is not sorted by beat.
    EXPECT_EQ(tsr::json::to_string(*reply.find("warnings")),
              R"([{"bar":0,"reason":"note has a value that is not a number; not written","startBeat":2},)"
              R"({"bar":0,"reason":"note below MusicXML's range; written an octave up","startBeat":0}])")
        << rules;
  }
}

TEST(MusicXmlExport, HeldNotesKeepTheirLengthAgainstAMovingVoice) {
  struct Case {
    const char* what;
    std::string request;  // without "rules"
  };
  const Case cases[] = {
      {"a note held over the bar line under repeated and moving notes",
       R"({"voices": [[[77, 0, 1], [76, 1, 1], [77, 2, 1], [72, 3, 1], [73, 4, 1]],
           [[70, 0, 1], [72, 1, 1], [68, 2, 2], [65, 4, 1]]], "meter": "3/4")"},
      {"the melody held over the bar line above a voice that strikes its note again",
       R"({"voices": [[[72, 0, 1], [74, 1, 1], [76, 2, 2], [77, 4, 2]], [[67, 0, 1], [65, 1, 1], [64, 2, 1],
           [64, 3, 1], [62, 4, 2]]], "meter": "3/4")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Value reply = export_score(c.request + R"(, "rules": "1.1"})");
    EXPECT_EQ(tsr::json::to_string(*reply.find("warnings")), "[]");
    const std::string xml = reply.find("xml")->as_string();
    // Every note comes back with its own length.
    const auto request = tsr::json::parse(c.request + "}");
    ASSERT_TRUE(request.ok());
    std::vector<std::tuple<std::int64_t, double, double>> want;
    for (const auto& voice : request.value().find("voices")->as_array())
      for (const auto& n : voice.as_array())
        want.emplace_back(static_cast<std::int64_t>(n.as_array()[0].as_double()), n.as_array()[1].as_double(),
                          n.as_array()[2].as_double());
    // Both lists are sorted, since a note may come back in another voice or staff than the one it
    // was given in.
    std::sort(want.begin(), want.end());
    std::vector<std::tuple<std::int64_t, double, double>> got;
    const Value score = read_back(xml);
    for (const auto& part : score.find("parts")->as_array())
      for (const auto& v : part.find("voices")->as_array())
        for (const auto& n : v.find("notes")->as_array())
          got.emplace_back(static_cast<std::int64_t>(n.find("pitch")->as_double()), n.find("start")->as_double(),
                           n.find("duration")->as_double());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << xml;
  }
  // The held A flat of the first case: a quarter tied over the bar line.
  const std::string xml = xml_of(cases[0].request + R"(, "rules": "1.1"})");
  // Pitch 68 starts at beat 2 and lasts two beats in 3/4, so it crosses the bar line at 3 and
  // needs exactly two pieces of one beat.
  std::vector<std::string> pieces;
  for (const auto& n : notes_of(xml))
    if (n.find("<step>A</step><alter>-1</alter><octave>4</octave>") != std::string::npos) pieces.push_back(n);
  ASSERT_EQ(pieces.size(), 2u) << xml;
  EXPECT_NE(pieces[0].find("<tie type=\"start\"/>"), std::string::npos) << pieces[0];
  EXPECT_NE(pieces[1].find("<tie type=\"stop\"/>"), std::string::npos) << pieces[1];

  // Four rhythms on one staff: the staff shows three, and the bar is named.
  const std::string four = R"({"voices": [[[84, 0, 4]], [[79, 0, 2], [77, 2, 2]], [[72, 0, 1], [71, 1, 1],
      [72, 2, 1], [74, 3, 1]], [[64, 0, 0.5], [65, 0.5, 0.5], [67, 1, 0.5], [65, 1.5, 0.5], [64, 2, 2]]],
      "oneStaff": "treble", "rules": "1.1"})";
  const std::string warned = R"([{"bar":0,"reason":"more rhythms than one staff can show; a voice shares )"
                             R"(another's line","startBeat":0}])";
  EXPECT_EQ(tsr::json::to_string(*export_score(four).find("warnings")), warned);
  // Engraving alone has to report the same warning, so the export passes it on without changing
  // it.
  const auto engraved = tsr::json::parse(notation_core::dispatch(R"({"op": "engrave", )" + four.substr(1)));
  ASSERT_TRUE(engraved.ok());
  EXPECT_EQ(tsr::json::to_string(*engraved.value().find("warnings")), warned);
}

TEST(MusicXmlExport, MarksOfATiedNoteStandOnItsFirstAndLastPieces) {
  const std::string slur_start = "<slur type=\"start\" number=\"1\"/>";
  const std::string slur_stop = "<slur type=\"stop\" number=\"1\"/>";
  for (const char* rules : {"1.1", "2026-10"}) {
    SCOPED_TRACE(rules);
    // A slur from beat 1 ends on a two-beat note from beat 3 with an f and an
    // accent; a slur starts on a note held over the next bar line.
    const std::string xml = xml_of(std::string(R"({"voices": [[[72, 0, 1, {"slur": "start"}], [74, 1, 2],
        [76, 3, 2, {"slur": "stop", "dynamic": "f", "articulation": "accent"}],
        [77, 5, 6, {"slur": "start", "dynamic": "p", "articulation": "tenuto"}], [79, 11, 1, {"slur": "stop"}]]],
        "rules": ")") + rules + "\"}");
    std::vector<std::string> e5;
    std::vector<std::string> f5;
    for (const auto& n : notes_of(xml)) {
      if (n.find("<step>E</step><octave>5</octave>") != std::string::npos) e5.push_back(n);
      if (n.find("<step>F</step><octave>5</octave>") != std::string::npos) f5.push_back(n);
    }
    // The E has one beat on either side of the bar line, which makes two pieces and no more.
    ASSERT_EQ(e5.size(), 2u) << xml;
    EXPECT_EQ(count(e5[0], "<accent/>"), 1u) << e5[0];
    EXPECT_EQ(count(e5[0], slur_stop), 0u) << e5[0];
    EXPECT_EQ(count(e5[1], "<accent/>"), 0u) << e5[1];
    EXPECT_EQ(count(e5[1], slur_stop), 1u) << e5[1];
    // Only a lower bound: the three beats of each bar that the F fills may be written with more
    // than one note value.
    ASSERT_GE(f5.size(), 2u) << xml;
    EXPECT_EQ(count(f5[0], slur_start), 1u) << f5[0];
    EXPECT_EQ(count(f5[0], "<tenuto/>"), 1u) << f5[0];
    for (std::size_t i = 1; i < f5.size(); ++i) {
      EXPECT_EQ(count(f5[i], "<slur"), 0u) << f5[i];
      EXPECT_EQ(count(f5[i], "<tenuto/>"), 0u) << f5[i];
    }
    EXPECT_EQ(count(xml, "<dynamics><f/></dynamics>"), 1u);
    EXPECT_EQ(count(xml, "<dynamics><p/></dynamics>"), 1u);
    // Two slurs in the music, so two starts and two stops: neither is repeated on a tied piece.
    EXPECT_EQ(count(xml, slur_start), 2u);
    EXPECT_EQ(count(xml, slur_stop), 2u);
    // The f stands before the note's first piece.
    EXPECT_LT(xml.find("<dynamics><f/></dynamics>"), xml.find("<step>E</step><octave>5</octave>"));
  }
}

TEST(MusicXmlExport, AnOctaveLineEndsAfterTheNoteTiedOverFromUnderIt) {
  const std::string stop = "<octave-shift type=\"stop\" size=\"8\" number=\"1\"/>";
  // Bar 1 under an octave line; its last note is held into bar 2, whose low C ends the line.
  const std::string xml = xml_of(R"({"voices": [[[91, 0, 2], [105, 2, 4], [60, 6, 2]]], "rules": "1.1"})");
  const std::string bar2 = measure(xml, "2");
  ASSERT_EQ(count(bar2, stop), 1u) << xml;
  const std::size_t tied_over = bar2.find("<tie type=\"stop\"/>");
  ASSERT_NE(tied_over, std::string::npos) << bar2;
  // The order in bar 2 has to be the tied-over A7, then the stop, then the C. A stop at the start
  // of the bar would cut the line off in the middle of the held note.
  EXPECT_LT(tied_over, bar2.find(stop)) << bar2;
  EXPECT_LT(bar2.find(stop), bar2.find("<step>C</step><octave>4</octave>")) << bar2;
  // Without a tied-over note the line still ends where the bar begins.
  const std::string plain = measure(xml_of(R"({"voices": [[[91, 0, 2], [105, 2, 2], [60, 4, 4]]],
      "rules": "1.1"})"), "2");
  EXPECT_LT(plain.find(stop), plain.find("<note>")) << plain;
  // The tied-over note is read back whole, at its pitch.
  const Value score = read_back(xml);
  std::vector<std::tuple<std::int64_t, double, double>> got;
  // Reads one voice in the order it comes back, without sorting, so the order of the notes is
  // checked as well.
  for (const auto& n : score.find("parts")->as_array()[0].find("voices")->as_array()[0].find("notes")->as_array())
    got.emplace_back(static_cast<std::int64_t>(n.find("pitch")->as_double()), n.find("start")->as_double(),
                     n.find("duration")->as_double());
  EXPECT_EQ(got, (std::vector<std::tuple<std::int64_t, double, double>>{{91, 0, 2}, {105, 2, 4}, {60, 6, 2}}));
}

// Notes of a read-back score as (pitch, start, duration), sorted.
std::vector<std::tuple<std::int64_t, double, double>> read_notes(const Value& score) {
  std::vector<std::tuple<std::int64_t, double, double>> out;
  for (const auto& part : score.find("parts")->as_array())
    for (const auto& v : part.find("voices")->as_array())
      for (const auto& n : v.find("notes")->as_array())
        out.emplace_back(static_cast<std::int64_t>(n.find("pitch")->as_double()), n.find("start")->as_double(), n.find("duration")->as_double());
  // Sorting by pitch, then start, then length makes the result independent of how the notes were
  // spread over parts and voices.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MusicXmlExport, RoundTripThroughTheReader) {
  // Notes on the grid (a chord, a tie over the barline, both staves, an
  // accidental), a key, a meter and chord symbols at attack starts.
  const std::string notes =
      R"([[[74, 0, 1], [78, 1, 0.5], [76, 1.5, 0.5], [77, 2, 2], [81, 4, 1], [79, 5, 1]],
          [[66, 0, 1], [69, 0, 1], [62, 3, 3]], [[38, 0, 3], [45, 3, 3]]])";
  const std::string chords = R"([{"beat": 0, "text": "D"}, {"beat": 3, "text": "Bm7/F#"},
      {"beat": 4, "text": "Gmaj7"}, {"beat": 5, "text": "Eb"}])";
  for (const char* rules : {"1.1", "2026-10"}) {
    const std::string xml = xml_of(R"({"voices": )" + notes + R"(, "meter": "3/4", "key": [2, "major"], "chords": )" +
                                   chords + R"(, "rules": ")" + rules + "\"}");
    const Value score = read_back(xml);
    // Listed as read_notes sorts them, by pitch first, and not in the order of the request.
    const std::vector<std::tuple<std::int64_t, double, double>> expected = {
        {38, 0, 3}, {45, 3, 3}, {62, 3, 3}, {66, 0, 1}, {69, 0, 1}, {74, 0, 1},
        {76, 1.5, 0.5}, {77, 2, 2}, {78, 1, 0.5}, {79, 5, 1}, {81, 4, 1}};
    EXPECT_EQ(read_notes(score), expected) << rules;
    EXPECT_EQ(tsr::json::to_string(*score.find("key")), R"({"fifths":2,"mode":"major","tonicPc":2})");
    EXPECT_EQ(tsr::json::to_string(*score.find("meter")), "[3,4]");
    if (std::string(rules) == "1.1") {
      EXPECT_EQ(tsr::json::to_string(*score.find("chords")),
                R"([{"beat":0,"text":"D"},{"beat":3,"text":"Bm7/F#"},{"beat":4,"text":"Gmaj7"},)"
                R"({"beat":5,"text":"Eb"}])");
    } else {
      EXPECT_EQ(tsr::json::to_string(*score.find("chords")), "[]");  // chords are a rules "1.1" feature
    }
  }
}

TEST(MusicXmlExport, WhereTheRoundTripLosesInformation) {
  // The tempo is written rounded; a chord inside a note is written before it
  // with its `<offset>` and read back at its beat; the key keeps its mode.
  const std::string xml = xml_of(R"({"voices": [[[69, 0, 4]]], "chords": [{"beat": 1.5, "text": "Am"}],
      "key": [9, "minor"], "tempo": 99.5, "rules": "1.1"})");
  EXPECT_NE(xml.find("<offset>144</offset>"), std::string::npos);
  const Value score = read_back(xml);
  EXPECT_EQ(tsr::json::to_string(*score.find("chords")), R"([{"beat":1.5,"text":"Am"}])");
  EXPECT_EQ(tsr::json::to_string(*score.find("key")), R"({"fifths":0,"mode":"minor","tonicPc":9})");
  // 99.5 went in and 100 comes back: only the rounded tempo is in the document.
  EXPECT_EQ(score.find("tempo")->as_double(), 100.0);
}

TEST(MusicXmlExportParts, ChooseClef) {
  const auto white = [](std::initializer_list<double> p) { return std::vector<double>(p); };
  struct Case {
    std::vector<double> pitches;
    std::uint8_t clef;
  };
  // No pitches give the treble clef. 59.4 and 59.5 show that pitches are rounded before the
  // choice: they become 59 and 60, which fall on different sides of the change from bass to octave
  // treble.
  const Case cases[] = {
      {{}, mx::kTrebleClef},
      {white({40, 41, 43, 45, 47, 48, 50, 52}), mx::kBassClef},          // E2 ... E3
      {white({55, 57, 59, 60, 62, 64, 65, 67}), mx::kOctaveTrebleClef},  // G3 ... G4
      {white({67, 72, 76, 79}), mx::kTrebleClef},
      {white({-13.5, -1, 0}), mx::kBassClef},  // far below, negative pitches included
      {white({59.4}), mx::kBassClef},  // B3
      {white({59.5}), mx::kOctaveTrebleClef},  // rounded to C4
  };
  for (const auto& c : cases) EXPECT_EQ(mx::choose_clef(c.pitches), c.clef) << ::testing::PrintToString(c.pitches);
}

TEST(MusicXmlExportParts, PartsSkipsChannelsAndSettings) {
  // The second entry names a voice that does not exist and is skipped, but part ids count the
  // entries: the written parts are P1 and P3, while the channels run on as 1 and 2. Names are
  // trimmed, and a blank abbreviation falls back to the name. Program 200 is held to 128, and an
  // absent one is written as 1. "Violin" as spelled here gives the piano, while "cello" is
  // recognised.
  const Value reply = export_score(R"({"voices": [[[72, 0, 4]], [[67, 0, 2], [65, 2, 2]]], "melody": 0,
      "tempo": 90, "chords": [{"beat": 0, "text": "F"}], "rules": "1.1",
      "parts": [{"voice": 1, "name": " Alto ", "abbreviation": "   ", "instrument": "Violin", "program": 200},
                {"voice": 9, "name": "X"},
                {"voice": 0, "name": "Bass & Drums", "abbreviation": "B&D", "instrument": "cello"}]})");
  const std::string xml = reply.find("xml")->as_string();
  EXPECT_NE(xml.find(
                "    <score-part id=\"P1\"><part-name>Alto</part-name><part-abbreviation>Alto</part-abbreviation>"
                "<score-instrument id=\"P1-I1\"><instrument-name>Piano</instrument-name><instrument-sound>"
                "keyboard.piano</instrument-sound></score-instrument><midi-instrument id=\"P1-I1\"><midi-channel>1"
                "</midi-channel><midi-program>128</midi-program></midi-instrument></score-part>\n"
                "    <score-part id=\"P3\"><part-name>Bass &amp; Drums</part-name><part-abbreviation>B&amp;D"
                "</part-abbreviation><score-instrument id=\"P3-I1\"><instrument-name>Violoncello</instrument-name>"
                "<instrument-sound>strings.cello</instrument-sound></score-instrument><midi-instrument id=\"P3-I1\">"
                "<midi-channel>2</midi-channel><midi-program>1</midi-program></midi-instrument></score-part>\n"
                "  </part-list>\n  <part id=\"P1\">\n    <measure number=\"1\">"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("P2"), std::string::npos);
  const std::size_t p3 = xml.find("<part id=\"P3\">");
  ASSERT_NE(p3, std::string::npos);
  EXPECT_EQ(count(xml, "<metronome>"), 1u);
  // The tempo stands once, in the first part written, while the chords follow the melody, which is
  // voice 0 and so P3.
  EXPECT_LT(xml.find("<metronome>"), p3);  // the first written part
  EXPECT_EQ(count(xml, "<harmony>"), 1u);
  EXPECT_GT(xml.find("<harmony>"), p3);  // the melody part
  // Each part has a single staff, so neither a second staff nor a count of staves may appear.
  EXPECT_EQ(count(xml, "<staff>2</staff>"), 0u);
  EXPECT_EQ(count(xml, "<staves>"), 0u);
  EXPECT_TRUE(xml.ends_with("    </measure>\n  </part>\n</score-partwise>\n"));
  EXPECT_EQ(reply.find("noteCount")->as_uint(), 3u);

  // Without a melody part the chords go to the first written part.
  const std::string no_melody = xml_of(R"({"voices": [[[72, 0, 4]], [[67, 0, 4]]], "melody": 5,
      "chords": [{"beat": 0, "text": "F"}], "rules": "1.1", "parts": [{"voice": 1, "name": "A"}, {"voice": 0,
      "name": "B"}]})");
  EXPECT_EQ(count(no_melody, "<harmony>"), 1u);
  EXPECT_LT(no_melody.find("<harmony>"), no_melody.find("<part id=\"P2\">"));
}

TEST(MusicXmlExportParts, ChannelsSkipTenAndStopAtSixteen) {
  std::string parts;
  // All seventeen entries use the same voice: channels are given to parts, not to voices.
  for (int i = 0; i < 17; ++i) parts += std::string(i > 0 ? ", " : "") + R"({"voice": 1, "name": "V"})";
  // An empty voice engraves nothing: its entry is skipped and uses no channel.
  const std::string xml = xml_of(R"({"voices": [[], [[72, 0, 4]]], "rules": "1.1", "parts": [{"voice": 0,
      "name": "E"}, )" + parts + "]}");
  std::vector<std::string> channels;
  // The 14 is the length of the opening tag. The next search starts one character further on, so
  // each element is visited once.
  for (std::size_t at = xml.find("<midi-channel>"); at != std::string::npos; at = xml.find("<midi-channel>", at + 1))
    channels.push_back(xml.substr(at + 14, xml.find('<', at + 14) - at - 14));
  // Channels 1 to 9 and 11 to 16 serve fifteen parts. The other two of the seventeen stay on 16,
  // which therefore appears three times.
  EXPECT_EQ(channels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "11", "12", "13", "14",
                                                "15", "16", "16", "16"}));
  // The skipped entry uses up its id although it uses no channel, so the first written part is P2.
  EXPECT_EQ(xml.find("<score-part id=\"P1\">"), std::string::npos);
  EXPECT_NE(xml.find("<score-part id=\"P2\">"), std::string::npos);
}

TEST(MusicXmlExportParts, ClefsAndTransposition) {
  const std::string xml = xml_of(R"({"voices": [[[40, 0, 1], [41, 1, 1], [43, 2, 1], [45, 3, 1], [47, 4, 1],
      [48, 5, 1], [50, 6, 1], [52, 7, 1]], [[55, 0, 1], [57, 1, 1], [59, 2, 1], [60, 3, 1], [62, 4, 1], [64, 5, 1],
      [65, 6, 1], [67, 7, 1]]], "rules": "1.1", "parts": [{"voice": 0, "name": "Low"}, {"voice": 1, "name": "Tenor"}]})");
  // The text before this point also holds the header and the part list, so the checks on low look
  // for elements that stand only inside a part.
  const std::size_t p2 = xml.find("<part id=\"P2\">");
  ASSERT_NE(p2, std::string::npos);
  const std::string low = xml.substr(0, p2);
  const std::string tenor = xml.substr(p2);
  EXPECT_NE(low.find("        <clef><sign>F</sign><line>4</line></clef>\n"), std::string::npos);
  EXPECT_NE(low.find("<pitch><step>E</step><octave>2</octave></pitch>"), std::string::npos);
  EXPECT_NE(tenor.find("        <clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef>\n"),
            std::string::npos);
  // Sounding octaves under the octave clef.
  EXPECT_NE(tenor.find("<pitch><step>G</step><octave>3</octave></pitch>"), std::string::npos) << tenor;
  EXPECT_NE(tenor.find("<pitch><step>G</step><octave>4</octave></pitch>"), std::string::npos) << tenor;
  // The octave clef must not move the written pitches: the top note is 67, a G4, and an octave 5
  // here would mean that the shift was applied to the notes as well.
  EXPECT_EQ(tenor.find("<octave>5</octave>"), std::string::npos) << tenor;
  const Value score = read_back(xml);
  const auto got = read_notes(score);
  ASSERT_EQ(got.size(), 16u);
  // The notes are sorted by pitch, so the ends of the list are the lowest and highest notes. They
  // equal the given 40 and 67, so the reader does not shift them for the clef either.
  EXPECT_EQ(std::get<0>(got.front()), 40);
  EXPECT_EQ(std::get<0>(got.back()), 67);
}

TEST(MusicXmlExportParts, FallsBackToTheSinglePartDocument) {
  const std::string base = R"({"voices": [[[72, 0, 4]], [[48, 0, 4]]], "title": "S", "rules": "1.1")";
  const std::string single = xml_of(base + "}");
  EXPECT_NE(single.find("<staves>2</staves>"), std::string::npos);
  // The whole text must equal the document written without parts, both for an empty list and for a
  // list in which no entry names an existing voice.
  EXPECT_EQ(xml_of(base + R"(, "parts": []})"), single);
  EXPECT_EQ(xml_of(base + R"(, "parts": [{"voice": 2, "name": "X"}]})"), single);
  // Every written part's pipeline empty: the single-part writer's own fallback.
  const Value empty = export_score(R"({"voices": [[]], "rules": "1.1", "parts": [{"voice": 0, "name": "E"}]})");
  EXPECT_NE(empty.find("xml")->as_string().find("<part-name>Piano</part-name>"), std::string::npos);
  EXPECT_EQ(empty.find("noteCount")->as_uint(), 0u);
}

TEST(MusicXmlExportParts, DispatcherRefusals) {
  using notation_core::dispatch;
  EXPECT_EQ(dispatch(R"({"op": "musicxml", "voices": []})"),
            R"({"error":"bad musicxml request: missing field `rules`"})");
  // Stops right after the name of the rules field, so the same request can be finished with either
  // rules value. Its part has no name, which is what makes it invalid.
  const std::string bad_parts = R"({"op": "musicxml", "voices": [[[60, 0, 1]]], "parts": [{"voice": 0}], "rules": )";
  const std::string refused = dispatch(bad_parts + "\"1.1\"}");
  // rfind with position 0 matches only at the very start, so this checks the prefix of the reply
  // and leaves the detail after it free.
  EXPECT_EQ(refused.rfind(R"({"error":"bad musicxml parts: )", 0), 0u) << refused;
  EXPECT_NE(refused.find("name"), std::string::npos) << refused;
  // Each entry breaks one field: a negative voice, a name that is not text, a program above 255,
  // and an instrument that is not text. A program of 200 is accepted in an earlier test and only
  // limited when it is written.
  for (const char* part : {R"({"voice": -1, "name": "A"})", R"({"voice": 0, "name": 5})",
                           R"({"voice": 0, "name": "A", "program": 256})", R"({"voice": 0, "name": "A", "instrument": 1})"}) {
    const std::string r = dispatch(R"({"op": "musicxml", "voices": [[[60, 0, 1]]], "rules": "1.1", "parts": [)" +
                                   std::string(part) + "]}");
    EXPECT_EQ(r.rfind(R"({"error":"bad musicxml parts: )", 0), 0u) << part << " -> " << r;
  }
  // A null is refused, whereas leaving the field out is allowed.
  EXPECT_EQ(dispatch(R"({"op": "musicxml", "voices": [[[60, 0, 1]]], "rules": "1.1", "parts": null})").rfind(
                R"({"error":"bad musicxml parts: )", 0),
            0u);
  // Under rules "2026-10" the parts are not looked at.
  const Value ignored = export_score(bad_parts.substr(bad_parts.find(',') + 1).insert(0, "{") + "\"2026-10\"}");
  EXPECT_NE(ignored.find("xml")->as_string().find("<part-name>Piano</part-name>"), std::string::npos);
}

}  // namespace
