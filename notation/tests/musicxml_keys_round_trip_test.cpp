// Written scores in every key the front end names, and the round trip of
// writing and reading: the key signature and the spelling come from one key,
// a minor key stays minor, and every note comes back with its length and its
// marks, from the sample files and from generated arrangements alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "front_end_keys.hpp"
#include "musicxml_export_support.hpp"
#include "musicxml_test_support.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace {

using musicxml_test::count;
using musicxml_test::front_end_keys;
using musicxml_test::FrontEndKey;
using musicxml_test::read_back;
using musicxml_test::schema_errors;
using musicxml_test::signature_alter;
using tsr::json::Value;

// A performed note with its marks.
struct Note {
  int pitch = 60;
  double start = 0;
  double duration = 1;
  std::map<std::string, std::string> marks;  // articulation, dynamic, slur, hairpin
};

Value note_tuple(const Note& n) {
  Value t = Value::array();
  t.push_back(Value(static_cast<std::int64_t>(n.pitch)));
  t.push_back(Value(n.start));
  t.push_back(Value(n.duration));
  if (!n.marks.empty()) {
    Value m = Value::object();
    for (const auto& [k, v] : n.marks) m.push_member(k, Value(v));
    t.push_back(std::move(m));
  }
  return t;
}

struct Arrangement {
  std::vector<std::vector<Note>> voices;  // the melody first
  Value key;                              // null: none
  std::string meter = "4/4";
  double pickup = 0;
  std::optional<std::int64_t> fifths;  // the signature to be written, when known
};

// The "musicxml" request of the front end for an arrangement, in the piano
// layout or with one part per voice.
std::string request_of(const Arrangement& a, bool parts, const std::string& op = "musicxml") {
  Value r = Value::object();
  r.push_member("op", Value(op));
  Value voices = Value::array();
  for (const auto& v : a.voices) {
    Value list = Value::array();
    for (const Note& n : v) list.push_back(note_tuple(n));
    voices.push_back(std::move(list));
  }
  r.push_member("voices", std::move(voices));
  r.push_member("meter", Value(a.meter));
  if (!a.key.is_null()) r.push_member("key", a.key);
  if (a.pickup > 0) r.push_member("pickup", Value(a.pickup));
  r.push_member("melody", Value(0));
  if (parts && op == "musicxml") {
    Value list = Value::array();
    for (std::size_t v = 0; v < a.voices.size(); ++v) {
      Value p = Value::object();
      p.push_member("voice", Value(static_cast<std::uint64_t>(v)));
      p.push_member("name", Value("Voice " + std::to_string(v + 1)));
      list.push_back(std::move(p));
    }
    r.push_member("parts", std::move(list));
  }
  r.push_member("rules", Value("1.1"));
  return tsr::json::to_string(r);
}

Value reply_of(const std::string& request) {
  auto reply = tsr::json::parse(notation_core::dispatch(request));
  if (!reply.ok()) throw std::runtime_error(reply.error());
  return reply.value();
}

// Every printed pitch as (step, alter) and every printed accidental.
struct Printed {
  std::vector<std::pair<char, int>> pitches;
  std::size_t accidentals = 0;
};

Printed printed(const std::string& xml) {
  Printed p;
  for (std::size_t at = xml.find("<pitch><step>"); at != std::string::npos; at = xml.find("<pitch><step>", at + 1)) {
    const char step = xml[at + 13];
    const std::size_t end = xml.find("</pitch>", at);
    const std::size_t alter = xml.find("<alter>", at);
    p.pitches.emplace_back(step, alter < end ? std::stoi(xml.substr(alter + 7)) : 0);
  }
  p.accidentals = count(xml, "<accidental>");
  return p;
}

