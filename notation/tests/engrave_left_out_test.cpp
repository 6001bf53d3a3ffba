// Every note of a request is written or named: a note that no event of the
// score holds as a head is reported by a warning of its own at its slot, in
// the piano layout of both rule editions and with one part per voice, and
// no note is reported twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engrave/musicxml.hpp"
#include "engrave/transcribe.hpp"
#include "engrave_request_support.hpp"
#include "tessiro/json/value.hpp"

namespace {

using tsr::json::Value;

using engrave_test::Pairing;
using engrave_test::Performed;
using engrave_test::Random;
using engrave_test::Voices;

struct Shape {
  Voices voices;
  std::optional<double> grid = std::nullopt;  // an explicit grid
  bool triplets = true;
  double coarsest = 0.25;
  std::optional<std::string> one_staff = std::nullopt;
};

std::string request_of(const Shape& s, const std::string& op, const std::string& rules, bool parts) {
  Value quantize = Value::object();
  quantize.push_member("coarsest", Value(s.coarsest));
  quantize.push_member("triplets", Value(s.triplets));
  Value r = Value::object();
  r.push_member("op", Value(op));
  r.push_member("voices", engrave_test::voices_value(s.voices));
  r.push_member("quantize", std::move(quantize));
  if (s.grid) r.push_member("grid", Value(*s.grid));
  if (s.one_staff) r.push_member("oneStaff", Value(*s.one_staff));
  r.push_member("melody", Value(0));
  r.push_member("meter", Value("4/4"));
  r.push_member("rules", Value(rules));
  if (parts) r.push_member("parts", engrave_test::parts_value(s.voices.size()));
  return tsr::json::to_string(r);
}


using Source = std::pair<std::size_t, std::size_t>;

struct Heads {
  std::set<Source> written;  // the notes held as heads
  std::size_t count = 0;     // every head, with or without a note
};

Heads heads_of(const Value& decisions) {
  Heads out;
  for (const Value& bar : decisions.find("bars")->as_array())
    for (const Value& staff : bar.as_array())
      for (const Value& part : staff.find("parts")->as_array())
        for (const Value& e : part.find("events")->as_array()) {
          const Value* heads = e.find("heads");
          if (heads == nullptr) continue;
          for (const Value& h : heads->as_array()) {
            ++out.count;
            if (const Value* src = h.find("src"); src != nullptr && src->is_array())
              out.written.emplace(static_cast<std::size_t>(src->as_array()[0].as_double()),
                                  static_cast<std::size_t>(src->as_array()[1].as_double()));
          }
        }
  return out;
}

// Whether a warning at `at` stands at the slot of a note played at `onset`:
// its grid step, or its step in a triplet group no more than 0.06 beat away.
bool at_slot(double onset, double at, double grid) {
  return std::fabs(at - notation_core::engrave::transcribe::snap(onset, grid)) <= 1e-6 ||
         std::fabs(at - onset) <= 0.06 + 1e-6;
}

// No note is named twice: the warnings that say a note is not written never
// outnumber the notes at their slots (any note: the staff's own line may
// leave out a note that a part writes). Every note left out is named by a
// warning of its own at its slot: one that says so, or one of a piece that
// cannot be written. The notes left out.
std::size_t check_named(const Voices& voices, const Heads& heads, const Value& warnings, double grid,
                        const std::string& what) {
  using namespace notation_core::engrave::transcribe;
  std::vector<double> onsets;
  std::vector<double> left_out;
  for (std::size_t v = 0; v < voices.size(); ++v)
    for (std::size_t i = 0; i < voices[v].size(); ++i) {
      onsets.push_back(voices[v][i].onset);
      if (!heads.written.count({v, i})) left_out.push_back(voices[v][i].onset);
    }
  std::vector<double> named;
  std::vector<double> pieces;
  for (const Value& w : warnings.as_array()) {
    const std::string& reason = w.find("reason")->as_string();
    const double at = w.find("startBeat")->as_double();
    if (reason == kSameSlot || reason == kNotANumber || reason == kBeforeFirstBar) named.push_back(at);
    if (reason.rfind("cannot write ", 0) == 0) pieces.push_back(at);
  }
  // For each warning place (or note onset) of `from`, the note onsets (or warning places) of `to` at one slot.
  const auto choices = [&](const std::vector<double>& from, const std::vector<double>& to, bool from_warnings) {
    std::vector<std::vector<std::size_t>> out(from.size());
    for (std::size_t a = 0; a < from.size(); ++a)
      for (std::size_t b = 0; b < to.size(); ++b)
        if (from_warnings ? at_slot(to[b], from[a], grid) : at_slot(from[a], to[b], grid)) out[a].push_back(b);
    return out;
  };
  Pairing by_warning(choices(named, onsets, true), onsets.size());
  std::size_t twice = 0;
  for (std::size_t w = 0; w < named.size(); ++w) twice += by_warning.pair(w) ? 0u : 1u;
  EXPECT_EQ(twice, 0u) << what << ": a note named twice; warnings " << tsr::json::to_string(warnings);
  std::vector<double> all = named;
  all.insert(all.end(), pieces.begin(), pieces.end());
  Pairing by_note(choices(left_out, all, false), all.size());
  std::size_t silent = 0;
  for (std::size_t n = 0; n < left_out.size(); ++n) silent += by_note.pair(n) ? 0u : 1u;
  EXPECT_EQ(silent, 0u) << what << ": a note left out without a word; warnings " << tsr::json::to_string(warnings);
  return left_out.size();
}

// The warnings of an engraving, or of a MusicXML document without those of
// its notes going on in another voice, which only the document has.
std::string engraving_warnings(const Value& reply) {
  Value out = Value::array();
  for (const Value& w : reply.find("warnings")->as_array())
    if (w.find("reason")->as_string() != notation_core::engrave::musicxml::kVoiceChange) out.push_back(w);
  return tsr::json::to_string(out);
}

// The piano layout in both rule editions, then one part per voice, where a
// part is written as its voice engraved alone on one staff. The notes left out.
std::size_t check(const Shape& s) {
  std::size_t left_out = 0;
  for (const std::string rules : {"1.1", "2026-10"}) {
    const Value decisions = engrave_test::answered_reply_of(request_of(s, "engrave", rules, false));
    const Heads heads = heads_of(decisions);
    left_out += check_named(s.voices, heads, *decisions.find("warnings"), decisions.find("grid")->as_double(),
                            "piano " + rules);
    const Value piano = engrave_test::answered_reply_of(request_of(s, "musicxml", rules, false));
    EXPECT_EQ(engraving_warnings(piano), engraving_warnings(decisions));
    EXPECT_EQ(piano.find("noteCount")->as_uint(), heads.count);
  }
  const Value parts = engrave_test::answered_reply_of(request_of(s, "musicxml", "1.1", true));
  Value warnings = Value::array();
  std::size_t count = 0;
  for (std::size_t v = 0; v < s.voices.size(); ++v) {
    Shape alone = s;
    alone.voices = {s.voices[v]};
    alone.one_staff = "treble";
    const Value decisions = engrave_test::answered_reply_of(request_of(alone, "engrave", "1.1", false));
    const Heads heads = heads_of(decisions);
    left_out += check_named(alone.voices, heads, *decisions.find("warnings"), decisions.find("grid")->as_double(),
                            "part " + std::to_string(v + 1));
    for (const Value& w : decisions.find("warnings")->as_array()) warnings.push_back(w);
    count += heads.count;
  }
  EXPECT_EQ(engraving_warnings(parts), tsr::json::to_string(warnings));
  EXPECT_EQ(parts.find("noteCount")->as_uint(), count);
  return left_out;
}

TEST(EngraveLeftOut, TheReportedRequests) {
  const double third = 1.0 / 3.0;
  const auto same_slot = [](const char* at) {
    return std::string(R"([{"bar":0,"reason":"two onsets landed on the same grid slot; earlier note not written",)") +
           R"("startBeat":)" + at + "}]";
  };
  struct Case {
    Shape shape;
    std::string warned;  // in the piano layout, both editions
    std::optional<std::string> warned11 = std::nullopt;  // under rules "1.1", when it differs
  };
  const Case cases[] = {
      // The melody's own line puts D6 in a triplet, on E flat's step, where
      // the staff's line has no triplet and writes it.
      {{{{{85, 0.973333, third}, {86, 1.306667, 0.06}, {87, 1.366667, 1.5}},
         {{72, 0.956667, 2 * third}, {73, 1.623333, 0.5}}}},
       same_slot("1.3333333333333333")},
      // On a grid of half beats D, held a beat, shares E's step; a triplet
      // writes C and E apart, and D stands nowhere. Under rules "1.1" D,
      // held over E, is written by a line of its own.
      {{{{{60, 0, third}, {62, third, 1}, {64, 2 * third, third}, {65, 1, 1}}}, 0.5}, same_slot("0.5"), "[]"},
      // Without triplets D and E sound together on that step: a chord.
      {{{{{60, 0, third}, {62, third, 1}, {64, 2 * third, third}, {65, 1, 1}}}, 0.5, false},
       R"([{"bar":0,"reason":"rhythm does not fit the grid; written to the nearest grid step","startBeat":0.5}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(request_of(c.shape, "engrave", "1.1", false));
    for (const std::string rules : {"1.1", "2026-10"})
      EXPECT_EQ(tsr::json::to_string(*engrave_test::answered_reply_of(request_of(c.shape, "engrave", rules, false)).find("warnings")),
                rules == "1.1" ? c.warned11.value_or(c.warned) : c.warned)
          << rules;
    check(c.shape);
  }
}

// A line of about `beats` beats between two pitches: steps of straight,
// triplet and very short values, half of them played a little off, lengths
// from a touch to held over the next notes.
std::vector<Performed> line(Random& r, double low, double high, double beats) {
  const double third = 1.0 / 3.0;
  const std::vector<double> steps = {third, third, 2 * third, 1.0 / 6, 0.25, 0.5, 0.5, 0.75, 1, 0.125, 0.06, 0.03};
  const std::vector<double> holds = {0.05, 0.3, 0.5, 0.9, 1, 1, 1.5, 2.5};
  std::vector<Performed> out;
  for (double t = r.pick(std::vector<double>{0, 0, third, 0.5, 0.96}); t < beats;) {
    const double step = r.pick(steps);
    const double played = r.unit() < 0.5 ? t : std::max(0.0, t + (r.unit() - 0.5) * 0.08);
    out.push_back({std::floor(low + r.unit() * (high - low)), played, step * r.pick(holds)});
    t += step;
  }
  return out;
}

TEST(EngraveLeftOut, ASeededTable) {
  Random r(92);
  std::size_t requests = 0;
  std::size_t left_out = 0;
  // Two voices on one staff, near each other in pitch: the second now in a
  // rhythm of its own, now in the melody's, played a little apart.
  for (int k = 0; k < 300; ++k) {
    Shape s;
    s.voices.push_back(line(r, 72, 89, 8));
    if (k % 3 == 0) {
      s.voices.push_back(s.voices[0]);
      for (Performed& n : s.voices[1]) {
        n.pitch -= 3 + std::floor(r.unit() * 9);
        n.onset = std::max(0.0, n.onset + (r.unit() - 0.5) * 0.1);
      }
    } else {
      s.voices.push_back(line(r, 62, 80, 8));
    }
    s.coarsest = r.pick(std::vector<double>{0.25, 0.25, 0.5, 0.125});
    s.triplets = r.unit() < 0.75;
    if (k % 4 == 1) s.one_staff = "treble";
    SCOPED_TRACE(request_of(s, "engrave", "1.1", false));
    left_out += check(s);
    ++requests;
  }
  // One voice under a coarse explicit grid.
  for (int k = 0; k < 300; ++k) {
    Shape s;
    s.voices.push_back(line(r, 55, 84, 8));
    s.grid = r.pick(std::vector<double>{0.5, 0.5, 1, 1.0 / 3, 2.0 / 3, 0.75});
    s.triplets = r.unit() < 0.75;
    SCOPED_TRACE(request_of(s, "engrave", "1.1", false));
    left_out += check(s);
    ++requests;
  }
  std::printf("left out: %zu requests, each in both editions and both layouts; %zu notes left out, each named once\n",
              requests, left_out);
}

}  // namespace
