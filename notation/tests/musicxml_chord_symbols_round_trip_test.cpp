// Chord symbols through MusicXML in every key the front end names: the texts
// the front end prints over a score (the fixture front-end-chords.json, kept
// equal to the front end's own output by its tests) are written as harmonies
// whose roots and basses are spelled in the key the signature writes, and
// read back as the same symbols on the same beats, with every note kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engrave_request_support.hpp"
#include "front_end_keys.hpp"
#include "musicxml_export_support.hpp"
#include "musicxml_test_support.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace {

using musicxml_test::front_end_keys;
using musicxml_test::FrontEndKey;
using musicxml_test::read_back;
using musicxml_test::schema_errors;
using musicxml_test::signature_alter;
using tsr::json::Value;

// A key of the front end's table and the chord symbols it prints for its
// I ii IV V (i iv VI VII).
struct KeyChords : FrontEndKey {
  // The first entry is the tonic chord, which song_in places at the first note. The round trip
  // test requires exactly four entries.
  std::vector<std::string> chords;
};

// Throws the parser's message on bad JSON, so callers can use the value without checking it.
Value parsed(const std::string& text) {
  auto v = tsr::json::parse(text);
  if (!v.ok()) throw std::runtime_error(v.error());
  return v.value();
}

// Joins the two fixtures on name and scale together, since a name alone can stand for a major and
// a minor key. A key without a match still gets an entry with an empty list, which the test's
// count of chords then catches.
std::vector<KeyChords> key_chords() {
  const Value chords = parsed(musicxml_test::fixture("front-end-chords.json"));
  std::vector<KeyChords> out;
  for (const FrontEndKey& k : front_end_keys()) {
    KeyChords e{k, {}};
    for (const Value& c : chords.as_array())
      if (c.find("name")->as_string() == e.name && c.find("scale")->as_string() == e.scale)
        for (const Value& t : c.find("chords")->as_array()) e.chords.push_back(t.as_string());
    out.push_back(std::move(e));
  }
  return out;
}

// A root or bass as written in a chord text: its letter and the signs after
// it, each sign one step; `pos` is left after them.
std::pair<char, int> note_name(const std::string& text, std::size_t& pos) {
  // Needs pos to be inside the text. For "F♯♯m" the result is F with 2, and pos ends at 7, because
  // each sharp sign takes three bytes in UTF-8.
  const char letter = text[pos++];
  int alter = 0;
  for (;;) {
    if (text.compare(pos, 3, "\u266F") == 0) {
      ++alter;
      pos += 3;
    } else if (text.compare(pos, 3, "\u266D") == 0) {
      --alter;
      pos += 3;
    } else if (pos < text.size() && text[pos] == '#') {
      ++alter;
      ++pos;
    } else if (pos < text.size() && text[pos] == 'b') {
      --alter;
      ++pos;
    } else if (text.compare(pos, 4, "\xF0\x9D\x84\xAA") == 0) {
      // The single-character double sharp, and the double flat below, take four bytes and count as
      // two steps, so they give the same result as two single signs.
      alter += 2;
      pos += 4;
    } else if (text.compare(pos, 4, "\xF0\x9D\x84\xAB") == 0) {
      alter -= 2;
      pos += 4;
    } else {
      return {letter, alter};
    }
  }
}

// A chord text as root, suffix and bass (letter 0 for none), signs counted.
struct Symbol {
  char root = 0;
  int root_alter = 0;
  std::string suffix;
  char bass = 0;
  int bass_alter = 0;
  // Signs are compared as numbers, so "F#" equals "F♯", but an enharmonic spelling such as G flat
  // does not equal F sharp.
  bool operator==(const Symbol&) const = default;
  // GoogleTest finds this function by its name and argument type and uses it in failure messages;
  // F double sharp minor prints as F+2 "m".
  friend void PrintTo(const Symbol& s, std::ostream* out) {
    *out << s.root << (s.root_alter >= 0 ? "+" : "") << s.root_alter << " \"" << s.suffix << "\"";
    if (s.bass != 0) *out << " /" << s.bass << (s.bass_alter >= 0 ? "+" : "") << s.bass_alter;
  }
};