// How many printed heads of the key's own pitch classes there are; each must
// be spelled as the signature writes it.
std::size_t check_key_spelling(const std::string& xml, std::int64_t fifths) {
  static const std::map<char, int> kLetterPc = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  std::size_t checked = 0;
  for (const auto& [step, alter] : printed(xml).pitches) {
    const int pc = ((kLetterPc.at(step) + alter) % 12 + 12) % 12;
    bool diatonic = false;
    for (std::int64_t k = fifths - 1; k <= fifths + 5; ++k) diatonic = diatonic || ((7 * k) % 12 + 12) % 12 == pc;
    if (!diatonic) continue;
    ++checked;
    EXPECT_EQ(alter, signature_alter(step, fifths)) << step << " " << alter << " in " << fifths;
  }
  return checked;
}

// The scale of a key from its tonic, with its voice a tenth lower.
Arrangement scale_arrangement(const FrontEndKey& k) {
  static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11, 12};
  static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10, 12};
  const int tonic = static_cast<int>(k.key.find("tonicPc")->as_double());
  Arrangement a;
  a.key = k.key;
  a.voices.resize(2);
  for (int i = 0; i < 8; ++i) {
    const int step = k.scale == "minor" ? kMinor[i] : kMajor[i];
    a.voices[0].push_back(Note{60 + tonic + step, static_cast<double>(i), 1.0, {}});
    a.voices[1].push_back(Note{48 + tonic + (k.scale == "minor" ? kMinor[7 - i] : kMajor[7 - i]) - 12,
                               static_cast<double>(i), 1.0, {}});
  }
  return a;
}

TEST(MusicXmlKeys, EveryFrontEndKeyWritesItsScaleWithoutAnAccidental) {
  std::vector<std::string> documents;
  std::size_t notes = 0;
  for (const FrontEndKey& k : front_end_keys()) {
    SCOPED_TRACE(k.name + " " + k.scale);
    const Arrangement a = scale_arrangement(k);
    const bool minor = k.scale == "minor";
    for (const bool parts : {false, true}) {
      const Value reply = reply_of(request_of(a, parts));
      const std::string xml = reply.find("xml")->as_string();
      documents.push_back(xml);
      const std::size_t part_count = parts ? 2 : 1;
      EXPECT_EQ(count(xml, "<key><fifths>" + std::to_string(k.fifths) + "</fifths>"), part_count) << xml;
      EXPECT_EQ(count(xml, "<mode>minor</mode>"), minor ? part_count : 0u);
      const Printed p = printed(xml);
      EXPECT_EQ(p.pitches.size(), 16u);
      EXPECT_EQ(p.accidentals, 0u) << xml;
      for (const auto& [step, alter] : p.pitches) EXPECT_EQ(alter, signature_alter(step, k.fifths)) << step << alter;
      notes += p.pitches.size();
      const Value back = read_back(xml);
      EXPECT_EQ(tsr::json::to_string(*back.find("key")),
                R"({"fifths":)" + std::to_string(k.fifths) + R"(,"mode":")" + k.scale + R"(","tonicPc":)" +
                    std::to_string(static_cast<int>(k.key.find("tonicPc")->as_double())) + "}");
    }
    // The score view and the PDF draw the engine's decisions: the same signature, no accidental.
    const Value decisions = reply_of(request_of(a, false, "engrave"));
    EXPECT_EQ(decisions.find("keyFifths")->as_double(), static_cast<double>(k.fifths));
    const std::string text = tsr::json::to_string(decisions);
    EXPECT_EQ(count(text, "\"accidental\""), 0u) << text;
  }
  EXPECT_EQ(documents.size(), 72u);
  EXPECT_EQ(notes, 72u * 16u);
  EXPECT_EQ(schema_errors(documents), "");
}

