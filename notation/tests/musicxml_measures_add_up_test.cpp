// Every measure of an exported score adds up: each voice of each bar holds
// the bar's length (a pickup bar the pickup's), a triplet group after a rest
// is written whole with its rest inside the group, every note stands at its
// place or is named by one warning, no warning names a note that is written,
// and every tie ends on a head of its own voice. In the piano layout and with
// one part per voice.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engrave/transcribe.hpp"
#include "engrave_request_support.hpp"
#include "musicxml_export_support.hpp"
#include "tessiro/json/value.hpp"

namespace {

using engrave_test::Pairing;
using engrave_test::Performed;
using engrave_test::Random;
using engrave_test::Voices;
using musicxml_test::Value;

constexpr double kThird = 1.0 / 3.0;

struct Song {
  std::string meter = "4/4";
  double pickup = 0;
  double coarsest = 0.25;
  bool triplets = true;
  Voices voices;
  std::optional<double> grid;  // the grid of every layout, when given
};

// A number of the written text, read the same under every locale.
double number_of(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

double bar_beats(const std::string& meter) {
  const std::size_t slash = meter.find('/');
  return number_of(meter.substr(0, slash)) * 4.0 / number_of(meter.substr(slash + 1));
}

std::string request_of(const Song& s, const std::string& op, bool parts) {
  Value quantize = Value::object();
  quantize.push_member("coarsest", Value(s.coarsest));
  quantize.push_member("triplets", Value(s.triplets));
  Value r = Value::object();
  r.push_member("op", Value(op));
  r.push_member("rules", Value("1.1"));
  r.push_member("meter", Value(s.meter));
  r.push_member("quantize", std::move(quantize));
  r.push_member("melody", Value(0));
  if (s.pickup > 0) r.push_member("pickup", Value(s.pickup));
  if (s.grid) r.push_member("grid", Value(*s.grid));
  r.push_member("voices", engrave_test::voices_value(s.voices));
  if (parts) r.push_member("parts", engrave_test::parts_value(s.voices.size()));
  return tsr::json::to_string(r);
}


// The text between `open` and the next `close` after it, or nothing.
std::optional<std::string> between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t from = text.find(open);
  if (from == std::string::npos) return std::nullopt;
  const std::size_t at = from + open.size();
  return text.substr(at, text.find(close, at) - at);
}

// A head that a note element strikes (not one tied over): its pitch, beat and voice.
struct Struck {
  double pitch = 0;
  double at = 0;
  std::string voice;
};

// A head tied on to the next bar or note: its pitch, where it ends and its voice.
struct TiedOn {
  double pitch = 0;
  double until = 0;
  std::string voice;
};

struct Printed {
  std::vector<std::string> short_measures;  // "part, measure, voice: held of wanted"
  std::vector<std::vector<Struck>> parts;   // the struck heads of each part
  std::vector<std::string> broken_ties;     // "part: pitch until beat in voice", a tie no head of its voice takes up
};

// Reads the document back by its text: every voice's durations in every
// measure, and where each head is struck.
Printed read_printed(const std::string& xml, double bar, double pickup) {
  static const std::map<std::string, int> kStep = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                   {"G", 7}, {"A", 9}, {"B", 11}};
  Printed out;
  for (std::size_t part = xml.find("<part id="); part != std::string::npos; part = xml.find("<part id=", part + 1)) {
    const std::string text = xml.substr(part, xml.find("</part>", part) - part);
    out.parts.emplace_back();
    std::vector<TiedOn> tied_on;
    std::vector<Struck> tied_in;
    double next_start = 0;
    for (std::size_t m = text.find("<measure "); m != std::string::npos; m = text.find("<measure ", m + 1)) {
      const std::string measure = text.substr(m, text.find("</measure>", m) - m);
      const bool implicit = measure.find("implicit=\"yes\"") != std::string::npos;
      const double start = implicit ? bar - pickup : next_start;
      const double length = implicit ? pickup : bar;
      next_start = start + length;
      std::map<std::string, std::int64_t> held;
      std::int64_t position = 0;
      std::int64_t last_start = 0;
      for (std::size_t at = 0;;) {
        const std::size_t note = measure.find("<note", at);
        const std::size_t backup = measure.find("<backup>", at);
        if (note == std::string::npos && backup == std::string::npos) break;
        if (backup < note) {
          position -= std::stoll(*between(measure.substr(backup), "<duration>", "<"));
          at = backup + 1;
          continue;
        }
        if (measure.compare(note, 11, "<notations>") == 0) {
          at = note + 1;
          continue;
        }
        const std::string element = measure.substr(note, measure.find("</note>", note) - note);
        at = note + 1;
        const std::int64_t duration = std::stoll(*between(element, "<duration>", "<"));
        const bool chord = element.find("<chord/>") != std::string::npos;
        const std::int64_t begins = chord ? last_start : position;
        if (const auto step = between(element, "<step>", "<")) {
          const double alter = number_of(between(element, "<alter>", "<").value_or("0"));
          const double octave = number_of(*between(element, "<octave>", "<"));
          const Struck head{12.0 * (octave + 1) + kStep.at(*step) + alter, start + static_cast<double>(begins) / 96.0,
                            *between(element, "<voice>", "<")};
          if (element.find("<tie type=\"stop\"/>") == std::string::npos) out.parts.back().push_back(head);
          else tied_in.push_back(head);
          if (element.find("<tie type=\"start\"/>") != std::string::npos)
            tied_on.push_back({head.pitch, head.at + static_cast<double>(duration) / 96.0, head.voice});
        }
        if (chord) continue;
        last_start = position;
        position += duration;
        held[*between(element, "<voice>", "<")] += duration;
      }
      const auto wanted = static_cast<std::int64_t>(std::llround(length * 96.0));
      for (const auto& [voice, sum] : held)
        if (sum != wanted)
          out.short_measures.push_back("part " + std::to_string(out.parts.size()) + ", measure " +
                                       *between(measure, "number=\"", "\"") + ", voice " + voice + ": " +
                                       std::to_string(sum) + " of " + std::to_string(wanted));
    }
    for (const TiedOn& t : tied_on)
      if (std::none_of(tied_in.begin(), tied_in.end(), [&](const Struck& h) {
            return h.pitch == t.pitch && std::fabs(h.at - t.until) < 1e-6 && h.voice == t.voice;
          }))
        out.broken_ties.push_back("part " + std::to_string(out.parts.size()) + ": " + tsr::json::to_string(Value(t.pitch)) +
                                  " until " + tsr::json::to_string(Value(t.until)) + " in voice " + t.voice);
  }
  return out;
}

