// Real MusicXML files written by other programs, one feature per file: each
// reads without error, with the notes, key, meter, pickup, chord symbols and
// notices that the file holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "musicxml_test_support.hpp"
#include "tessiro/json/value.hpp"

namespace {

using musicxml_test::load;
using musicxml_test::read_text;
using notation_core::musicxml_read::Reply;
using notation_core::musicxml_read::VoiceOut;

using Note = std::tuple<int, double, double>;  // pitch, start, duration

// Stops at the end of the voice, so it can return fewer than n notes. The tests use this: they ask
// for one note more than they expect, and a voice that holds an extra note then fails the
// comparison. For example, head(voice, 2) against a single note shows that nothing follows it.
std::vector<Note> head(const VoiceOut& voice, std::size_t n) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < voice.notes.size() && i < n; ++i)
    out.emplace_back(voice.notes[i].pitch, voice.notes[i].start, voice.notes[i].duration);
  return out;
}

// Normalized JSON text lets a whole key be compared with one string, which has to match character
// for character. A reply without a key gives an empty string, not a dereference of an empty
// optional.
std::string key_of(const Reply& r) {
  return r.key ? tsr::json::to_string(tsr::json::normalized(tsr::json::write_record(*r.key))) : "";
}
// The meter comes out as a JSON list, so 4/4 reads "[4,4]"; a missing meter gives an empty string.
std::string meter_of(const Reply& r) { return r.meter ? tsr::json::to_json_text(*r.meter) : ""; }

// A read error is recorded with ADD_FAILURE, which does not stop the test, and the caller goes on
// with an empty Reply. That is why callers check sizes with ASSERT or use at(), which throws on an
// empty list, before they look at parts. A sample that cannot be opened throws in load() instead.
Reply sample(const std::string& name) {
  const auto r = read_text(load(std::string(TSR_MUSICXML_SAMPLES) + "/" + name));
  if (!r.ok()) ADD_FAILURE() << name << ": " << r.error();
  return r.ok() ? r.value() : Reply{};
}

// The text key_of() gives for no sharps or flats in major; tonicPc counts semitones up from C, so
// C is 0 and G is 7.
const char* const kCMajor = R"({"fifths":0,"mode":"major","tonicPc":0})";

// Walks the directory rather than a list of names, so a sample added to it is checked here without
// a change to the test.
TEST(MusicXmlSamples, EveryFileReads) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TSR_MUSICXML_SAMPLES)) {
    // The extension is compared exactly, so files of other kinds can lie beside the samples.
    if (entry.path().extension() != ".xml") continue;
    ++files;
    const auto r = read_text(load(entry.path().string()));
    EXPECT_TRUE(r.ok()) << entry.path().filename() << ": " << (r.ok() ? "" : r.error());
  }
  // Without a lower bound an empty directory would pass, since the loop would have checked
  // nothing. More files than this are fine.
  EXPECT_GE(files, 21u);
}

TEST(MusicXmlSamples, PitchesAndRests) {
  const Reply pitches = sample("01a-Pitches-Pitches.xml");
  EXPECT_EQ(pitches.title, "Pitches and accidentals");
  EXPECT_EQ(key_of(pitches), kCMajor);
  EXPECT_EQ(meter_of(pitches), "[4,4]");
  ASSERT_EQ(pitches.parts.size(), 1u);
  EXPECT_EQ(pitches.parts[0].name, "MusicXML Part");
  ASSERT_EQ(pitches.parts[0].voices.size(), 1u);
  const auto& notes = pitches.parts[0].voices[0].notes;
  ASSERT_EQ(notes.size(), 102u);  // naturals, sharps and flats from G2 to C7, then six on C5
  // Pitches are MIDI numbers with C4 as 60, so G2 is 43; starts and durations count quarter notes
  // from the beginning of the score.
  EXPECT_EQ(head(pitches.parts[0].voices[0], 3), (std::vector<Note>{{43, 0, 1}, {45, 1, 1}, {47, 2, 1}}));
  EXPECT_EQ(notes[31].pitch, 96);  // C7
  // G#2 keeps its hint (C major writes A-flat), C#4 loses it; C##5 and Cbb5.
  EXPECT_EQ(notes[32].pitch, 44);
  EXPECT_EQ(notes[32].spelling, "sharp");
  EXPECT_EQ(notes[42].pitch, 61);
  EXPECT_FALSE(notes[42].spelling.has_value());
  // C5 is 72, so the double sharp sounds as 74 and the double flat as 70. The first keeps a hint
  // and the second has none.
  EXPECT_EQ(notes[96].pitch, 74);
  EXPECT_EQ(notes[96].spelling, "sharp");
  EXPECT_EQ(notes[97].pitch, 70);
  EXPECT_FALSE(notes[97].spelling.has_value());
  // With 102 notes of one beat each and no gaps, the last one starts at 101.
  EXPECT_EQ(notes[101].start, 101.0);

  const Reply no_voice = sample("01c-Pitches-NoVoiceElement.xml");
  ASSERT_EQ(no_voice.parts.size(), 1u);
  ASSERT_EQ(no_voice.parts[0].voices.size(), 1u);
  // Notes that name no voice still land in a voice, called "1", on staff 1.
  EXPECT_EQ(no_voice.parts[0].voices[0].voice, "1");
  EXPECT_EQ(no_voice.parts[0].voices[0].staff, 1u);
  EXPECT_EQ(head(no_voice.parts[0].voices[0], 2), (std::vector<Note>{{67, 0, 4}}));
  EXPECT_FALSE(no_voice.key.has_value());
  EXPECT_FALSE(no_voice.meter.has_value());
  // One syllable is worded in the singular; the lyrics sample further down has the plural.
  EXPECT_EQ(no_voice.notices, (std::vector<std::string>{"Lyrics were left out (1 syllable)."}));

  const Reply rests = sample("02a-Rests-Durations.xml");
  EXPECT_EQ(rests.title, "Rest unit test");
  ASSERT_EQ(rests.parts.size(), 1u);
  // Rests make no notes, and a voice without notes is not listed, but the part itself stays in the
  // reply.
  EXPECT_TRUE(rests.parts[0].voices.empty());
  EXPECT_EQ(rests.pickup, 0.0);
}

