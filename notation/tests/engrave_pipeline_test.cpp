#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engrave/mod.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/json/record.hpp"

namespace {

using namespace notation_core::engrave;

Request request(const std::string& text) {
  auto r = tsr::json::from_json_text<Request>(text);
  if (!r.ok()) throw std::runtime_error(r.error());
  return r.value();
}

TEST(EngravePipeline, EmptyRequests) {
  const Decisions rests = engrave(request(R"({"voices": [[[60, 0, 1]]], "includeVoices": [], "minBars": 3,
      "meter": "3/4", "rules": "1.1"})"));
  EXPECT_EQ(rests.barCount, 3u);
  EXPECT_EQ(rests.beatsPerBar, 3.0);
  EXPECT_TRUE(rests.rules11);
  ASSERT_EQ(rests.bars.size(), 3u);
  EXPECT_EQ(rests.bars[2][0].parts[0].events[0].restKey, "d/5");
  EXPECT_EQ(rests.bars[2][1].parts[0].events[0].restKey, "f/3");
  EXPECT_TRUE(rests.bars[2][1].parts[0].events[0].centered);
  const Decisions none = engrave(request(R"({"voices": [[[60, 0, 1]]], "includeVoices": [], "minBars": 3,
      "meter": "3/4", "rules": "2026-10"})"));
  EXPECT_EQ(none.barCount, 0u);
  EXPECT_EQ(none.beatsPerBar, 4.0);
  EXPECT_FALSE(none.rules11);
}

TEST(EngravePipeline, PickupAndBarCounts) {
  const auto pickup = [](const char* onset, const char* rules) {
    return pipeline(request(std::string(R"({"voices": [[[60, )") + onset + R"(, 1], [62, 3, 1]]], "pickup": 1,
        "rules": ")" + rules + "\"}")).pickup;
  };
  EXPECT_EQ(pickup("2.94", "1.1"), 1.0);
  EXPECT_EQ(pickup("2.9", "1.1"), 0.0);
  EXPECT_EQ(pickup("2.94", "2026-10"), 0.0);
  EXPECT_EQ(pipeline(request(R"({"voices": [[[60, 0, 1]]], "minBars": 10000, "rules": "1.1"})")).bar_count, 4096);
  EXPECT_EQ(pipeline(request(R"({"voices": [[[60, 0, 1]]], "minBars": -5, "rules": "1.1"})")).bar_count, 1);
  EXPECT_EQ(pipeline(request(R"({"voices": [[[60, 0, 1]]], "grid": 0.5, "quantize": {"coarsest": 1,
      "triplets": true}, "rules": "1.1"})")).grid, 0.5);
  // Voices that are not included still steer the grid.
  EXPECT_EQ(pipeline(request(R"({"voices": [[[60, 0, 1]], [[60, 0, 1], [62, 0.1, 1]]], "includeVoices": [0],
      "rules": "1.1"})")).grid, 0.125);
}

// The front end counts a song's bars before it asks for an engraving (to tell a song too long for
// sheet music); its tests hold the same table against that count.
TEST(EngravePipeline, BarCountsTheFrontEndAgreesWith) {
  std::ifstream in(std::string(TSR_NOTATION_FIXTURES) + "/score-bar-counts.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto table = tsr::json::parse(text.str());
  ASSERT_TRUE(table.ok()) << table.error();
  const auto& cases = table.value().find("cases")->as_array();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    tsr::json::Value r = tsr::json::Value::object();
    r.push_member("voices", *c.find("voices"));
    r.push_member("meter", *c.find("meter"));
    r.push_member("pickup", *c.find("pickup"));
    r.push_member("rules", tsr::json::Value(std::string("1.1")));
    const Decisions d = engrave(request(tsr::json::to_string(r)));
    EXPECT_EQ(static_cast<double>(d.barCount), c.find("bars")->as_double()) << c.find("name")->as_string();
  }
}

TEST(EngravePipeline, AccidentalsCarryAcrossBars) {
  const char* text = R"({"voices": [[[73, 0, 4], [72, 4, 4]]], "rules": "%s"})";
  for (const bool rules11 : {true, false}) {
    std::string t = text;
    t.replace(t.find("%s"), 2, rules11 ? "1.1" : "2026-10");
    const Decisions d = engrave(request(t));
    ASSERT_EQ(d.bars.size(), 2u);
    EXPECT_EQ(d.bars[0][0].parts[0].events[0].heads[0].accidental, "#");
    const auto& second = d.bars[1][0].parts[0].events[0].heads[0].accidental;
    if (rules11) EXPECT_EQ(second, "n");
    else EXPECT_FALSE(second);
    EXPECT_EQ(d.bars[0][1].reach.has_value(), rules11);
  }
}

TEST(EngravePipeline, OttavaOnTheUpperStaff) {
  // Bar 0 spans steps 43 ... 50 (G6 ... A7 written in octaves 6 and 7).
  const Decisions d = engrave(request(R"({"voices": [[[91, 0, 2], [105, 2, 2], [60, 4, 4]]], "rules": "1.1"})"));
  EXPECT_EQ(d.bars[0][0].parts[0].events[0].ottava, 1);
  EXPECT_EQ(d.bars[1][0].parts[0].events[0].ottava, 0);
}

TEST(EngravePipeline, BarLimit) {
  struct Case {
    const char* what;
    std::string request;
    bool refused;
  };
  const Case cases[] = {
      {"a note in the last bar", R"({"voices": [[[60, 0, 1], [62, 399996, 1]]])", false},
      {"a note whose grid step may reach the next bar", R"({"voices": [[[62, 399998.5, 1]]])", true},
      {"one note held past the last bar", R"({"voices": [[[62, 0, 400000]]])", true},
      {"short bars", R"({"voices": [[[62, 6000, 0.0625]]], "meter": "1/64")", false},
      {"short bars, reached", R"({"voices": [[[62, 6249, 0.0625]]], "meter": "1/64")", true},
      {"a grid step longer than the limit", R"({"voices": [[[62, 0, 1]]], "grid": 1000000)", true},
      {"a far note without pitch is not written", R"({"voices": [[[60, 0, 1], [null, 1e9, 1]]])", false},
      {"nor one before the first bar", R"({"voices": [[[60, -1e9, 2e9]]])", false},
      {"nor one of a voice left out", R"({"voices": [[[60, 0, 1]], [[62, 1e9, 1]]], "includeVoices": [0])", false},
      {"minBars stays below", R"({"voices": [[[60, 0, 1]]], "minBars": 100000)", false},
  };
  for (const Case& c : cases)
    for (const char* rules : {"1.1", "2026-10"})
      EXPECT_EQ(reaches_past_bar_limit(request(c.request + R"(, "rules": ")" + rules + "\"}")), c.refused)
          << c.what << " " << rules;
}

TEST(EngravePipeline, BarLimitCountsEveryBarThePipelineWrites) {
  // Off-grid, triplet, too short, negative and overlapping notes, given and
  // chosen grids, odd meters: the bars counted are never fewer than written.
  std::mt19937 rng(6604);
  const char* meters[] = {"4/4", "3/8", "1/16", "7/4", "5/2"};
  const char* grids[] = {"", R"(, "grid": 0.75)", R"(, "grid": 3)", R"(, "grid": -1)",
                         R"(, "quantize": {"coarsest": 1, "triplets": true})"};
  std::uniform_real_distribution<double> onset(-3, 40);
  std::uniform_real_distribution<double> length(-1, 9);
  for (int round = 0; round < 300; ++round) {
    std::string voices;
    for (int v = 0; v < 2; ++v) {
      voices += v > 0 ? ", [" : "[";
      for (int i = 0; i < 6; ++i) {
        const double at = rng() % 3 == 0 ? std::floor(onset(rng)) + static_cast<double>(rng() % 3) / 3.0 : onset(rng);
        voices += (i > 0 ? ", [" : "[") + std::to_string(60 + i) + ", " + std::to_string(at) + ", " +
                  std::to_string(length(rng)) + "]";
      }
      voices += "]";
    }
    const Request r = request(R"({"voices": [)" + voices + R"(], "meter": ")" + meters[rng() % 5] + "\"" +
                              grids[rng() % 5] + R"(, "rules": ")" + (rng() % 2 == 0 ? "1.1" : "2026-10") + "\"}");
    const PipelineOutput out = pipeline(r);
    EXPECT_LE(static_cast<double>(out.bar_count), reachable_bars(r, included_voices(r))) << voices;
  }
}