TEST(MusicXmlKeys, AMinorKeyIsWrittenWithItsMode) {
  struct Case {
    std::string key;
    std::string rules;
    std::string line;
    std::string read;
  };
  const Case cases[] = {
      {R"([2, "minor"])", "1.1", "<key><fifths>-1</fifths><mode>minor</mode></key>",
       R"({"fifths":-1,"mode":"minor","tonicPc":2})"},
      {R"([3, "minor"])", "1.1", "<key><fifths>-6</fifths><mode>minor</mode></key>",
       R"({"fifths":-6,"mode":"minor","tonicPc":3})"},
      {R"([5, "major"])", "1.1", "<key><fifths>-1</fifths></key>", R"({"fifths":-1,"mode":"major","tonicPc":5})"},
      // The other edition keeps its key line.
      {R"([2, "minor"])", "2026-10", "<key><fifths>-1</fifths></key>", R"({"fifths":-1,"mode":"major","tonicPc":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.rules);
    const std::string xml =
        musicxml_test::xml_of(R"({"voices": [[[62, 0, 1], [65, 1, 1], [69, 2, 2]]], "key": )" + c.key +
                              R"(, "rules": ")" + c.rules + "\"}");
    EXPECT_EQ(count(xml, c.line), 1u) << xml;
    EXPECT_EQ(tsr::json::to_string(*read_back(xml).find("key")), c.read);
  }
}

// ---- the round trip ----

// A note as (pitch, start, duration) and its marks.
using NoteKey = std::tuple<std::int64_t, double, double>;
using Marks = std::map<std::string, std::string>;

Marks marks_read(const Value& n) {
  Marks out;
  for (const char* m : {"articulation", "dynamic", "slur", "hairpin"})
    if (const Value* v = n.find(m)) out[m] = v->as_string();
  return out;
}