// The first slash after the root starts the bass, and what lies between is the suffix. "E♭♭7/B♭♭"
// gives E with -2, suffix "7", and B with -2.
Symbol symbol_of(const std::string& text) {
  Symbol s;
  std::size_t pos = 0;
  std::tie(s.root, s.root_alter) = note_name(text, pos);
  const std::size_t slash = text.find('/', pos);
  s.suffix = text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
  if (slash != std::string::npos) {
    pos = slash + 1;
    std::tie(s.bass, s.bass_alter) = note_name(text, pos);
  }
  return s;
}

// Every <harmony> of a document as the symbol it writes.
std::vector<Symbol> harmonies(const std::string& xml) {
  // Returns the text of the first element with this name, or an empty string if there is none. The
  // tag must have no attributes, since the closing bracket is part of the search; the 2 skips both
  // brackets.
  const auto element = [](const std::string& h, const std::string& name) -> std::string {
    const std::size_t at = h.find("<" + name + ">");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 2;
    return h.substr(from, h.find('<', from) - from);
  };
  std::vector<Symbol> out;
  for (std::size_t at = xml.find("<harmony>"); at != std::string::npos; at = xml.find("<harmony>", at + 1)) {
    // Cutting at the closing tag keeps the searches below from reaching into the next harmony when
    // an optional element, such as the bass, is absent.
    const std::string h = xml.substr(at, xml.find("</harmony>", at) - at);
    Symbol s;
    s.root = element(h, "root-step")[0];
    const std::string alter = element(h, "root-alter");
    s.root_alter = alter.empty() ? 0 : std::stoi(alter);
    // The suffix comes from the text attribute, not from the element's content, and text must be
    // the first attribute of kind. The 12 is the length of the searched string.
    const std::size_t kind = h.find("<kind text=\"");
    s.suffix = h.substr(kind + 12, h.find('"', kind + 12) - kind - 12);
    if (const std::string bass = element(h, "bass-step"); !bass.empty()) {
      s.bass = bass[0];
      const std::string bass_alter = element(h, "bass-alter");
      s.bass_alter = bass_alter.empty() ? 0 : std::stoi(bass_alter);
    }
    out.push_back(s);
  }
  return out;
}

struct Note {
  int pitch = 60;
  double start = 0;
  double duration = 1;
};

struct Song {
  std::vector<std::vector<Note>> voices;  // the melody first
  // Beats with their chord texts, in rising order of beat.
  std::vector<std::pair<double, std::string>> chords;
  std::string meter;
  // Length in beats of an incomplete first bar, or 0 for none. The notes then begin at bar length
  // minus pickup, not at 0.
  double pickup = 0;
};