TEST(EngravePipeline, RequestsPastTheBarLimitAreRefused) {
  using notation_core::dispatch;
  // One note at beat 66,666,668 would be some 16.7 million bars of rests.
  const std::string far = R"("voices": [[[60, 0, 1], [62, 66666668, 1]]], "rules": "1.1")";
  const std::string refusal = R"({"error":"score too long: its notes reach past bar 100000, and Tessiro engraves )"
                              R"(at most 100000 bars"})";
  EXPECT_EQ(dispatch(R"({"op": "engrave", )" + far + "}"), refusal);
  EXPECT_EQ(dispatch(R"({"op": "musicxml", )" + far + "}"), refusal);
  EXPECT_EQ(dispatch(R"({"op": "musicxml", )" + far + R"(, "parts": [{"voice": 0, "name": "A"}]})"), refusal);
  // Only the voices that are written count: a part list without the far voice.
  const std::string two = R"("voices": [[[60, 0, 1]], [[62, 66666668, 1]]], "rules": "1.1")";
  EXPECT_EQ(dispatch(R"({"op": "musicxml", )" + two + "}"), refusal);
  const std::string parted = dispatch(R"({"op": "musicxml", )" + two + R"(, "parts": [{"voice": 0, "name": "A"}]})");
  EXPECT_EQ(parted.rfind(R"({"noteCount":1,)", 0), 0u) << parted.substr(0, 200);
  // A part list of empty voices falls back to the single-part document, which counts.
  EXPECT_EQ(dispatch(R"({"op": "musicxml", "voices": [[], [[62, 66666668, 1]]], "rules": "1.1",
      "parts": [{"voice": 0, "name": "A"}]})"), refusal);
}

