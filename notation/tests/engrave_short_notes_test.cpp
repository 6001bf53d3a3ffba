// Very short notes next to others (a grace note or a flam played on a
// keyboard, a 128th of an imported score): a note is written at one place
// only, never in a chord with a note of its voice that it did not sound
// together with, never past the next note of its voice, and a note that
// cannot be written is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engrave/transcribe.hpp"
#include "engrave_request_support.hpp"
#include "tessiro/json/value.hpp"

namespace {

using tsr::json::Value;

using engrave_test::Performed;
using engrave_test::reply_of;
using engrave_test::Voices;

std::string request_of(const Voices& voices, bool triplets, const std::string& op, const std::string& rules) {
  Value quantize = Value::object();
  quantize.push_member("coarsest", Value(0.25));
  quantize.push_member("triplets", Value(triplets));
  Value r = Value::object();
  r.push_member("op", Value(op));
  r.push_member("voices", engrave_test::voices_value(voices));
  r.push_member("quantize", std::move(quantize));
  r.push_member("rules", Value(rules));
  return tsr::json::to_string(r);
}

double number(const Value& v, const char* key) {
  const Value* x = v.find(key);
  return x != nullptr && x->is_number() ? x->as_double() : 0.0;
}

bool flag(const Value& v, const char* key) {
  const Value* x = v.find(key);
  return x != nullptr && x->is_bool() && x->as_bool();
}

// One note event of the reply as the checks read it.
struct Event {
  double start = 0;
  double end = 0;
  bool tied_from = false;
  std::vector<std::pair<std::size_t, std::size_t>> heads;  // sources
};

std::vector<Event> note_events(const Value& decisions, std::size_t& heads) {
  std::vector<Event> out;
  heads = 0;
  for (const Value& bar : decisions.find("bars")->as_array())
    for (const Value& staff : bar.as_array())
      for (const Value& part : staff.find("parts")->as_array())
        for (const Value& e : part.find("events")->as_array()) {
          if (e.find("kind")->as_string() != "note") continue;
          Event ev{number(e, "start"), number(e, "start") + number(e, "duration"), flag(e, "tiedFrom"), {}};
          for (const Value& h : e.find("heads")->as_array()) {
            ++heads;
            const Value* src = h.find("src");
            if (src != nullptr && src->is_array())
              ev.heads.emplace_back(static_cast<std::size_t>(src->as_array()[0].as_double()),
                                    static_cast<std::size_t>(src->as_array()[1].as_double()));
          }
          out.push_back(std::move(ev));
        }
  return out;
}

bool overlapped(const Performed& a, const Performed& b) {
  if (a.onset == b.onset) return true;
  const Performed& first = a.onset < b.onset ? a : b;
  const Performed& second = a.onset < b.onset ? b : a;
  return second.onset < first.onset + first.duration - 1e-9;
}

// The written place of every performed note: the start of its one attack
// and the end of the tied pieces that continue it.
struct Place {
  double start = 0;
  double end = 0;
};

// Checks the decisions of one request; the notes left out, by source.
std::vector<std::pair<std::size_t, std::size_t>> check_decisions(const Voices& voices, const Value& decisions) {
  std::size_t head_count = 0;
  const std::vector<Event> events = note_events(decisions, head_count);
  using Source = std::pair<std::size_t, std::size_t>;
  std::map<Source, std::vector<const Event*>> by_note;
  for (const Event& e : events)
    for (const Source& s : e.heads) by_note[s].push_back(&e);
  std::map<Source, Place> placed;
  for (auto& [source, list] : by_note) {
    SCOPED_TRACE("note " + std::to_string(source.first) + "/" + std::to_string(source.second));
    std::sort(list.begin(), list.end(), [](const Event* a, const Event* b) { return a->start < b->start; });
    // One attack, then only the tied pieces that continue it.
    EXPECT_FALSE(list.front()->tied_from);
    Place p{list.front()->start, list.front()->end};
    for (std::size_t k = 1; k < list.size(); ++k) {
      EXPECT_TRUE(list[k]->tied_from && std::fabs(list[k]->start - p.end) < 1e-6)
          << "written again at " << list[k]->start;
      p.end = std::max(p.end, list[k]->end);
    }
    placed[source] = p;
  }
  // A chord holds notes of one voice only when they sounded together.
  for (const Event& e : events)
    for (std::size_t a = 0; a < e.heads.size(); ++a)
      for (std::size_t b = a + 1; b < e.heads.size(); ++b) {
        const Source& x = e.heads[a];
        const Source& y = e.heads[b];
        if (x.first != y.first) continue;
        EXPECT_TRUE(overlapped(voices[x.first][x.second], voices[y.first][y.second]))
            << "notes " << x.second << " and " << y.second << " of voice " << x.first << " in one chord at " << e.start;
      }
  // A written note ends by the start of the next note of its voice that it
  // did not sound together with.
  std::vector<Source> left_out;
  for (std::size_t v = 0; v < voices.size(); ++v)
    for (std::size_t i = 0; i < voices[v].size(); ++i) {
      const auto at = placed.find({v, i});
      if (at == placed.end()) {
        left_out.emplace_back(v, i);
        continue;
      }
      const Performed& n = voices[v][i];
      const Place* next = nullptr;
      double next_onset = 0;
      for (std::size_t j = 0; j < voices[v].size(); ++j) {
        const Performed& m = voices[v][j];
        const auto written = placed.find({v, j});
        if (j == i || written == placed.end() || m.onset <= n.onset || overlapped(n, m)) continue;
        if (next == nullptr || m.onset < next_onset) {
          next = &written->second;
          next_onset = m.onset;
        }
      }
      if (next == nullptr) continue;
      EXPECT_LE(at->second.end, next->start + 1e-6)
          << "note " << i << " of voice " << v << " written from " << at->second.start << " past " << next->start;
    }
  // Every note left out is reported as a collision at the place it would
  // have taken (within 0.06 beat and half a grid step of its onset; a chord
  // once), and no other collision is reported. Besides these, only notes moved to the grid
  // or written one grid step long are reported.
  using notation_core::engrave::transcribe::kOffGrid;
  using notation_core::engrave::transcribe::kSameSlot;
  using notation_core::engrave::transcribe::kTooShort;
  const double grid = number(decisions, "grid");
  std::vector<double> reported;
  for (const Value& w : decisions.find("warnings")->as_array()) {
    const std::string& reason = w.find("reason")->as_string();
    EXPECT_TRUE(reason == kSameSlot || reason == kOffGrid || reason == kTooShort) << tsr::json::to_string(w);
    if (reason == kSameSlot) reported.push_back(number(w, "startBeat"));
  }
  const auto near = [&](double at, const Source& s) {
    return std::fabs(at - voices[s.first][s.second].onset) <= 0.06 + grid / 2 + 1e-6;
  };
  for (const Source& s : left_out)
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [&](double at) { return near(at, s); }))
        << "note " << s.second << " of voice " << s.first << " left out unreported";
  for (const double at : reported)
    EXPECT_TRUE(std::any_of(left_out.begin(), left_out.end(), [&](const Source& s) { return near(at, s); }))
        << "a collision reported at " << at << " where every note is written";
  return left_out;
}