TEST(MusicXmlSamples, DurationsBackupAndTuplets) {
  const Reply durations = sample("03a-Rhythm-Durations.xml");
  EXPECT_EQ(meter_of(durations), "[16,4]");
  ASSERT_EQ(durations.parts.size(), 1u);
  const auto& voice = durations.parts[0].voices.at(0);
  EXPECT_EQ(voice.notes.size(), 32u);
  // A quarter note counts as 1, so a long is 16, a breve 8, a whole note 4 and a half note 2. Each
  // start is the sum of the durations before it: 16 + 8 + 4 = 28.
  EXPECT_EQ(head(voice, 4), (std::vector<Note>{{72, 0, 16}, {72, 16, 8}, {72, 24, 4}, {72, 28, 2}}));
  // 4/128 is 0.03125, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(voice.notes[10].duration, 0.03125);  // a 128th
  // Two bars of 16/4 fill 32 beats, so bar 3, with its new meter, starts at 32. A dotted long
  // lasts 16 * 1.5 = 24 beats and fills it.
  EXPECT_EQ(voice.notes[11].start, 32.0);        // the dotted long of the 24/4 bar
  EXPECT_EQ(voice.notes[11].duration, 24.0);
  EXPECT_EQ(durations.notices, (std::vector<std::string>{"Tessiro keeps one key and meter: the meter change at bar 3, "
                                                          "meter change at bar 5 were not kept, but every note is."}));

  // Voice 2 backs up one beat only; the three-beat bar then reads as a pickup.
  const Reply backup = sample("03b-Rhythm-Backup.xml");
  ASSERT_EQ(backup.parts.size(), 1u);
  ASSERT_EQ(backup.parts[0].voices.size(), 2u);
  EXPECT_EQ(backup.parts[0].voices[0].voice, "1");
  // A pickup ends on a bar line of the beat grid: three beats before beat 4 start at beat 1. Voice
  // 1 then covers beats 1 to 3, and voice 2, one beat back from its end, starts at 2.
  EXPECT_EQ(head(backup.parts[0].voices[0], 3), (std::vector<Note>{{60, 1, 1}, {60, 2, 1}}));
  EXPECT_EQ(backup.parts[0].voices[1].voice, "2");
  EXPECT_EQ(head(backup.parts[0].voices[1], 3), (std::vector<Note>{{57, 2, 1}, {57, 3, 1}}));
  EXPECT_EQ(backup.pickup, 3.0);

  const Reply tuplets = sample("23a-Tuplets.xml");
  const auto& t = tuplets.parts.at(0).voices.at(0);
  ASSERT_GE(t.notes.size(), 3u);
  EXPECT_EQ(t.notes[0].pitch, 60);
  // Three notes in the time of two quarters last 2/3 each, so they start at 0, 2/3 and 4/3, and
  // the next group at 2. Thirds have no exact double, hence the tolerance.
  EXPECT_NEAR(t.notes[0].duration, 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(t.notes[2].start, 4.0 / 3.0, 1e-12);
  EXPECT_NEAR(t.notes[3].start, 2.0, 1e-12);
  EXPECT_EQ(tuplets.pickup, 0.0);
}

TEST(MusicXmlSamples, TimeAndKeySignatures) {
  const Reply times = sample("11a-TimeSignatures.xml");
  EXPECT_EQ(meter_of(times), "[2,2]");
  // In quarter notes a bar of n/d lasts 4n/d, so 3/8 gives 1.5 and 2/2 gives 4.
  std::vector<double> lengths;
  for (const auto& n : times.parts.at(0).voices.at(0).notes) lengths.push_back(n.duration);
  // One whole-bar note per bar: 2/2 4/4 2/2 3/2 2/4 3/4 4/4 5/4 3/8 6/8 12/8.
  EXPECT_EQ(lengths, (std::vector<double>{4, 4, 4, 6, 2, 3, 4, 5, 1.5, 3, 6}));
  ASSERT_EQ(times.notices.size(), 1u);
  // The changes stand in text order, not number order, which puts bars 10 and 11 before bar 2.
  // Sorting them by number would change this message.
  EXPECT_EQ(times.notices[0],
            "Tessiro keeps one key and meter: the meter change at bar 10, meter change at bar 11, meter change at "
            "bar 2, meter change at bar 4, meter change at bar 5, meter change at bar 6, meter change at bar 7, "
            "meter change at bar 8, meter change at bar 9 were not kept, but every note is.");

  // The first of the many keys is kept: eleven flats, major.
  const Reply keys = sample("13a-KeySignatures.xml");
  // Each fifth moves the tonic by 7 semitones: -11 * 7 = -77, which is 7 modulo 12.
  EXPECT_EQ(key_of(keys), R"({"fifths":-11,"mode":"major","tonicPc":7})");
  EXPECT_EQ(meter_of(keys), "[2,4]");
  EXPECT_EQ(keys.parts.at(0).voices.at(0).notes.size(), 46u);
  ASSERT_EQ(keys.notices.size(), 1u);
  const std::string first_changes = "Tessiro keeps one key and meter: the key change at bar 10, key change at bar 11,";
  // rfind with position 0 can match only at the very start, so this is a prefix check; the rest of
  // the long list is left open.
  EXPECT_EQ(keys.notices[0].rfind(first_changes, 0), 0u);
}

TEST(MusicXmlSamples, ChordsAndPickups) {
  const Reply basic = sample("21a-Chord-Basic.xml");
  // Both notes of the chord share one start, and the higher pitch is listed first. Two beats of
  // pickup put them at 4 - 2 = 2.
  EXPECT_EQ(head(basic.parts.at(0).voices.at(0), 3), (std::vector<Note>{{69, 2, 1}, {65, 2, 1}}));
  EXPECT_EQ(basic.pickup, 2.0);  // its single bar holds two beats of 4/4

  const Reply two = sample("21b-Chords-TwoNotes.xml");
  const auto& pairs = two.parts.at(0).voices.at(0).notes;
  ASSERT_EQ(pairs.size(), 16u);
  // The two notes of a chord are neighbours in the list, so stepping by two compares the partners
  // of all eight chords.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) EXPECT_EQ(pairs[i].start, pairs[i + 1].start);
  EXPECT_EQ(two.pickup, 0.0);

  const Reply after_pickup = sample("21e-Chords-PickupMeasures.xml");
  EXPECT_EQ(after_pickup.pickup, 1.0);
  // The opening rests take beats 0 to 3 and count as no part of the pickup, which is the single
  // note at 3. Bar 2 starts at 4, as it would after a short pickup bar.
  EXPECT_EQ(head(after_pickup.parts.at(0).voices.at(0), 6),
            (std::vector<Note>{{72, 3, 1}, {72, 4, 1}, {69, 4, 1}, {65, 4, 1}, {72, 5, 1}, {69, 5, 1}}));
  EXPECT_EQ(after_pickup.notices,
            (std::vector<std::string>{"The pickup bar is written as a full first bar, starting with rests."}));

  const Reply implicit = sample("46d-PickupMeasure-ImplicitMeasures.xml");
  // A pickup of 1.5 beats starts at 4 - 1.5 = 2.5; its notes of 1 and 0.5 beats end on beat 4,
  // where the next bar begins.
  EXPECT_EQ(implicit.pickup, 1.5);
  EXPECT_EQ(head(implicit.parts.at(0).voices.at(0), 4),
            (std::vector<Note>{{64, 2.5, 1}, {64, 3.5, 0.5}, {65, 4, 1}, {67, 5, 1}}));
}

TEST(MusicXmlSamples, GraceNotesTiesPartsAndStaves) {
  const Reply grace = sample("24a-GraceNotes.xml");
  EXPECT_EQ(grace.notices, (std::vector<std::string>{"15 grace notes were left out."}));
  // The grace notes take no time: the main notes stay on beats 0 and 1.
  EXPECT_EQ(head(grace.parts.at(0).voices.at(0), 2), (std::vector<Note>{{72, 0, 1}, {72, 1, 1}}));

  const Reply tie = sample("33b-Spanners-Tie.xml");
  // Tied notes are joined into one of 8 beats; asking for two notes shows that no second one is
  // left over.
  EXPECT_EQ(head(tie.parts.at(0).voices.at(0), 2), (std::vector<Note>{{65, 0, 8}}));

  const Reply parts = sample("41a-MultiParts-Partorder.xml");
  ASSERT_EQ(parts.parts.size(), 4u);
  // A different first pitch for each part shows that names and music stay paired, not just that
  // the names are in order.
  const int pitches[] = {60, 64, 67, 71};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts.parts[i].name, "Part " + std::to_string(i + 1));
    EXPECT_EQ(parts.parts[i].voices.at(0).notes.at(0).pitch, pitches[i]);
  }
  EXPECT_EQ(key_of(parts), R"({"fifths":1,"mode":"major","tonicPc":7})");

  const Reply piano = sample("43a-PianoStaff.xml");
  ASSERT_EQ(piano.parts.at(0).voices.size(), 2u);
  EXPECT_EQ(piano.parts[0].voices[0].staff, 1u);
  // Both staves start at beat 0: the second voice is placed beside the first, not after it.
  EXPECT_EQ(head(piano.parts[0].voices[0], 2), (std::vector<Note>{{65, 0, 4}}));
  EXPECT_EQ(piano.parts[0].voices[1].staff, 2u);
  EXPECT_EQ(piano.parts[0].voices[1].voice, "2");
  EXPECT_EQ(head(piano.parts[0].voices[1], 2), (std::vector<Note>{{47, 0, 4}}));
}