// Within the bar bound the notes are counted too: over the note bound, over
// the voices that are written, a score is refused before it is engraved; the
// bar bound is told first when both are passed.
TEST(EngravePipeline, RequestsOverTheNoteBoundAreRefused) {
  using notation_core::dispatch;
  const std::string refusal =
      R"({"error":"score too large: it has more than 200000 notes, and Tessiro engraves at most 200000 notes"})";
  // `count` notes struck together in the first bar: the bound counts notes, not their spread.
  const auto voice = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i > 0 ? ",[60,0,1]" : "[60,0,1]";
    return text + "]";
  };
  const std::string over = voice(200001);
  const std::string half = voice(100000);
  const std::string rest = voice(100001);
  for (const char* rules : {"1.1", "2026-10"}) {
    const std::string tail = std::string(R"(, "rules": ")") + rules + "\"}";
    EXPECT_EQ(dispatch(R"({"op": "engrave", "voices": [)" + over + "]" + tail), refusal) << rules;
    EXPECT_EQ(dispatch(R"({"op": "musicxml", "voices": [)" + over + "]" + tail), refusal) << rules;
  }
  // Two voices count together; a voice left out of the engraving does not.
  const std::string two = R"("voices": [)" + half + "," + rest + R"(], "rules": "2026-10")";
  EXPECT_EQ(dispatch(R"({"op": "engrave", )" + two + "}"), refusal);
  const Request both = request("{" + two + "}");
  EXPECT_TRUE(has_too_many_notes(both));
  EXPECT_FALSE(has_too_many_notes(both, {1}));
  EXPECT_FALSE(has_too_many_notes(request("{" + two + R"(, "includeVoices": [1]})")));
  // Parts, in the one edition that writes them: only their voices count.
  const std::string parted = R"("voices": [)" + half + "," + over + R"(], "rules": "1.1")";
  EXPECT_EQ(dispatch(R"({"op": "musicxml", )" + parted + R"(, "parts": [{"voice": 1, "name": "B"}]})"), refusal);
  // Past both bounds, the bar bound answers.
  EXPECT_EQ(dispatch(R"({"op": "engrave", "voices": [)" + over + R"(, [[60, 66666668, 1]]], "rules": "1.1"})"),
            R"({"error":"score too long: its notes reach past bar 100000, and Tessiro engraves at most 100000 bars"})");
}