// Both rule editions, both operations: the MusicXML reply writes the heads
// that the decisions hold and carries the same warnings.
std::vector<std::pair<std::size_t, std::size_t>> check(const Voices& voices, bool triplets) {
  std::vector<std::pair<std::size_t, std::size_t>> left_out;
  for (const std::string rules : {"1.1", "2026-10"}) {
    SCOPED_TRACE(rules);
    const Value decisions = reply_of(request_of(voices, triplets, "engrave", rules));
    left_out = check_decisions(voices, decisions);
    const Value xml = reply_of(request_of(voices, triplets, "musicxml", rules));
    std::size_t heads = 0;
    note_events(decisions, heads);
    EXPECT_EQ(static_cast<std::size_t>(number(xml, "noteCount")), heads);
    EXPECT_EQ(tsr::json::to_string(*xml.find("warnings")), tsr::json::to_string(*decisions.find("warnings")));
  }
  return left_out;
}

std::string heads_text(const Value& decisions) {
  std::string out;
  for (const Value& bar : decisions.find("bars")->as_array())
    for (const Value& e : bar.as_array()[0].find("parts")->as_array()[0].find("events")->as_array()) {
      if (e.find("kind")->as_string() != "note") continue;
      out += (out.empty() ? "" : " ") + tsr::json::to_string(*e.find("start")) + ":" + e.find("value")->as_string();
      for (const Value& h : e.find("heads")->as_array()) out += "/" + tsr::json::to_string(*h.find("pitch"));
    }
  return out;
}

TEST(EngraveShortNotes, TheReportedRequests) {
  struct Case {
    Voices voices;
    std::string written;
    std::string warned;
  };
  const Case cases[] = {
      // A D5 of 0.04 beat before E5 on the beat: E5 alone on the beat, not a chord of the two.
      {{{{72, 0, 1}, {74, 1, 0.04}, {76, 1.04, 0.96}, {77, 2, 2}}}, "0:quarter/72 1:quarter/76 2:half/77", "1"},
      // E5 of 0.05 beat just before the bar line: not a whole note with F5.
      {{{{72, 0, 3.9}, {74, 3.9, 0.05}, {76, 3.95, 0.05}, {77, 4, 4}}},
       "0:half/72 2:quarter/72 3:eighth/72 3.5:16th/72 3.875:32nd/74 4:whole/77", "4"},
      // D5 and E5 of 0.03 beat each before F5: E5 written once.
      {{{{72, 0, 1}, {74, 1, 0.03}, {76, 1.03, 0.03}, {77, 1.06, 0.94}, {79, 2, 2}}},
       "0:quarter/72 1:64th/76 1.0625:32nd/77 1.25:16th/77 1.5:eighth/77 2:half/79", "1"},
  };
  for (const Case& c : cases) {
    const Value decisions = reply_of(request_of(c.voices, true, "engrave", "1.1"));
    EXPECT_EQ(heads_text(decisions), c.written);
    const auto& warnings = decisions.find("warnings")->as_array();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(tsr::json::to_string(*warnings[0].find("startBeat")), c.warned);
    EXPECT_EQ(warnings[0].find("reason")->as_string(), notation_core::engrave::transcribe::kSameSlot);
    check(c.voices, true);
  }
}