bool names_a_note(const std::string& reason) {
  using namespace notation_core::engrave::transcribe;
  return reason == kSameSlot || reason == kNotANumber || reason == kBeforeFirstBar ||
         reason.rfind("cannot write ", 0) == 0;
}

// Checks one document against the song: its measures, its notes and its
// warnings. `heads_of` gives the struck heads that may write voice v, and
// `grid_of` the grid voice v is written on.
template <class HeadsOf, class GridOf>
void check_document(const Song& s, const Value& reply, const Printed& printed, HeadsOf heads_of, GridOf grid_of,
                    const std::string& what) {
  EXPECT_TRUE(printed.short_measures.empty()) << what << ": measures that do not add up: "
                                              << testing::PrintToString(printed.short_measures);
  EXPECT_TRUE(printed.broken_ties.empty()) << what << ": ties that no head takes up: "
                                           << testing::PrintToString(printed.broken_ties);
  std::vector<double> moved;  // places a warning says a note was moved to
  std::vector<double> naming;
  for (const Value& w : reply.find("warnings")->as_array()) {
    const std::string& reason = w.find("reason")->as_string();
    if (reason == notation_core::engrave::transcribe::kOffGrid) moved.push_back(w.find("startBeat")->as_double());
    if (names_a_note(reason)) naming.push_back(w.find("startBeat")->as_double());
  }
  // A note is written when a head of its pitch is struck at its step of the
  // grid or of a triplet group, or at the place a warning moves it to.
  struct Unwritten {
    double onset;
    double reach;
  };
  std::vector<Unwritten> unwritten;
  for (std::size_t v = 0; v < s.voices.size(); ++v) {
    const double reach = std::max(grid_of(v) / 2.0, 0.06) + 1e-6;
    for (const Performed& n : s.voices[v]) {
      bool written = false;
      for (const Struck& h : heads_of(v)) {
        if (h.pitch != n.pitch) continue;
        const bool here = std::fabs(h.at - n.onset) <= reach;
        const bool sent = std::fabs(h.at - n.onset) < 1.0 &&
                          std::any_of(moved.begin(), moved.end(), [&](double m) { return std::fabs(m - h.at) < 1e-6; });
        written = written || here || sent;
      }
      if (!written) unwritten.push_back({n.onset, reach});
    }
  }
  // Each warning that says a note is not written pairs with a note of its
  // own that is not written, at its place; each such note with a warning.
  const auto near = [&](const Unwritten& u, double at) { return std::fabs(at - u.onset) <= u.reach; };
  std::vector<std::vector<std::size_t>> by_warning(naming.size());
  std::vector<std::vector<std::size_t>> by_note(unwritten.size());
  for (std::size_t w = 0; w < naming.size(); ++w)
    for (std::size_t u = 0; u < unwritten.size(); ++u)
      if (near(unwritten[u], naming[w])) {
        by_warning[w].push_back(u);
        by_note[u].push_back(w);
      }
  Pairing warnings_to_notes(by_warning, unwritten.size());
  for (std::size_t w = 0; w < naming.size(); ++w)
    EXPECT_TRUE(warnings_to_notes.pair(w)) << what << ": the warning at " << naming[w]
                                           << " names a note that is written (or one named already): "
                                           << tsr::json::to_string(*reply.find("warnings"));
  Pairing notes_to_warnings(by_note, naming.size());
  for (std::size_t u = 0; u < unwritten.size(); ++u)
    EXPECT_TRUE(notes_to_warnings.pair(u)) << what << ": the note at " << unwritten[u].onset
                                           << " is neither written nor named: "
                                           << tsr::json::to_string(*reply.find("warnings"));
}