// Voices times bars are bounded too: a few notes far apart in many voices are
// every voice's bars of rests. A table of voices by the beat of their last note
// (each voice a note at beat 0 and one there, in 4/4), at, just under and just
// over the bound, in the piano score, in parts and engraved; a part list
// counts its parts, a voice named twice twice.
TEST(EngravePipeline, RequestsOverTheVoiceBarBoundAreRefused) {
  using notation_core::dispatch;
  struct Case {
    std::size_t voices;
    int last;            // the onset of each voice's last note
    std::int64_t bars;   // the bars counted
    bool refused;
  };
  const Case cases[] = {
      {100, 99996, 25000, true},  // a note at each end of the longest song, in 100 tracks
      {100, 7992, 1999, false},   {100, 7996, 2000, false},   {100, 8000, 2001, true},
      {8, 99992, 24999, false},   {8, 99996, 25000, false},   {8, 100000, 25001, true},
      {9, 88884, 22222, false},   {9, 88888, 22223, true},    {9, 99996, 25000, true},
      {2, 399996, 100000, false}, {3, 266660, 66666, false},  {3, 266664, 66667, true},
  };
  const auto voices_of = [](std::size_t count, int last) {
    std::string text;
    for (std::size_t v = 0; v < count; ++v)
      text += (v > 0 ? ",[[" : "[[") + std::to_string(48 + v % 40) + ",0,1],[60," + std::to_string(last) + ",1]]";
    return text;
  };
  const auto parts_of = [](std::size_t count, std::size_t each) {
    std::string text;
    for (std::size_t p = 0; p < count * each; ++p)
      text += (p > 0 ? "," : "") + std::string(R"({"name":"P","program":0,"voice":)") + std::to_string(p / each) + "}";
    return text;
  };
  const auto refusal = [](std::size_t voices, std::int64_t bars) {
    return "{\"error\":\"score too large: its " + std::to_string(voices) + " voices over " + std::to_string(bars) +
           " bars make " + std::to_string(static_cast<std::int64_t>(voices) * bars) +
           " bars of voices, and Tessiro engraves at most 200000 bars of voices\"}";
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.voices) + " voices to beat " + std::to_string(c.last);
    const std::string voices = R"("rules":"1.1","meter":"4/4","voices":[)" + voices_of(c.voices, c.last) + "]";
    const Request r = request("{" + voices + "}");
    std::vector<std::size_t> all(c.voices);
    for (std::size_t v = 0; v < c.voices; ++v) all[v] = v;
    EXPECT_EQ(reachable_bars(r, all), static_cast<double>(c.bars)) << what;
    const std::optional<std::string> refused = too_many_voice_bars(r, all);
    EXPECT_EQ(refused.has_value(), c.refused) << what;
    if (!c.refused) continue;
    // Refused where the request is read, whichever way it is written.
    for (const std::string& op : {std::string(R"("op":"engrave",)"), std::string(R"("op":"musicxml",)"),
                                  R"("op":"musicxml","parts":[)" + parts_of(c.voices, 1) + "],"})
      EXPECT_EQ(dispatch("{" + op + voices + "}"), refusal(c.voices, c.bars)) << what << " " << op;
  }
  // At the bound each is written: the largest piano score, parts and engraving.
  const std::string at = R"("rules":"1.1","meter":"4/4","voices":[)" + voices_of(100, 7996) + "]";
  for (const std::string& op : {std::string(R"("op":"engrave",)"), std::string(R"("op":"musicxml",)"),
                                R"("op":"musicxml","parts":[)" + parts_of(100, 1) + "],"}) {
    const std::string reply = dispatch("{" + op + at + "}");
    EXPECT_EQ(reply.find("\"error\""), std::string::npos) << op << reply.substr(0, 200);
  }
  // 50 voices of 2,001 bars are written in one score, not in 100 parts of them.
  const std::string fifty = R"("rules":"1.1","meter":"4/4","voices":[)" + voices_of(50, 8000) + "]";
  EXPECT_EQ(dispatch(R"({"op":"musicxml","parts":[)" + parts_of(50, 2) + "]," + fifty + "}"), refusal(100, 2001));
  EXPECT_EQ(dispatch(R"({"op":"musicxml",)" + fifty + "}").find("\"error\""), std::string::npos);
  // minBars counts, up to the 4,096 bars the engraving gives it.
  const auto first = [](std::size_t count) {
    std::vector<std::size_t> voices(count);
    for (std::size_t v = 0; v < count; ++v) voices[v] = v;
    return voices;
  };
  for (const char* min_bars : {"4096", "100000"}) {
    const Request padded = request(std::string(R"({"rules":"1.1","minBars":)") + min_bars + R"(,"voices":[)" +
                                   voices_of(49, 0) + "]}");
    EXPECT_EQ(too_many_voice_bars(padded, first(48)), std::nullopt) << min_bars;
    EXPECT_EQ(too_many_voice_bars(padded, first(49)).value_or(""),
              "score too large: its 49 voices over 4096 bars make 200704 bars of voices, and Tessiro engraves at most "
              "200000 bars of voices")
        << min_bars;
  }
}