// A tune of the key's scale over a bass, with a chord symbol of the key's
// progression at its first note and at some later notes, now and then over a
// bass of another chord's root.
Song song_in(const KeyChords& k, const std::string& meter, double pickup, std::mt19937& rng) {
  // Semitones above the tonic for each scale degree; the minor one is the natural minor, which
  // adds no accidentals to the signature.
  static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
  const int tonic = static_cast<int>(k.key.find("tonicPc")->as_double());
  // Degrees count from 0 and run on past the octave: with tonic 2, major, base 60 and degree 9,
  // the pitch is 60 + 2 + 12 + 4 = 78. A degree must not be negative, because it indexes the table
  // through a remainder.
  const auto scale_pitch = [&](int base, int degree) {
    return base + tonic + 12 * (degree / 7) + (k.scale == "minor" ? kMinor[degree % 7] : kMajor[degree % 7]);
  };
  // Bar lengths are in quarter notes, so 6/8 is 3 beats, just like 3/4.
  const double bar = meter == "3/4" || meter == "6/8" ? 3.0 : meter == "2/4" ? 2.0 : 4.0;
  const double length = bar * 8;
  // A pickup of 1 in 3/4 starts the tune at beat 2, so the barline still falls on beat 3.
  const double begin = pickup > 0 ? bar - pickup : 0;
  Song s{{{}, {}}, {}, meter, pickup};
  const auto bass_of = [&](const std::string& text) {
    std::size_t pos = 0;
    note_name(text, pos);
    return text.substr(0, pos);
  };
  double at = begin;
  int degree = 7;
  while (at < length) {
    double d = std::array{0.5, 1.0, 1.0, 1.5, 2.0}[rng() % 5];
    // The last note is shortened to end exactly with the eighth bar.
    if (at + d > length) d = length - at;
    s.voices[0].push_back(Note{scale_pitch(60, degree), at, d});
    // The first note takes the tonic chord without a draw; later ones get a symbol about one time
    // in three.
    if (s.chords.empty() || rng() % 3 == 0) {
      std::string text = k.chords[s.chords.empty() ? 0 : rng() % k.chords.size()];
      // The bass is drawn from all the key's chords, so it can also be the chord's own root.
      if (rng() % 5 == 0) text += "/" + bass_of(k.chords[rng() % k.chords.size()]);
      s.chords.emplace_back(at, text);
    }
    at += d;
    // Moves by at most two scale steps. The limits 3 and 12 bound the range of the tune and keep
    // the degree valid for scale_pitch.
    degree = std::clamp(degree + static_cast<int>(rng() % 5) - 2, 3, 12);
  }
  // One bass note per bar, each ending at the next barline, so a pickup gets a shorter first one.
  // The 1e-9 keeps a quotient just below a whole number from being floored to the bar before.
  for (double b = begin; b < length; b = std::floor(b / bar + 1e-9) * bar + bar) {
    const double end = std::min(std::floor(b / bar + 1e-9) * bar + bar, length);
    s.voices[1].push_back(Note{scale_pitch(36, std::array{0, 3, 4, 5}[rng() % 4]), b, end - b});
  }
  return s;
}

// Builds the JSON text for dispatch; each note is an array of pitch, start and duration.
std::string request_of(const Song& s, const Value& key, bool parts) {
  Value r = Value::object();
  r.push_member("op", Value("musicxml"));
  Value voices = Value::array();
  for (const auto& v : s.voices) {
    Value list = Value::array();
    for (const Note& n : v) {
      Value t = Value::array();
      t.push_back(Value(static_cast<std::int64_t>(n.pitch)));
      t.push_back(Value(n.start));
      t.push_back(Value(n.duration));
      list.push_back(std::move(t));
    }
    voices.push_back(std::move(list));
  }
  r.push_member("voices", std::move(voices));
  r.push_member("meter", Value(s.meter));
  r.push_member("key", key);
  if (s.pickup > 0) r.push_member("pickup", Value(s.pickup));
  r.push_member("melody", Value(0));
  r.push_member("chords", engrave_test::chords_value(s.chords));
  // With parts, each voice is named as a part of its own, "Melody" and "Harmony 1"; otherwise the
  // member is left out and the test calls the layout "piano".
  if (parts) {
    Value list = Value::array();
    for (std::size_t v = 0; v < s.voices.size(); ++v) {
      Value p = Value::object();
      p.push_member("voice", Value(static_cast<std::uint64_t>(v)));
      p.push_member("name", Value(v == 0 ? "Melody" : "Harmony " + std::to_string(v)));
      list.push_back(std::move(p));
    }
    r.push_member("parts", std::move(list));
  }
  r.push_member("rules", Value("1.1"));
  return tsr::json::to_string(r);
}

using NoteKey = std::tuple<std::int64_t, double, double>;