// The piano layout and one part per voice. The documents written.
std::vector<std::string> check_song(const Song& s) {
  const double bar = bar_beats(s.meter);
  std::vector<std::string> documents;

  const Value piano = engrave_test::answered_reply_of(request_of(s, "musicxml", false));
  const double grid = engrave_test::answered_reply_of(request_of(s, "engrave", false)).find("grid")->as_double();
  const Printed on_piano = read_printed(piano.find("xml")->as_string(), bar, s.pickup);
  std::vector<Struck> all;
  for (const auto& p : on_piano.parts) all.insert(all.end(), p.begin(), p.end());
  check_document(
      s, piano, on_piano, [&](std::size_t) -> const std::vector<Struck>& { return all; },
      [&](std::size_t) { return grid; }, "piano");
  documents.push_back(piano.find("xml")->as_string());

  const Value parts = engrave_test::answered_reply_of(request_of(s, "musicxml", true));
  const Printed in_parts = read_printed(parts.find("xml")->as_string(), bar, s.pickup);
  std::vector<double> grids;
  for (const auto& voice : s.voices) {
    Song alone = s;
    alone.voices = {voice};
    grids.push_back(engrave_test::answered_reply_of(request_of(alone, "engrave", false)).find("grid")->as_double());
  }
  EXPECT_EQ(in_parts.parts.size(), s.voices.size());
  if (in_parts.parts.size() == s.voices.size())
    check_document(
        s, parts, in_parts, [&](std::size_t v) -> const std::vector<Struck>& { return in_parts.parts[v]; },
        [&](std::size_t v) { return grids[v]; }, "parts");
  documents.push_back(parts.find("xml")->as_string());
  return documents;
}

// The note elements of a measure on one staff, in order.
std::vector<std::string> staff_notes(const std::string& xml, const std::string& number, int staff) {
  std::vector<std::string> out;
  for (const std::string& n : musicxml_test::notes_of(musicxml_test::measure(xml, number)))
    if (n.find("<staff>" + std::to_string(staff) + "</staff>") != std::string::npos) out.push_back(n);
  return out;
}