TEST(EngravePipeline, MetersOutsideTheBoundReadAsFourFour) {
  for (const char* meter : {"5000/4", "100000000/4", "4/3", "4/128", "65/64"})
    for (const char* rules : {"1.1", "2026-10"}) {
      const Decisions d = engrave(request(std::string(R"({"voices": [[[60, 0, 1], [62, 4, 1]]], "meter": ")") + meter +
                                          R"(", "rules": ")" + rules + "\"}"));
      EXPECT_EQ(d.beatsPerBar, 4.0) << meter << " " << rules;
      EXPECT_EQ(d.barCount, 2u) << meter << " " << rules;
    }
}

TEST(EngravePipeline, DispatchReplies) {
  const std::string bad = notation_core::dispatch(R"({"op": "engrave", "voices": []})");
  EXPECT_EQ(bad, R"({"error":"bad engrave request: missing field `rules`"})");
  const std::string ok =
      notation_core::dispatch(R"({"op": "engrave", "voices": [[[60, 0.1, 1], [null, 2, 1]]], "grid": 0.25, "rules": "2026-10"})");
  const auto reply = tsr::json::parse(ok);
  ASSERT_TRUE(reply.ok()) << ok;
  const auto* warnings = reply.value().find("warnings");
  ASSERT_NE(warnings, nullptr) << ok;
  ASSERT_EQ(warnings->as_array().size(), 2u) << ok;
  EXPECT_EQ(warnings->as_array()[0].find("reason")->as_string(), "note has a value that is not a number; not written");
  EXPECT_EQ(warnings->as_array()[1].find("reason")->as_string(),
            "rhythm does not fit the grid; written to the nearest grid step");
  EXPECT_EQ(reply.value().find("rules11"), nullptr);
}

}  // namespace