// Flattens all parts and voices and sorts, so the comparison doesn't depend on which staff or
// voice a note came back in. A note tied over a barline must return as one entry to match the
// song.
std::vector<NoteKey> notes_read(const Value& score) {
  std::vector<NoteKey> out;
  for (const auto& part : score.find("parts")->as_array())
    for (const auto& v : part.find("voices")->as_array())
      for (const auto& n : v.find("notes")->as_array())
        out.emplace_back(static_cast<std::int64_t>(n.find("pitch")->as_double()), n.find("start")->as_double(),
                         n.find("duration")->as_double());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MusicXmlChordSymbols, TheFrontEndsSymbolsInEveryKeyAreWrittenInItsSignatureAndReadBack) {
  const std::vector<KeyChords> keys = key_chords();
  ASSERT_EQ(keys.size(), 36u);
  const std::array<std::pair<std::string, double>, 6> meters = {
      std::pair<std::string, double>{"4/4", 0}, {"3/4", 1}, {"6/8", 0}, {"4/4", 1.5}, {"2/4", 0}, {"3/4", 0}};
  // A fixed seed, drawn from with plain remainders rather than library distributions, gives the
  // same songs on each run.
  std::mt19937 rng(8501);
  std::vector<std::string> documents;
  std::size_t songs = 0;
  std::size_t notes = 0;
  std::size_t symbols = 0;
  std::size_t basses = 0;
  for (const KeyChords& k : keys) {
    SCOPED_TRACE(k.name + " " + k.scale);
    ASSERT_EQ(k.chords.size(), 4u);
    for (const auto& [meter, pickup] : meters) {
      SCOPED_TRACE(meter);
      const Song s = song_in(k, meter, pickup, rng);
      std::vector<NoteKey> want;
      for (const auto& v : s.voices)
        for (const Note& n : v) want.emplace_back(n.pitch, n.start, n.duration);
      std::sort(want.begin(), want.end());
      std::vector<Symbol> written;
      for (const auto& [beat, text] : s.chords) written.push_back(symbol_of(text));
      // Both layouts are written from the same song, so the expected notes and symbols are worked
      // out once. That makes 36 keys × 6 meters × 2 layouts = 432 files.
      for (const bool parts : {false, true}) {
        SCOPED_TRACE(parts ? "parts" : "piano");
        const auto reply = parsed(notation_core::dispatch(request_of(s, k.key, parts)));
        ASSERT_EQ(reply.find("error"), nullptr) << tsr::json::to_string(reply);
        EXPECT_TRUE(reply.find("warnings")->as_array().empty()) << tsr::json::to_string(*reply.find("warnings"));
        const std::string xml = reply.find("xml")->as_string();
        documents.push_back(xml);
        // Each symbol once, as the front end spelled it: every root and bass in the signature.
        EXPECT_EQ(harmonies(xml), written) << request_of(s, k.key, parts);
        for (const Symbol& h : harmonies(xml)) {
          // With two sharps, for example, F and C must carry 1 and the other letters 0. This holds
          // because the roots and basses are notes of the key's scale.
          EXPECT_EQ(h.root_alter, signature_alter(h.root, k.fifths)) << h.root << " " << h.root_alter;
          if (h.bass != 0) {
            EXPECT_EQ(h.bass_alter, signature_alter(h.bass, k.fifths)) << h.bass << " " << h.bass_alter;
          }
        }
        const Value back = read_back(xml);
        const auto& read = back.find("chords")->as_array();
        // Must stop the test on a mismatch, since the loop below indexes the song's chords by the
        // position read.
        ASSERT_EQ(read.size(), s.chords.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
          EXPECT_EQ(read[i].find("beat")->as_double(), s.chords[i].first);
          EXPECT_EQ(symbol_of(read[i].find("text")->as_string()), written[i]) << read[i].find("text")->as_string();
        }
        EXPECT_EQ(notes_read(back), want);
        ++songs;
        notes += want.size();
        symbols += written.size();
        for (const Symbol& w : written) basses += w.bass != 0 ? 1 : 0;
      }
    }
  }
  // The documents are validated together after the loop; an empty string means no schema errors.
  EXPECT_EQ(schema_errors(documents), "");
  std::printf("round trip of chord symbols: %zu files of %zu keys, %zu notes and %zu chord symbols (%zu with a bass) "
              "compared, every root and bass spelled by the written signature\n",
              songs, keys.size(), notes, symbols, basses);
}