std::vector<std::pair<NoteKey, Marks>> read_notes(const Value& score) {
  std::vector<std::pair<NoteKey, Marks>> out;
  for (const auto& part : score.find("parts")->as_array())
    for (const auto& v : part.find("voices")->as_array())
      for (const auto& n : v.find("notes")->as_array())
        out.emplace_back(NoteKey{static_cast<std::int64_t>(n.find("pitch")->as_double()), n.find("start")->as_double(),
                                 n.find("duration")->as_double()},
                         marks_read(n));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<NoteKey, Marks>> notes_of(const Arrangement& a) {
  std::vector<std::pair<NoteKey, Marks>> out;
  for (const auto& v : a.voices)
    for (const Note& n : v) out.emplace_back(NoteKey{n.pitch, n.start, n.duration}, n.marks);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<NoteKey> keys_of(const std::vector<std::pair<NoteKey, Marks>>& notes) {
  std::vector<NoteKey> out;
  for (const auto& [k, m] : notes) out.push_back(k);
  return out;
}

// The marks as the piano staves keep them: the articulation, dynamic and
// slur of a chord stand on its first note, so they are compared by onset;
// a wedge's stop is read onto the staff's latest note, so wedges by count.
std::vector<std::string> staff_marks(const std::vector<std::pair<NoteKey, Marks>>& notes) {
  std::vector<std::string> out;
  for (const auto& [k, marks] : notes)
    for (const auto& [m, v] : marks)
      out.push_back(m == "hairpin" ? m + "=" + v : std::to_string(std::get<1>(k)) + " " + m + "=" + v);
  std::sort(out.begin(), out.end());
  return out;
}

// What a round trip compared.
struct Figures {
  std::size_t files = 0;
  std::size_t notes = 0;
  std::size_t accidentals = 0;
  std::size_t marks = 0;
  std::size_t unread_slur_stops = 0;  // on notes written as tied pieces
  std::size_t approximated = 0;       // files with notes written approximately, as warned
  std::size_t key_notes = 0;          // heads of the key's own pitch classes, spelled by the signature
};

// Writes the arrangement in both layouts, reads each file back and compares
// key, mode, meter, every note with its length and every mark.
void round_trip(const Arrangement& a, Figures& figures, std::vector<std::string>& documents,
                bool approximate_allowed = false) {
  const auto all = notes_of(a);
  for (const bool parts : {false, true}) {
    SCOPED_TRACE(parts ? "parts" : "piano");
    const Value reply = reply_of(request_of(a, parts));
    const std::string xml = reply.find("xml")->as_string();
    const Value back = read_back(xml);
    documents.push_back(xml);
    if (a.fifths) {
      EXPECT_EQ(count(xml, "<key><fifths>" + std::to_string(*a.fifths) + "</fifths>"), parts ? a.voices.size() : 1u);
      figures.key_notes += check_key_spelling(xml, *a.fifths);
    }
    if (!a.key.is_null()) {
      const Value* key = back.find("key");
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->find("mode")->as_string(), a.key.find("mode")->as_string());
      EXPECT_EQ(key->find("tonicPc")->as_double(), a.key.find("tonicPc")->as_double());
    }
    EXPECT_EQ(tsr::json::to_string(*back.find("meter")), "[" + a.meter.substr(0, a.meter.find('/')) + "," +
                                                              a.meter.substr(a.meter.find('/') + 1) + "]");
    // What the writer reports as written approximately (note values it has
    // none for) is left out of the comparison of notes; only an arrangement
    // without such notes must come back note for note.
    if (!reply.find("warnings")->as_array().empty()) {
      EXPECT_TRUE(approximate_allowed) << tsr::json::to_string(*reply.find("warnings"));
      ++figures.approximated;
      continue;
    }
    const auto got = read_notes(back);
    // The reader joins a note's tied pieces into one and keeps the marks of
    // the first piece: a slur's stop, written on the last piece, is not read.
    std::size_t tied_slur_stops = 0;
    for (const auto& n : musicxml_test::notes_of(xml))
      if (n.find("<tied type=\"stop\"/>") != std::string::npos && n.find("<slur type=\"stop\"") != std::string::npos)
        ++tied_slur_stops;
    auto want = all;
    std::size_t unread = 0;
    for (auto& [key, marks] : want) {
      if (marks.count("slur") == 0 || marks.at("slur") != "stop") continue;
      const auto onset = std::get<1>(key);
      const bool read = std::any_of(got.begin(), got.end(), [&](const auto& g) {
        return std::get<1>(g.first) == onset && g.second.count("slur") != 0 && g.second.at("slur") == "stop";
      });
      if (read) continue;
      marks.erase("slur");
      ++unread;
    }
    EXPECT_EQ(unread, tied_slur_stops) << xml;
    figures.unread_slur_stops += unread;
    if (parts) {
      EXPECT_EQ(got, want) << request_of(a, parts) << "\n" << xml;
    } else {
      EXPECT_EQ(keys_of(got), keys_of(want)) << request_of(a, parts) << "\n" << xml;
      EXPECT_EQ(staff_marks(got), staff_marks(want)) << request_of(a, parts) << "\n" << xml;
    }
    ++figures.files;
    figures.notes += all.size();
    figures.accidentals += count(xml, "<accidental>");
    for (const auto& [k, m] : all) figures.marks += m.size();
  }
}

// A tune of the key's scale with chromatic notes, ties over bar lines and
// marks, a counter-melody on the upper staff and a bass.
Arrangement generated(const FrontEndKey& k, const std::string& meter, double pickup, std::mt19937& rng) {
  static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
  const int tonic = static_cast<int>(k.key.find("tonicPc")->as_double());
  const auto scale_pitch = [&](int base, int degree) {
    const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    const int d = degree - 7 * octave;
    return base + tonic + 12 * octave + (k.scale == "minor" ? kMinor[d] : kMajor[d]);
  };
  const double bar = meter == "3/4" ? 3.0 : meter == "6/8" ? 3.0 : 4.0;
  const double length = bar * 6;
  Arrangement a;
  a.key = k.key;
  a.fifths = k.fifths;
  a.meter = meter;
  a.pickup = pickup;
  a.voices.resize(3);
  const double begin = pickup > 0 ? bar - pickup : 0;
  // The melody: steps of the scale, now and then a chromatic passing note.
  {
    double at = begin;
    int degree = 7;
    bool slur_open = false;
    bool wedge_open = false;
    std::size_t i = 0;
    const std::array<double, 5> values = {0.5, 1, 1, 1.5, 2};
    while (at < length) {
      double d = values[rng() % values.size()];
      if (at + d > length) d = length - at;
      Note n{scale_pitch(60, degree), at, d, {}};
      if (rng() % 9 == 0) n.pitch += (rng() % 2 == 0 ? 1 : -1);
      if (i % 7 == 0) n.marks["dynamic"] = std::array{"p", "mf", "f"}[rng() % 3];
      if (rng() % 5 == 0) n.marks["articulation"] = std::array{"accent", "staccato", "tenuto"}[rng() % 3];
      if (!slur_open && rng() % 4 == 0) {
        n.marks["slur"] = "start";
        slur_open = true;
      } else if (slur_open && rng() % 3 == 0) {
        n.marks["slur"] = "stop";
        slur_open = false;
      }
      if (!wedge_open && rng() % 6 == 0) {
        n.marks["hairpin"] = "cresc";
        wedge_open = true;
      } else if (wedge_open && rng() % 3 == 0) {
        n.marks["hairpin"] = "stop";
        wedge_open = false;
      }
      a.voices[0].push_back(n);
      at += d;
      degree += static_cast<int>(rng() % 5) - 2;
      degree = std::clamp(degree, 4, 11);
      ++i;
    }
    if (slur_open) a.voices[0].back().marks["slur"] = "stop";
    if (wedge_open) a.voices[0].back().marks["hairpin"] = "stop";
  }
  // The counter-melody: long notes, held over bar lines.
  {
    double at = begin;
    int degree = 2;
    while (at < length) {
      double d = std::array{1.0, 2.0, 2.0, 3.0}[rng() % 4];
      if (at + d > length) d = length - at;
      a.voices[1].push_back(Note{scale_pitch(60, degree), at, d, {}});
      at += d;
      degree = std::clamp(degree + static_cast<int>(rng() % 3) - 1, 0, 4);
    }
  }
  // The bass: one note a bar, the last held.
  for (double at = begin; at < length; at = std::floor(at / bar + 1e-9) * bar + bar) {
    const double end = std::min(std::floor(at / bar + 1e-9) * bar + bar, length);
    a.voices[2].push_back(Note{scale_pitch(36, std::array{0, 3, 4, 5}[rng() % 4]), at, end - at, {}});
  }
  return a;
}

TEST(MusicXmlRoundTrip, GeneratedArrangementsInEveryKey) {
  std::mt19937 rng(7601);
  Figures figures;
  std::vector<std::string> documents;
  const std::array<std::pair<std::string, double>, 4> meters = {
      std::pair<std::string, double>{"4/4", 0}, {"3/4", 1}, {"6/8", 0}, {"4/4", 1.5}};
  std::size_t round = 0;
  for (const FrontEndKey& k : front_end_keys()) {
    const auto& [meter, pickup] = meters[round++ % meters.size()];
    SCOPED_TRACE(k.name + " " + k.scale + " " + meter);
    round_trip(generated(k, meter, pickup, rng), figures, documents);
  }
  EXPECT_EQ(schema_errors(documents), "");
  std::printf("round trip of generated arrangements: %zu files, %zu notes, %zu accidentals, %zu marks compared "
              "(%zu slur stops on tied pieces not read); %zu heads of the key's own notes spelled by its signature\n",
              figures.files, figures.notes, figures.accidentals, figures.marks, figures.unread_slur_stops,
              figures.key_notes);
}

// The notation key the front end sends for a read key: the key is stored by
// its tonic and scale and named after the signature the library writes.
Value front_end_key(const Value& read) {
  const auto tonic = static_cast<std::int64_t>(read.find("tonicPc")->as_double());
  const std::string mode = read.find("mode")->as_string();
  for (const FrontEndKey& k : front_end_keys())
    if (k.scale == mode && static_cast<std::int64_t>(k.key.find("tonicPc")->as_double()) == tonic) return k.key;
  ADD_FAILURE() << "no key " << tonic << " " << mode;
  return Value();
}

// An arrangement of every voice of a read score, the first one the melody.
Arrangement arrangement_of(const Value& score) {
  Arrangement a;
  if (const Value* key = score.find("key"); key != nullptr && !key->is_null()) a.key = front_end_key(*key);
  if (const Value* meter = score.find("meter"); meter != nullptr && meter->is_array())
    a.meter = std::to_string(static_cast<int>(meter->as_array()[0].as_double())) + "/" +
              std::to_string(static_cast<int>(meter->as_array()[1].as_double()));
  if (const Value* pickup = score.find("pickup"); pickup != nullptr) a.pickup = pickup->as_double();
  for (const auto& part : score.find("parts")->as_array())
    for (const auto& v : part.find("voices")->as_array()) {
      std::vector<Note> notes;
      for (const auto& n : v.find("notes")->as_array())
        notes.push_back(Note{static_cast<int>(n.find("pitch")->as_double()), n.find("start")->as_double(),
                             n.find("duration")->as_double(), marks_read(n)});
      if (!notes.empty()) a.voices.push_back(std::move(notes));
    }
  return a;
}

TEST(MusicXmlRoundTrip, TheSampleFiles) {
  Figures figures;
  std::vector<std::string> documents;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TSR_MUSICXML_SAMPLES))
    if (entry.path().extension() == ".xml") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Arrangement a =
        arrangement_of(read_back(musicxml_test::load(std::string(TSR_MUSICXML_SAMPLES) + "/" + name)));
    if (a.voices.empty()) continue;
    round_trip(a, figures, documents, true);
  }
  EXPECT_EQ(schema_errors(documents), "");
  // The 128th notes and the tuplets other than triplets of two files.
  EXPECT_EQ(figures.approximated, 4u);
  std::printf("round trip of the sample files: %zu files compared note for note, %zu notes, %zu accidentals, %zu "
              "marks; %zu files written approximately, as warned\n",
              figures.files, figures.notes, figures.accidentals, figures.marks, figures.approximated);
}