bool triplet(const std::string& note) {
  return note.find("<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>") !=
         std::string::npos;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(MusicXmlMeasures, ATripletAfterTheOpeningRestIsOneGroupWithItsRest) {
  struct Case {
    std::string what;
    std::string meter;
    double low;  // C, D, E from here: treble or bass staff
    double coarsest;
    bool parts;
  };
  const Case cases[] = {
      {"4/4", "4/4", 72, 0.25, false},           {"6/8", "6/8", 72, 0.25, false},
      {"lower staff", "4/4", 48, 0.25, false},   {"parts", "4/4", 72, 0.25, true},
      {"grid of eighths", "4/4", 72, 0.125, false}, {"grid of halves", "4/4", 72, 0.5, false},
  };
  for (const Case& c : cases) {
    Song s;
    s.meter = c.meter;
    s.coarsest = c.coarsest;
    // The melody stays on the upper staff: a second voice brings the lower one.
    s.voices = {{{c.low, kThird, kThird}, {c.low + 2, 2 * kThird, kThird}, {c.low + 4, 1, 1}}};
    if (c.low < 60) s.voices.insert(s.voices.begin(), {{79, 0, 2}});
    const std::string xml = musicxml_test::xml_of(request_of(s, "musicxml", c.parts));
    const auto notes = staff_notes(xml, "1", c.low < 60 ? 2 : 1);
    ASSERT_GE(notes.size(), 3u) << c.what << xml;
    // A triplet-eighth rest opens the group, and the group closes after D.
    EXPECT_TRUE(has(notes[0], "<rest/>") && has(notes[0], "<duration>32</duration>") && triplet(notes[0]) &&
                has(notes[0], "<tuplet type=\"start\""))
        << c.what << notes[0];
    EXPECT_TRUE(has(notes[1], "<step>C</step>") && has(notes[1], "<duration>32</duration>") && triplet(notes[1]))
        << c.what << notes[1];
    EXPECT_TRUE(has(notes[2], "<step>D</step>") && has(notes[2], "<tuplet type=\"stop\"")) << c.what << notes[2];
    const Printed printed = read_printed(xml, bar_beats(c.meter), 0);
    EXPECT_TRUE(printed.short_measures.empty()) << c.what << testing::PrintToString(printed.short_measures);
  }
}

TEST(MusicXmlMeasures, APickupOfAThirdOfABeatIsATripletEighth) {
  struct Case {
    std::string what;
    std::string meter;
    bool triplets;
    bool parts;
  };
  const Case cases[] = {
      {"4/4", "4/4", true, false},
      {"7/8", "7/8", true, false},
      {"without triplet groups", "4/4", false, false},
      {"parts", "3/4", true, true},
  };
  for (const Case& c : cases) {
    Song s;
    s.meter = c.meter;
    s.triplets = c.triplets;
    s.pickup = kThird;
    const double bar = bar_beats(c.meter);
    s.voices = {{{67, bar - kThird, kThird}, {72, bar, 1}, {74, bar + 1, 1}}};
    const std::string xml = musicxml_test::xml_of(request_of(s, "musicxml", c.parts));
    // The upbeat is one triplet eighth in a group of its own; the lower staff
    // holds a triplet-eighth rest.
    const auto upper = staff_notes(xml, "0", 1);
    ASSERT_EQ(upper.size(), 1u) << c.what << xml;
    EXPECT_TRUE(has(upper[0], "<step>G</step>") && has(upper[0], "<duration>32</duration>") && triplet(upper[0]) &&
                has(upper[0], "<tuplet type=\"start\"") && has(upper[0], "<tuplet type=\"stop\""))
        << c.what << upper[0];
    if (!c.parts) {
      const auto lower = staff_notes(xml, "0", 2);
      ASSERT_EQ(lower.size(), 1u) << c.what << xml;
      EXPECT_TRUE(has(lower[0], "<rest/>") && has(lower[0], "<duration>32</duration>") && triplet(lower[0]))
          << c.what << lower[0];
    }
    const Printed printed = read_printed(xml, bar, kThird);
    EXPECT_TRUE(printed.short_measures.empty()) << c.what << testing::PrintToString(printed.short_measures);
  }
}

TEST(MusicXmlMeasures, WarningsNameOnlyWhatIsNotWritten) {
  // Every note is written: the upper staff's line, which holds the three
  // voices at once, leaves A5 out, but the part of A5's own voice writes it.
  // What the warnings name are the notes moved to the grid, as their parts
  // write them: the two of the lowest voice, A5 (6.62 to 6.5) and the top
  // note (6.666667 to 6.75).
  const Value reply = engrave_test::answered_reply_of(
      R"({"op":"musicxml","rules":"1.1","meter":"4/4","key":{"tonicPc":0,"mode":"major","tonicName":"C"},)"
      R"("quantize":{"coarsest":0.5,"triplets":true},"melody":0,"tempo":100,)"
      R"("voices":[[[92,6.666667,1]],[[81,6.62,0.25]],[[64,5.333333,0.25],[66,5.583333,0.666667]]]})");
  EXPECT_EQ(tsr::json::to_string(*reply.find("warnings")),
            R"([{"bar":1,"reason":"rhythm does not fit the grid; written to the nearest grid step","startBeat":5.25},)"
            R"({"bar":1,"reason":"rhythm does not fit the grid; written to the nearest grid step","startBeat":5.5},)"
            R"({"bar":1,"reason":"rhythm does not fit the grid; written to the nearest grid step","startBeat":6.5},)"
            R"({"bar":1,"reason":"rhythm does not fit the grid; written to the nearest grid step","startBeat":6.75}])");
}

TEST(MusicXmlMeasures, ANoteHeldOverAChordIsTiedIntoEveryBarItSoundsIn) {
  // In 3/8 B flat is held two bars and more above a chord whose other notes
  // end sooner: the part writes it in bar 3 as well, tied over from bar 2.
  Song s;
  s.meter = "3/8";
  s.voices = {{{82, 0, 4}, {73, 0, 2}, {69, 0, 2}, {84, 4.5, 1}}};
  for (const bool parts : {false, true}) {
    const std::string xml = musicxml_test::xml_of(request_of(s, "musicxml", parts));
    const auto bar3 = staff_notes(xml, "3", 1);
    EXPECT_TRUE(std::any_of(bar3.begin(), bar3.end(), [](const std::string& n) {
      return has(n, "<step>B</step><alter>-1</alter><octave>5</octave>") && has(n, "<tie type=\"stop\"/>");
    })) << parts << xml;
    const Printed printed = read_printed(xml, 1.5, 0);
    EXPECT_TRUE(printed.short_measures.empty() && printed.broken_ties.empty())
        << testing::PrintToString(printed.short_measures) << testing::PrintToString(printed.broken_ties);
  }
}

TEST(MusicXmlMeasures, EveryPartKeepsTheScoresPickup) {
  struct Case {
    std::string what;
    Voices voices;
    bool pickup;  // the score keeps it
  };
  const Case cases[] = {
      {"every voice in the pickup", {{{72, 3, 1}, {74, 4, 4}}, {{48, 3, 5}}}, true},
      {"a voice starting before the pickup", {{{72, 3, 1}, {74, 4, 4}}, {{48, 2.5, 5.5}}}, false},
  };
  for (const Case& c : cases) {
    Song s;
    s.pickup = 1;
    s.voices = c.voices;
    const std::string xml = musicxml_test::xml_of(request_of(s, "musicxml", true));
    const std::string first = c.pickup ? "<measure number=\"0\" implicit=\"yes\">" : "<measure number=\"1\">";
    for (const std::string part : {"<part id=\"P1\">", "<part id=\"P2\">"}) {
      const std::size_t at = xml.find(part);
      ASSERT_NE(at, std::string::npos) << c.what;
      EXPECT_EQ(xml.compare(xml.find("<measure ", at), first.size(), first), 0) << c.what << ": " << part << xml;
    }
    const Printed printed = read_printed(xml, 4, c.pickup ? 1 : 0);
    EXPECT_TRUE(printed.short_measures.empty()) << c.what << testing::PrintToString(printed.short_measures);
  }
}

// A voice of figures from `from` to `to`: triplet groups (eighths over a
// beat, quarters over two) with none, one or two of their parts at rest,
// quintuplets after a rest of one to three fifths, and plain notes and
// chords; now and then a note ends early and leaves a rest before the next
// figure.
std::vector<Performed> figures(Random& r, double low, double from, double to, bool held = true) {
  std::vector<Performed> out;
  const auto note = [&](double at, double length) {
    const double played = r.pick(std::vector<double>{1, 1, 0.9, 0.5, 2});
    out.push_back({low + std::floor(r.unit() * 12), at, length * (held ? played : std::min(played, 1.0))});
  };
  double t = from;
  while (t < to) {
    const double kind = r.unit();
    if (kind < 0.45) {
      const double span = r.unit() < 0.7 ? 1.0 : 2.0;
      const double start = std::ceil(t / span - 1e-9) * span;
      if (start > t + 1e-9) note(t, start - t);  // up to the group, or a rest when it ends early
      const int rests = static_cast<int>(r.next() % 3);  // parts at rest at the group's start
      for (int k = rests; k < 3; ++k)
        if (k == rests || r.unit() < 0.85) note(start + k * span / 3.0, span / 3.0);
      t = start + span;
    } else if (kind < 0.6) {
      const double start = std::ceil(t - 1e-9);
      if (start > t + 1e-9) note(t, start - t);
      const int rests = 1 + static_cast<int>(r.next() % 3);
      for (int k = rests; k < 5; ++k) note(start + k * 0.2, 0.2);
      t = start + 1.0;
    } else {
      const double length = r.pick(std::vector<double>{0.25, 0.5, 0.5, 1, 1.5});
      note(t, length);
      // Now and then a chord, some of its notes held on over the next ones.
      if (r.unit() < 0.2)
        for (const double below : {4.0, 7.0}) {
          const double chord_note = r.pick(std::vector<double>{length, 2.0});
          out.push_back({out.back().pitch - below, t, held ? chord_note : out.back().duration});
        }
      t += length;
    }
    if (r.unit() < 0.15) t += r.pick(std::vector<double>{kThird, 0.5, 1});
  }
  return out;
}

// The upbeat of a pickup: its notes, or a rest for the whole pickup.
std::vector<Performed> upbeat(Random& r, double low, double bar, double pickup) {
  const double from = bar - pickup;
  if (r.unit() < 0.2) return {};
  if (std::fabs(pickup - kThird) < 1e-9 || (std::fabs(pickup - 2 * kThird) < 1e-9 && r.unit() < 0.5))
    return {{low + 4, from, pickup}};
  if (std::fabs(pickup - 2 * kThird) < 1e-9) return {{low + 4, from, kThird}, {low + 7, from + kThird, kThird}};
  if (pickup >= 1 && r.unit() < 0.5) return {{low + 2, from, pickup - 0.5}, {low + 4, bar - 0.5, 0.5}};
  return {{low + 4, from, pickup}};
}

TEST(MusicXmlMeasures, ASeededTableAddsUpInEveryLayout) {
  const std::vector<std::string> meters = {"4/4", "3/4", "6/8", "7/8", "5/8"};
  const std::vector<double> pickups = {0, kThird, 0.5, 2 * kThird, 1, 1.5};
  Random r(103);
  std::vector<std::string> documents;
  std::size_t songs = 0;
  for (std::size_t k = 0; k < 540; ++k) {
    Song s;
    s.meter = meters[k % meters.size()];
    const std::size_t voices = 1 + (k / meters.size()) % 3;
    s.pickup = pickups[(k / (meters.size() * 3)) % pickups.size()];
    s.coarsest = r.pick(std::vector<double>{0.25, 0.25, 0.125, 0.5});
    s.triplets = r.unit() < 0.85;
    const double bar = bar_beats(s.meter);
    for (std::size_t v = 0; v < voices; ++v) {
      const double low = 72.0 - 14.0 * static_cast<double>(v);
      std::vector<Performed> notes;
      if (s.pickup > 0) notes = upbeat(r, low, bar, s.pickup);
      const std::vector<Performed> body = figures(r, low, bar, 4 * bar);
      notes.insert(notes.end(), body.begin(), body.end());
      if (s.pickup == 0) {
        const std::vector<Performed> first = figures(r, low, r.pick(std::vector<double>{0, kThird, 0.5, 1}), bar);
        notes.insert(notes.begin(), first.begin(), first.end());
      }
      s.voices.push_back(std::move(notes));
    }
    SCOPED_TRACE(request_of(s, "musicxml", false));
    const std::vector<std::string> written = check_song(s);
    if (k % 9 == 0) documents.insert(documents.end(), written.begin(), written.end());
    ++songs;
  }
  EXPECT_EQ(musicxml_test::schema_errors(documents), "");
  std::printf("measures: %zu songs in both layouts, every measure full\n", songs);
}

// The places a document's warnings say notes were moved to.
std::vector<double> moved_to(const Value& reply) {
  std::vector<double> out;
  for (const Value& w : reply.find("warnings")->as_array())
    if (w.find("reason")->as_string() == notation_core::engrave::transcribe::kOffGrid)
      out.push_back(w.find("startBeat")->as_double());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(MusicXmlMeasures, ThePianoLayoutWarnsTheNotesItMovesAsThePartsDo) {
  // Songs of two and three voices on one grid, a line above the melody on its
  // staff and lines below, triplets in one voice against duplets in another:
  // a note is written in the same place in both layouts, so both name the
  // same places a note was moved to.
  Random r(271);
  std::size_t songs = 0;
  std::size_t moves = 0;
  for (std::size_t k = 0; k < 240; ++k) {
    Song s;
    s.meter = k % 3 == 0 ? "3/4" : "4/4";
    s.grid = r.pick(std::vector<double>{0.25, 0.25, 0.125, 0.5});
    s.triplets = r.unit() < 0.85;
    const double bar = bar_beats(s.meter);
    const std::size_t voices = 2 + k % 2;
    for (std::size_t v = 0; v < voices; ++v) {
      // The melody, a line a sixth above it, and one below on the lower staff.
      const double low = v == 0 ? 67.0 : v == 1 ? 76.0 : 43.0;
      // Lines of notes that each end by the next one's start: a note held
      // over its own voice's next notes is written by a line of its own,
      // which a staff too full for it does not have.
      std::vector<Performed> notes = figures(r, low, 0, 4 * bar, false);
      // Now and then played off the grid by a little, still after the note
      // before and before the next.
      for (std::size_t i = 0; i < notes.size(); ++i) {
        if (r.unit() >= 0.15) continue;
        const double onset = std::max(0.0, notes[i].onset + r.pick(std::vector<double>{-0.1, -0.07, 0.07, 0.09}));
        const bool apart = std::all_of(notes.begin(), notes.end(), [&](const Performed& m) {
          if (&m == &notes[i] || m.onset == notes[i].onset) return true;
          return m.onset < notes[i].onset ? m.onset + m.duration <= onset : onset + notes[i].duration <= m.onset;
        });
        if (apart) notes[i].onset = onset;
      }
      s.voices.push_back(std::move(notes));
    }
    SCOPED_TRACE(request_of(s, "musicxml", false));
    const std::vector<double> piano = moved_to(engrave_test::answered_reply_of(request_of(s, "musicxml", false)));
    const std::vector<double> parts = moved_to(engrave_test::answered_reply_of(request_of(s, "musicxml", true)));
    EXPECT_EQ(testing::PrintToString(piano), testing::PrintToString(parts));
    moves += parts.size();
    ++songs;
  }
  std::printf("moved notes: %zu songs, %zu places warned alike in both layouts\n", songs, moves);
}

// The notes of a read document: (pitch, start, duration), rounded to 1e-6 beat, in order.
std::vector<std::string> notes_read(const std::string& xml) {
  std::vector<std::string> out;
  const Value back = musicxml_test::read_back(xml);
  for (const Value& part : back.find("parts")->as_array())
    for (const Value& v : part.find("voices")->as_array())
      for (const Value& n : v.find("notes")->as_array()) {
        const auto text = [](double x) { return tsr::json::to_string(Value(std::round(x * 1e6) / 1e6)); };
        out.push_back(text(n.find("pitch")->as_double()) + " at " + text(n.find("start")->as_double()) + " for " +
                      text(n.find("duration")->as_double()));
      }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> notes_played(const Voices& voices) {
  std::vector<std::string> out;
  for (const auto& v : voices)
    for (const Performed& n : v) {
      const auto text = [](double x) { return tsr::json::to_string(Value(std::round(x * 1e6) / 1e6)); };
      out.push_back(text(n.pitch) + " at " + text(n.onset) + " for " + text(n.duration));
    }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MusicXmlMeasures, ATripletThatBeginsWithARestAfterANoteIsWrittenAsPlayed) {
  // A note, then a triplet group that begins with a rest: C5 for a beat, a
  // third of a beat's rest and D5 for two thirds; or C5 for two beats, two
  // thirds' rest and D5 for four thirds. At the song's start, later in the
  // song and in a pickup, on grids of quarters and eighths, on either staff
  // and in both layouts, every note comes back where and as long as it was
  // played, the rest between them kept, and nothing is warned.
  struct Case {
    std::string what;
    double from;    // C5's beat
    double pickup;  // 0: none
    double beat;    // the group's length in beats over three
    double low;     // C's pitch
  };
  const Case cases[] = {
      {"song start", 0, 0, 1, 72},           {"second bar", 4, 0, 1, 72},   {"second beat", 1, 0, 1, 72},
      {"pickup", 3, 1, 1, 72},               {"pickup of two beats", 2, 2, 1, 72},
      {"quarter triplets", 0, 0, 2, 72},     {"quarter triplets, pickup", 2, 2, 2, 72},
      {"lower staff", 4, 0, 1, 48},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases)
    for (const double coarsest : {0.25, 0.125}) {
      Song s;
      s.pickup = c.pickup;
      s.coarsest = coarsest;
      const double third = c.beat / 3.0;
      s.voices = {{{c.low, c.from, c.beat}, {c.low + 2, c.from + c.beat + third, 2 * third},
                   {c.low + 4, c.from + 2 * c.beat, 1}, {c.low + 5, c.from + 2 * c.beat + 1, 1}}};
      SCOPED_TRACE(c.what + ", coarsest " + tsr::json::to_string(Value(coarsest)));
      const std::vector<std::string> written = check_song(s);
      for (std::size_t layout = 0; layout < 2; ++layout) {
        const Value reply = engrave_test::answered_reply_of(request_of(s, "musicxml", layout == 1));
        EXPECT_EQ(tsr::json::to_string(*reply.find("warnings")), "[]") << layout;
        EXPECT_EQ(testing::PrintToString(notes_read(written[layout])), testing::PrintToString(notes_played(s.voices)))
            << layout << written[layout];
      }
      documents.insert(documents.end(), written.begin(), written.end());
    }
  EXPECT_EQ(musicxml_test::schema_errors(documents), "");
}

TEST(MusicXmlMeasures, ASongWithoutAKeyIsWrittenWithoutAKeySignature) {
  // No key: no key signature (not C major's), and none is read back; with a
  // key, its signature. In both layouts, and when nothing is engraved.
  Song s;
  s.voices = {{{72, 0, 1}, {66, 1, 1}, {67, 2, 2}}, {{48, 0, 4}}};
  for (const bool parts : {false, true}) {
    SCOPED_TRACE(parts ? "parts" : "piano");
    check_song(s);
    const std::string xml = musicxml_test::xml_of(request_of(s, "musicxml", parts));
    EXPECT_EQ(musicxml_test::count(xml, "<key>"), 0u) << xml;
    EXPECT_EQ(musicxml_test::read_back(xml).find("key"), nullptr);
    std::string keyed = request_of(s, "musicxml", parts);
    keyed.insert(1, R"("key":{"tonicPc":7,"mode":"major","tonicName":"G"},)");
    const std::string with_key = musicxml_test::xml_of(keyed);
    EXPECT_EQ(musicxml_test::count(with_key, "<key><fifths>1</fifths></key>"), parts ? 2u : 1u);
    EXPECT_EQ(tsr::json::to_string(*musicxml_test::read_back(with_key).find("key")),
              R"({"fifths":1,"mode":"major","tonicPc":7})");
  }
  const std::string nothing = musicxml_test::xml_of(R"({"voices": [], "rules": "1.1"})");
  EXPECT_EQ(musicxml_test::count(nothing, "<key>"), 0u) << nothing;
}

}  // namespace