TEST(MusicXmlSamples, RepeatsTitlesAndLyrics) {
  const Reply repeat = sample("45a-SimpleRepeat.xml");
  EXPECT_EQ(repeat.notices, (std::vector<std::string>{
                                "Repeat signs and endings were left out: the music is read straight through, once."}));

  const Reply titles = sample("51a-WorkTitle-MovementTitle.xml");
  EXPECT_EQ(titles.title, "Bli");  // the work title comes first in the file

  const Reply lyrics = sample("61a-Lyrics.xml");
  EXPECT_EQ(lyrics.notices, (std::vector<std::string>{"Lyrics were left out (7 syllables)."}));
  // Leaving out the lyrics must not cost any notes, including those without a syllable.
  EXPECT_EQ(lyrics.parts.at(0).voices.at(0).notes.size(), 11u);
}

TEST(MusicXmlSamples, ChordSymbols) {
  const Reply names = sample("71a-Chordnames.xml");
  std::vector<std::pair<double, std::string>> chords;
  // Beat and text are compared together, so a right name in the wrong place fails too.
  for (const auto& c : names.chords) chords.emplace_back(c.beat, c.text);
  EXPECT_EQ(chords, (std::vector<std::pair<double, std::string>>{{0, "C"},
                                                                 {1, "Cmaj7"},
                                                                 {2, "B7"},
                                                                 {3, "Eb"},
                                                                 {4, "Gm"},
                                                                 {5, "D#maj7"},
                                                                 {6, "Adim7"},
                                                                 {7, "Aaug"}}));
  EXPECT_EQ(key_of(names), kCMajor);

  const Reply all = sample("71f-AllChordTypes.xml");
  EXPECT_EQ(all.title, "All MusicXML chord names/types with <root>");
  ASSERT_EQ(all.chords.size(), 38u);
  std::vector<std::string> texts;
  for (const auto& c : all.chords) texts.push_back(c.text);
  const std::vector<std::string> first = {"C",     "Cm",    "Caug", "Cdim", "C7",       "Cmaj7", "Cm7",
                                          "Cdim7", "Caug7", "Cm7b5", "Cm(maj7)", "C6",  "Cm6",   "C9",
                                          "Cmaj9", "Cm9",   "C11"};
  // Taking 17 entries relies on the ASSERT above, which has made sure of 38.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 17), first);
  EXPECT_EQ(texts[17], "C");  // major-11th has no suffix of its own
  EXPECT_EQ(texts[19], "C13");
  EXPECT_EQ(texts[22], "Csus2");
  EXPECT_EQ(texts[23], "Csus4");
  EXPECT_EQ(texts[29], "C5");
  EXPECT_EQ(texts[32], "F#");
  EXPECT_EQ(texts[33], "F\xF0\x9D\x84\xAB/C");
  // Index and beat differ here: chord 33 falls on beat 34 and the next one half a beat later, so
  // positions cannot be taken from the count of chords. The name after the slash is the bass note.
  EXPECT_EQ(all.chords[33].beat, 34.0);
  EXPECT_EQ(texts[34], "G#/D#");
  EXPECT_EQ(all.chords[34].beat, 34.5);
}

}  // namespace