// Note values from a 16-beat note down to 128ths, plain, dotted and double
// dotted: the grid stops at 1/16 beat, so a note comes back with its place
// and length whenever both lie on it; a 128th shares its slot with the note
// after it and is left out, as reported, instead of taking that note's place.
TEST(MusicXmlRoundTrip, TheDurationsSampleKeepsEveryLengthTheGridHolds) {
  const Arrangement a =
      arrangement_of(read_back(musicxml_test::load(std::string(TSR_MUSICXML_SAMPLES) + "/03a-Rhythm-Durations.xml")));
  ASSERT_EQ(a.voices.size(), 1u);
  const Value reply = reply_of(request_of(a, false));
  const auto got = keys_of(read_notes(read_back(reply.find("xml")->as_string())));
  const auto on_grid = [](double beats) { return std::floor(beats * 16) == beats * 16; };
  std::size_t kept = 0;
  std::size_t longest = 0;
  for (const auto& [pitch, start, duration] : keys_of(notes_of(a))) {
    if (!on_grid(start) || !on_grid(start + duration)) continue;
    EXPECT_NE(std::find(got.begin(), got.end(), NoteKey{pitch, start, duration}), got.end())
        << "the note at " << start << " lasting " << duration;
    ++kept;
    if (duration == 24) ++longest;
  }
  EXPECT_EQ(kept, 24u);
  EXPECT_EQ(longest, 1u);
  std::size_t left_out = 0;
  for (const Value& w : reply.find("warnings")->as_array())
    if (w.find("reason")->as_string() == "two onsets landed on the same grid slot; earlier note not written") ++left_out;
  EXPECT_EQ(left_out, 2u);
  EXPECT_EQ(got.size() + left_out, a.voices[0].size());
}

}  // namespace