// The writer counts each sign of a doubled accidental.
TEST(MusicXmlChordSymbols, DoubledSignsAreOneAlterationEach) {
  const std::string xml = musicxml_test::xml_of(
      R"({"voices": [[[67, 0, 1], [71, 1, 1], [62, 2, 2]]], "chords": [{"beat": 0, "text": "F\u266F\u266Fm"},)"
      R"( {"beat": 1, "text": "B\u266D\u266D"}, {"beat": 2, "text": "E\u266D\u266D7/B\u266D\u266D"}], "rules": "1.1"})");
  EXPECT_EQ(harmonies(xml), (std::vector<Symbol>{{'F', 2, "m", 0, 0}, {'B', -2, "", 0, 0}, {'E', -2, "7", 'B', -2}})) << xml;
}

// Chord symbols of another program with roots and basses from a double flat
// to a double sharp: read, written and read again, each keeps its root, its
// bass and its kind.
TEST(MusicXmlChordSymbols, DoubleSharpsAndFlatsOfAnImportedSymbolGoOutAsTheyCameIn) {
  struct Kind {
    const char* value;
    const char* suffix;
  };
  // Pairs the value of a MusicXML kind element with the suffix expected in the chord text.
  const Kind kinds[] = {{"minor", "m"}, {"major", ""}, {"dominant", "7"}};
  // Indexed by alteration plus 2. Doubled signs are expected as one character, single ones as
  // plain # and b.
  const char* signs[] = {"\U0001D12B", "b", "", "#", "\U0001D12A"};
  const std::string roots = "FBE";
  std::size_t symbols = 0;
  for (int root_alter = -2; root_alter <= 2; ++root_alter)
    for (int bass_alter = -3; bass_alter <= 2; ++bass_alter) {  // -3: no bass
      // The 5 keeps the index from going negative: the smallest sum is -2 - 3 + 5 = 0. Varying it
      // with both alterations mixes the kinds across the cases.
      const Kind& kind = kinds[static_cast<std::size_t>(root_alter + bass_alter + 5) % 3];
      const char root = roots[static_cast<std::size_t>(root_alter + 2) % 3];
      std::string harmony = std::string("<harmony><root><root-step>") + root + "</root-step><root-alter>" +
                            std::to_string(root_alter) + "</root-alter></root><kind>" + kind.value + "</kind>";
      std::string text = root + std::string(signs[root_alter + 2]) + kind.suffix;
      if (bass_alter > -3) {
        harmony += "<bass><bass-step>B</bass-step><bass-alter>" + std::to_string(bass_alter) + "</bass-alter></bass>";
        text += "/B" + std::string(signs[bass_alter + 2]);
      }
      harmony += "</harmony>";
      SCOPED_TRACE(text);
      // The harmony stands before the only note, a whole note.
      const Value read = read_back(musicxml_test::score(
          "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" + harmony +
          "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>"
          "</measure>"));
      ASSERT_EQ(read.find("chords")->as_array().size(), 1u);
      EXPECT_EQ(read.find("chords")->as_array()[0].find("text")->as_string(), text);
      // Passing the text through to_string adds the quotes and any escapes it needs inside the
      // hand-written request.
      const std::string xml = musicxml_test::xml_of(R"({"voices": [[[72, 0, 4]]], "chords": [{"beat": 0, "text": )" +
                                                    tsr::json::to_string(Value(text)) + R"(}], "rules": "1.1"})");
      const std::vector<Symbol> written = harmonies(xml);
      ASSERT_EQ(written.size(), 1u) << xml;
      // A symbol without a bass must match the defaults that harmonies leaves, letter 0 and
      // alteration 0.
      EXPECT_EQ(written[0], (Symbol{root, root_alter, kind.suffix, bass_alter > -3 ? 'B' : '\0',
                                    bass_alter > -3 ? bass_alter : 0}))
          << xml;
      // The symbols above compare only the suffix, so the kind value itself is checked here; the
      // search begins with the end of the text attribute.
      EXPECT_NE(xml.find(std::string("\">") + kind.value + "</kind>"), std::string::npos) << xml;
      const Value again = read_back(xml);
      ASSERT_EQ(again.find("chords")->as_array().size(), 1u);
      EXPECT_EQ(again.find("chords")->as_array()[0].find("text")->as_string(), text);
      ++symbols;
    }
  // Five root alterations times six bass cases, one of them without a bass.
  EXPECT_EQ(symbols, 30u);
}

}  // namespace
