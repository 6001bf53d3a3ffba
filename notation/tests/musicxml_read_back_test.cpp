// Harmonised songs written as MusicXML and read back: in every meter the
// program offers and those an imported song brings, with pickups, chords that
// change under held notes, unisons held over bar lines, voices that start
// together with other lengths and a note held under its own line, in the
// piano layout and one part per voice. Each document is read by Tessiro, its
// lines written and read again: every note comes back with its length and
// every chord symbol at its beat, or a warning of the writer names it. With
// TSR_READ_BACK_DIR set, the documents and what Tessiro read from them are
// left there, for ui/tools/engraver-read-back.mjs to read them with another
// program.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engrave/mod.hpp"
#include "engrave/musicxml.hpp"
#include "engrave_request_support.hpp"
#include "musicxml_export_support.hpp"
#include "musicxml_lines.hpp"
#include "musicxml_test_support.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace {

using engrave_test::Performed;
using engrave_test::Random;
using engrave_test::Voices;
using musicxml_test::Value;

constexpr double kEps = 1e-6;

struct Song {
  std::string meter = "4/4";
  double pickup = 0;
  Voices voices;  // the melody first
  std::vector<std::pair<double, std::string>> chords;
};

double bar_of(const std::string& meter) {
  const std::size_t slash = meter.find('/');
  int beats = 0;
  int beat_type = 1;
  std::from_chars(meter.data(), meter.data() + slash, beats);
  std::from_chars(meter.data() + slash + 1, meter.data() + meter.size(), beat_type);
  return beats * 4.0 / beat_type;
}

std::string request_of(const Song& s, bool parts) {
  Value r = engrave_test::score_request(s.meter, s.pickup, s.voices);
  r.push_member("op", Value("musicxml"));
  r.push_member("chords", engrave_test::chords_value(s.chords));
  if (parts) r.push_member("parts", engrave_test::parts_value(s.voices.size()));
  return tsr::json::to_string(r);
}

// ---- the songs ----