// A phrase, and the index of the note that gets a short note beside it.
struct Phrase {
  const char* name;
  std::vector<Performed> notes;
  std::size_t at;
};

// The phrase with short notes of `d` beats put next to note `at` in one of
// the ways a hand plays them.
std::vector<Performed> ornamented(const Phrase& p, const std::string& kind, double d) {
  std::vector<Performed> out = p.notes;
  Performed& main = out[p.at];
  const double t = main.onset;
  const double grace = main.pitch + 2;
  const auto end_previous_at = [&](double x) {
    Performed& previous = out[p.at - 1];
    previous.duration = std::min(previous.duration, x - previous.onset);
  };
  std::vector<Performed> added;
  if (kind == "before") {
    end_previous_at(t - d);
    added = {{grace, t - d, d}};
  } else if (kind == "held-before") {
    // held a little into the note it leads to
    end_previous_at(t - d);
    added = {{grace, t - d, 1.5 * d}};
  } else if (kind == "chord-before") {
    end_previous_at(t - d);
    added = {{grace, t - d, d}, {grace + 3, t - d, d}};
  } else if (kind == "before-chord") {
    end_previous_at(t - d);
    added = {{grace, t - d, d}, {main.pitch - 4, t, main.duration}};
  } else if (kind == "after") {
    added = {{grace, t, d}};
    main.onset += d;
    main.duration -= d;
  } else {  // "between": two in a row, then the note
    added = {{grace, t, d}, {grace - 1, t + d, d}};
    main.onset += 2 * d;
    main.duration -= 2 * d;
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(p.at), added.begin(), added.end());
  return out;
}

TEST(EngraveShortNotes, AGeneratedTable) {
  const double third = 1.0 / 3.0;
  const std::vector<Phrase> phrases = {
      {"on the beat", {{72, 0, 1}, {74, 1, 1}, {76, 2, 1}, {77, 3, 1}, {79, 4, 4}}, 1},
      {"on the bar line", {{72, 0, 1}, {74, 1, 1}, {76, 2, 1}, {77, 3, 1}, {79, 4, 4}}, 4},
      {"off the beat", {{72, 0, 1.5}, {74, 1.5, 0.5}, {76, 2, 1}, {77, 3, 0.5}, {76, 3.5, 0.5}, {79, 4, 4}}, 1},
      {"off the last beat", {{72, 0, 1.5}, {74, 1.5, 0.5}, {76, 2, 1}, {77, 3, 0.5}, {76, 3.5, 0.5}, {79, 4, 4}}, 4},
      {"in a triplet",
       {{72, 0, 1}, {74, 1, third}, {76, 1 + third, third}, {77, 1 + 2 * third, third}, {79, 2, 2}, {81, 4, 4}}, 2},
      {"after a triplet",
       {{72, 0, 1}, {74, 1, third}, {76, 1 + third, third}, {77, 1 + 2 * third, third}, {79, 2, 2}, {81, 4, 4}}, 4},
  };
  std::size_t cases = 0;
  std::size_t left_out = 0;
  for (const Phrase& p : phrases)
    for (const std::string kind : {"before", "held-before", "chord-before", "before-chord", "after", "between"})
      for (const double d : {0.02, 0.04, 0.05, 0.06})
        for (const std::string company : {"alone", "held bass", "same rhythm", "plain melody"})
          for (const bool triplets : {true, false}) {
            SCOPED_TRACE(std::string(p.name) + ", " + kind + " " + std::to_string(d) + ", " + company +
                         (triplets ? ", triplets" : ""));
            const std::vector<Performed> line = ornamented(p, kind, d);
            std::vector<Performed> lower = p.notes;
            for (Performed& n : lower) n.pitch -= 4;
            Voices voices;
            if (company == "alone") voices = {line};
            else if (company == "held bass") voices = {line, {{48, 0, 4}, {50, 4, 4}}};
            else if (company == "same rhythm") voices = {line, lower};
            else voices = {p.notes, ornamented(Phrase{p.name, lower, p.at}, kind, d)};
            const auto out = check(voices, triplets);
            // Only short notes are ever left out.
            for (const auto& [v, i] : out) EXPECT_LT(voices[v][i].duration, 0.1) << "note " << i << " of voice " << v;
            left_out += out.size();
            ++cases;
          }
  EXPECT_EQ(cases, 1152u);
  std::printf("short notes: %zu requests checked in both editions, %zu notes left out and reported\n", cases,
              left_out);
}

}  // namespace