// The meters the program's own controls offer (the front end's lists, kept
// in the fixture by its tests), then those an imported song brings that the
// engraver beats otherwise: compound, uneven and short bars of eighths, and
// half-note beats.
std::vector<std::string> meters() {
  std::vector<std::string> out;
  const auto table = tsr::json::parse(musicxml_test::fixture("front-end-meters.json"));
  for (const char* list : {"transport", "settings"})
    for (const Value& m : table.value().find(list)->as_array()) {
      const std::string text = tsr::json::to_string(m.as_array()[0]) + "/" + tsr::json::to_string(m.as_array()[1]);
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
  for (const char* imported : {"9/8", "7/8", "5/8", "3/8", "3/2"}) out.emplace_back(imported);
  return out;
}

// A song of about 20 beats: a melody of held and moving notes, one to three
// voices above, below or on both sides that mostly move with it, now and then
// on its pitch, hold over its next note or start with it and move on; in some
// songs one voice also holds a note under its own next notes; chord symbols
// every one to two beats, many of them inside held notes.
Song song_of(Random& r, const std::string& meter, std::size_t k) {
  Song s;
  s.meter = meter;
  const double bar = bar_of(meter);
  std::vector<double> pickups = {0};
  for (const double p : {0.5, 1.0, 1.5})
    if (p < bar - kEps) pickups.push_back(p);
  s.pickup = pickups[k % pickups.size()];
  const double from = s.pickup > 0 ? bar - s.pickup : 0;
  const double end = bar * std::max(3.0, std::ceil(20.0 / bar));
  std::vector<Performed> melody;
  double pitch = 72;
  for (double t = from; t < end - kEps;) {
    const double d = std::min(r.pick(std::vector<double>{0.5, 1, 1, 1.5, 2, 3, 4}), end - t);
    melody.push_back({pitch, t, d});
    t += d;
    pitch = std::clamp(pitch + r.pick(std::vector<double>{-3, -2, -1, 1, 2, 2, 3}), 65.0, 81.0);
  }
  s.voices.push_back(melody);
  const std::size_t count = 1 + (k / pickups.size()) % 3;
  const std::vector<double> above = {4, 3, 7};
  const std::vector<double> below = {-5, -8, -12};
  const int side = static_cast<int>(r.next() % 3);  // 0 below, 1 above, 2 both
  for (std::size_t v = 0; v < count; ++v) {
    const double offset = side == 0 ? below[v] : side == 1 ? above[v] : (v % 2 == 0 ? above[v / 2] : below[v / 2]);
    std::vector<Performed> line;
    for (const Performed& m : melody) {
      const double roll = r.unit();
      if (roll < 0.07) {
        line.push_back(m);  // on the melody's pitch
      } else if (roll < 0.22 && !line.empty() && std::fabs(line.back().onset + line.back().duration - m.onset) < kEps) {
        line.back().duration += m.duration;  // held over the melody's next note
      } else if (roll < 0.35 && m.duration >= 1) {
        const double first = m.duration >= 2 ? 1 : 0.5;  // starts with it, moves on
        line.push_back({m.pitch + offset, m.onset, first});
        line.push_back({m.pitch + offset + (offset < 0 ? -2 : 2), m.onset + first, m.duration - first});
      } else {
        line.push_back({m.pitch + offset, m.onset, m.duration});
      }
    }
    s.voices.push_back(std::move(line));
  }
  if (k % 4 == 1) {
    // The last voice holds a note under its own next notes, from one of its attacks on.
    std::vector<Performed>& line = s.voices.back();
    const std::size_t at = line.size() / 2;
    const double held = std::min(line[at].duration + 2, end - line[at].onset);
    line.push_back({line[at].pitch - 7, line[at].onset, held});
  }
  const std::vector<std::string> texts = {"C", "Am", "F", "G7", "Dm/F", "E7", "Bb", "F#m7b5", "Gsus4"};
  for (double t = from; t < end - kEps; t += r.pick(std::vector<double>{0.5, 1, 1, 1.5, 2}))
    s.chords.emplace_back(t, r.pick(texts));
  return s;
}

// ---- reading back ----

using Key = std::tuple<double, double, double>;  // pitch, start, duration, rounded

Key key_of(double pitch, double start, double duration) {
  return {pitch, std::round(start * 1e6) / 1e6, std::round(duration * 1e6) / 1e6};
}

std::vector<Key> keys_of(const Voices& voices) {
  std::vector<Key> out;
  for (const auto& v : voices)
    for (const Performed& n : v) out.push_back(key_of(n.pitch, n.onset, n.duration));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Key> keys_read(const Value& score) {
  std::vector<Key> out;
  for (const Value& part : score.find("parts")->as_array())
    for (const Value& v : part.find("voices")->as_array())
      for (const Value& n : v.find("notes")->as_array())
        out.push_back(key_of(n.find("pitch")->as_double(), n.find("start")->as_double(), n.find("duration")->as_double()));
  std::sort(out.begin(), out.end());
  return out;
}

// A span of beats a warning names: its bar, and its place in it on.
struct Named {
  double from = 0;
  double to = 0;
};

std::vector<Named> named_by(const Value& reply, double bar) {
  std::vector<Named> out;
  for (const Value& w : reply.find("warnings")->as_array()) {
    const double at = w.find("startBeat")->as_double();
    const double bar_start = w.find("bar")->as_double() * bar;
    out.push_back({std::min(at, bar_start), std::max(at, bar_start + bar)});
  }
  return out;
}

// A note is named when a warning names its bar or a place while it sounds.
bool named(const std::vector<Named>& spans, const Key& n) {
  const double start = std::get<1>(n);
  const double end = start + std::get<2>(n);
  return std::any_of(spans.begin(), spans.end(),
                     [&](const Named& s) { return s.from <= start + kEps && start < s.to - kEps; }) ||
         std::any_of(spans.begin(), spans.end(),
                     [&](const Named& s) { return start - kEps <= s.from && s.from <= end + kEps; });
}

// The notes in one list and not in the other, both sorted.
std::vector<Key> without(const std::vector<Key>& a, const std::vector<Key>& b) {
  std::vector<Key> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::string listed(const std::vector<Key>& keys) {
  std::string out;
  for (const auto& [p, s, d] : keys)
    out += tsr::json::to_string(Value(p)) + "@" + tsr::json::to_string(Value(s)) + "+" + tsr::json::to_string(Value(d)) +
           " ";
  return out;
}

struct Tally {
  std::size_t documents = 0;
  std::size_t notes = 0;
  std::size_t chords = 0;
  std::size_t named = 0;  // notes that came back otherwise, each with a warning
  std::size_t warned_documents = 0;
  std::size_t plain = 0;       // documents without warnings of songs whose voices are lines
  std::size_t as_written = 0;  // those that open with as many tracks as they were written from
  std::map<std::string, std::size_t> reasons;
};

// Whether a voice holds a note while its own next notes start: it is written as more than one line.
bool holds_under(const Voices& voices) {
  return std::any_of(voices.begin(), voices.end(), [](const std::vector<Performed>& v) {
    return std::any_of(v.begin(), v.end(), [&](const Performed& a) {
      return std::any_of(v.begin(), v.end(), [&](const Performed& b) {
        return b.onset > a.onset + kEps && b.onset < a.onset + a.duration - kEps;
      });
    });
  });
}

// Where the documents and Tessiro's reading of them go for another program, if anywhere.
std::string read_back_dir() {
  const char* dir = std::getenv("TSR_READ_BACK_DIR");
  return dir != nullptr ? dir : "";
}

void leave_for_others(const std::string& name, const std::string& request, const Value& reply, const Song& s,
                      const Value& back, const std::vector<Named>& spans) {
  const std::string& xml = reply.find("xml")->as_string();
  const std::string dir = read_back_dir();
  if (dir.empty()) return;
  std::ofstream(dir + "/" + name + ".musicxml", std::ios::binary) << xml;
  Value read = Value::object();
  read.push_member("bar", Value(bar_of(s.meter)));
  read.push_member("pickup", back.find("pickup") != nullptr ? *back.find("pickup") : Value(0));
  Value notes = Value::array();
  for (const auto& [p, start, d] : keys_read(back)) {
    Value n = Value::array();
    n.push_back(Value(p));
    n.push_back(Value(start));
    n.push_back(Value(d));
    notes.push_back(std::move(n));
  }
  read.push_member("notes", std::move(notes));
  Value named_spans = Value::array();
  for (const Named& span : spans) {
    Value n = Value::array();
    n.push_back(Value(span.from));
    n.push_back(Value(span.to));
    named_spans.push_back(std::move(n));
  }
  read.push_member("named", std::move(named_spans));
  read.push_member("warnings", *reply.find("warnings"));
  read.push_member("request", tsr::json::parse(request).value());
  std::ofstream(dir + "/" + name + ".json", std::ios::binary) << tsr::json::to_string(read);
}

// Writes the song in one layout and reads it back: the notes and chords that
// do not come back as written must be named by a warning. The song of the
// lines read, for the next round.
Song written_and_read(const Song& s, bool parts, const std::string& name, Tally& tally) {
  SCOPED_TRACE(name + " " + request_of(s, parts));
  const Value reply = engrave_test::answered_reply_of(request_of(s, parts));
  const std::string xml = reply.find("xml")->as_string();
  const Value back = musicxml_test::read_back(xml);
  const std::vector<Named> spans = named_by(reply, bar_of(s.meter));
  const std::vector<Key> want = keys_of(s.voices);
  const std::vector<Key> got = keys_read(back);
  // A note that came back otherwise is named, and so are the pieces read in
  // its place: the notes read of its pitch while it sounds.
  std::vector<Key> unnamed;
  std::vector<Key> named_missing;
  for (const Key& n : without(want, got)) {
    if (!named(spans, n)) unnamed.push_back(n);
    else named_missing.push_back(n);
  }
  tally.named += named_missing.size();
  for (const Key& n : without(got, want)) {
    const bool piece = std::any_of(named_missing.begin(), named_missing.end(), [&](const Key& m) {
      return std::get<0>(m) == std::get<0>(n) && std::get<1>(n) < std::get<1>(m) + std::get<2>(m) - kEps &&
             std::get<1>(m) < std::get<1>(n) + std::get<2>(n) - kEps;
    });
    if (!piece && !named(spans, n)) unnamed.push_back(n);
  }
  EXPECT_TRUE(unnamed.empty()) << "notes that came back otherwise, without a warning: " << listed(unnamed)
                               << "\nwritten: " << listed(want) << "\nread: " << listed(got) << "\n" << xml;
  const auto& chords = back.find("chords")->as_array();
  EXPECT_EQ(chords.size(), s.chords.size()) << xml;
  for (std::size_t i = 0; i < std::min(chords.size(), s.chords.size()); ++i) {
    EXPECT_EQ(chords[i].find("beat")->as_double(), s.chords[i].first) << s.chords[i].second;
    EXPECT_EQ(chords[i].find("text")->as_string(), s.chords[i].second);
  }
  EXPECT_EQ(back.find("pickup")->as_double(), s.pickup);
  leave_for_others(name, request_of(s, parts), reply, s, back, spans);
  ++tally.documents;
  tally.notes += want.size();
  tally.chords += s.chords.size();
  if (!spans.empty()) ++tally.warned_documents;
  for (const Value& w : reply.find("warnings")->as_array()) ++tally.reasons[w.find("reason")->as_string()];
  Song read{s.meter, back.find("pickup")->as_double(), {}, {}};
  for (const Value& part : back.find("parts")->as_array())
    for (auto& line : musicxml_test::front_end_lines(part)) read.voices.push_back(std::move(line));
  // How often a score written without a warning opens with a track for each line it was written from.
  if (spans.empty() && !holds_under(s.voices)) {
    ++tally.plain;
    if (read.voices.size() == s.voices.size()) ++tally.as_written;
  }
  for (const Value& c : chords) read.chords.emplace_back(c.find("beat")->as_double(), c.find("text")->as_string());
  return read;
}

// The note elements of a document whose pitch is `step` and `octave`: their voice and ties.
std::vector<std::string> heads_of(const std::string& xml, const std::string& step, int octave) {
  std::vector<std::string> out;
  for (const std::string& n : musicxml_test::notes_of(xml)) {
    if (n.find("<step>" + step + "</step><octave>" + std::to_string(octave) + "</octave>") == std::string::npos) continue;
    const std::size_t v = n.find("<voice>");
    std::string head = n.substr(v + 7, n.find('<', v + 7) - v - 7);
    if (n.find("<tie type=\"stop\"/>") != std::string::npos) head = "<" + head;
    if (n.find("<tie type=\"start\"/>") != std::string::npos) head += ">";
    out.push_back(head);
  }
  return out;
}

TEST(MusicXmlReadBack, HeldNotesKeepTheirVoiceAndLength) {
  // Each case in one layout or both: the song, the written heads of one
  // pitch (voice, and a tie into and on from each), the warnings given.
  struct Case {
    std::string what;
    Song song;
    std::vector<bool> layouts;  // parts?
    std::string step;
    int octave;
    std::vector<std::string> heads;
    std::vector<std::string> warned;
  };
  const std::string voice_change(notation_core::engrave::musicxml::kVoiceChange);
  const std::string shared(notation_core::engrave::kSharedLength);
  const Case cases[] = {
      // The melody and a harmony line on D5 held over the bar line: each in a
      // voice of its own with its own tie, not two heads of one chord.
      {"a unison held over a bar line",
       {"4/4", 0, {{{72, 0, 1}, {76, 1, 1}, {74, 2, 4}, {72, 6, 2}}, {{69, 0, 1}, {67, 1, 1}, {74, 2, 4}, {64, 6, 2}}}, {}},
       {false}, "D", 5, {"1>", "2>", "<1", "<2"}, {}},
      // One track: E4 for a beat and G4 for four at beat 0, then F4 and E4: G4
      // is written whole in a voice of its own.
      {"a note held under its own line",
       {"4/4", 0, {{{72, 0, 4}}, {{64, 0, 1}, {67, 0, 4}, {65, 1, 1}, {64, 2, 1}}}, {}},
       {false, true}, "G", 4, {"1"}, {}},
      // D5 and B flat 5 held as one chord of a voice go on in two voices when
      // the melody comes in: they are written in two voices from the start.
      {"a chord whose notes part",
       {"5/8", 0, {{{80, 5.5, 3}}, {{74, 1.5, 7}}, {{82, 1.5, 4}}}, {}},
       {false}, "D", 5, {"2>", "<2>", "<2>", "<2>", "<2>", "<2"}, {}},
      // Four lines sound in one bar of a staff that shows three: F4, held over
      // the bar line from a voice of its own, goes on in the chord of E flat 4's.
      {"four lines on one staff",
       {"2/2", 0.5, {{{74, 15.5, 0.5}}, {{69, 15.5, 3.5}}, {{65, 11, 3}}, {{63, 10, 4}}}, {}},
       {false}, "F", 4, {"1>", "<2"}, {voice_change}},
      // One track holding four notes at once: the fourth has no line of its own.
      {"a voice of four held notes",
       {"4/4", 0, {{{72, 0, 4}}, {{60, 0, 4}, {62, 1, 3}, {64, 2, 2}, {65, 3, 1}}}, {}},
       {true}, "F", 4, {"5"}, {shared}},
  };
  for (const Case& c : cases)
    for (const bool parts : c.layouts) {
      SCOPED_TRACE(c.what + (parts ? ", parts" : ", piano"));
      const Value reply = musicxml_test::export_score(request_of(c.song, parts));
      const std::string xml = reply.find("xml")->as_string();
      EXPECT_EQ(heads_of(xml, c.step, c.octave), c.heads) << xml;
      std::vector<std::string> warned;
      for (const Value& w : reply.find("warnings")->as_array()) warned.push_back(w.find("reason")->as_string());
      EXPECT_EQ(warned, c.warned);
      if (c.warned.empty()) {
        EXPECT_EQ(listed(keys_read(musicxml_test::read_back(xml))), listed(keys_of(c.song.voices)));
      }
    }
}

TEST(MusicXmlReadBack, SeededSongsComeBackAsWrittenInBothLayoutsTwice) {
  const std::vector<std::string> offered = meters();
  Random r(117);
  Tally tally;
  std::vector<std::string> sample;
  std::size_t songs = 0;
  for (const std::string& meter : offered)
    for (std::size_t k = 0; k < 12; ++k) {
      const Song s = song_of(r, meter, k);
      const std::string name = meter.substr(0, meter.find('/')) + "-" + meter.substr(meter.find('/') + 1) + "-" +
                               std::to_string(k);
      for (const bool parts : {false, true}) {
        const std::string layout = parts ? "parts" : "piano";
        const Song once = written_and_read(s, parts, name + "-" + layout + "-1", tally);
        written_and_read(once, parts, name + "-" + layout + "-2", tally);
      }
      if (k % 6 == 0)
        for (const bool parts : {false, true})
          sample.push_back(engrave_test::answered_reply_of(request_of(s, parts)).find("xml")->as_string());
      ++songs;
    }
  EXPECT_EQ(musicxml_test::schema_errors(sample), "");
  std::printf("read back: %zu songs in %zu meters, %zu documents of %zu notes and %zu chord symbols; %zu notes came "
              "back otherwise and were named, in %zu documents with warnings\n",
              songs, offered.size(), tally.documents, tally.notes, tally.chords, tally.named, tally.warned_documents);
  for (const auto& [reason, n] : tally.reasons) std::printf("  %zu warnings: %s\n", n, reason.c_str());
  std::printf("  %zu of %zu documents without warnings of songs in lines open with the tracks they were written from\n",
              tally.as_written, tally.plain);
}

}  // namespace
