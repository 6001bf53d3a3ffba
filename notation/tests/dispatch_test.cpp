#include "notation_core/dispatch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "engrave/mod.hpp"

using notation_core::dispatch;

TEST(NotationDispatch, RequestShapeAndOpSelection) {
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"{}", R"({"error":"request has no \"op\""})"},
      {"[]", R"({"error":"request has no \"op\""})"},
      {R"({"op":5})", R"({"error":"request has no \"op\""})"},
      {R"({"op":"PING"})", R"({"error":"unknown op \"PING\""})"},
      {R"({"op":"echo"})", R"({"error":"unknown op \"echo\""})"},
      {R"({"op":"version"})", R"({"version":"0.1.0"})"},
      {"{\"op\":\"version\"} \t\r\n", R"({"version":"0.1.0"})"},
      {R"({"op":"ping"})", R"({"echo":null,"ok":true})"},
      {R"({"op":"ping","echo":false})", R"({"bytes":26,"ok":true})"},
      {R"({"op":"ping","echo":true,"payload":{"b":1,"a":2}})", R"({"echo":{"a":2,"b":1},"ok":true})"},
      {R"({"op":"ping","replyBytes":3})", R"({"echo":null,"ok":true,"pad":"xxx"})"},
      {R"({"op":"ping","replyBytes":-1})", R"({"echo":null,"ok":true})"},
      {R"({"op":"ping","replyBytes":2.5})", R"({"echo":null,"ok":true})"},
      {R"({"op":"ping","op":"version"})", R"({"version":"0.1.0"})"},  // a repeated key keeps its last value
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch(c.request), c.reply) << c.request;
}

TEST(NotationDispatch, MalformedRequestsAnswerWithTheParseError) {
  for (const char* bad : {"{\"op\":\"version\"} x", "{", "", "{\"op\":}"}) {
    const std::string reply = dispatch(bad);
    EXPECT_EQ(reply.rfind(R"({"error":"bad request JSON: )", 0), 0u) << bad << " -> " << reply;
  }
}

TEST(NotationDispatch, PadIsCappedAtFourMebibytes) {
  const std::string reply = dispatch(R"({"op":"ping","replyBytes":10000000})");
  EXPECT_EQ(reply.size(), std::string(R"({"echo":null,"ok":true,"pad":""})").size() + 4194304u);
}

TEST(NotationBase64, DecodesLeniently) {
  using notation_core::base64_decode;
  EXPECT_EQ(base64_decode("aGVsbG8="), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(base64_decode("aGVs\nbG8"), base64_decode("aGVsbG8="));
  EXPECT_EQ(base64_decode(" a G V s b G 8 = = "), base64_decode("aGVsbG8"));
  EXPECT_EQ(base64_decode("QQ"), (std::vector<std::uint8_t>{'A'}));
  EXPECT_EQ(base64_decode("Q"), std::vector<std::uint8_t>{});  // one digit yields no byte
  EXPECT_FALSE(base64_decode("aGV-bG8").has_value());
  EXPECT_FALSE(base64_decode("aGV_bG8").has_value());
}

// The operations that carry notes refuse more than the note bound, counted over all their
// tracks, parts or bars together, before they run: edits by their tracks, the performance and
// voice-leading requests by their parts, the notation checks by the notes and rests drawn.
TEST(NotationDispatch, RequestsOverTheNoteBoundAreRefused) {
  const std::string refusal =
      R"({"error":"score too large: it has more than 200000 notes, and Tessiro engraves at most 200000 notes"})";
  // Lists of `counts` items each, as "open item,item,... close,open ...".
  const auto lists = [](std::initializer_list<std::size_t> counts, const std::string& open, const std::string& item,
                        const std::string& close) {
    std::string text;
    for (const std::size_t count : counts) {
      if (!text.empty()) text += ",";
      text += open;
      for (std::size_t i = 0; i < count; ++i) text += i > 0 ? "," + item : item;
      text += close;
    }
    return text;
  };
  const std::string tracks = lists({100000, 100001}, "[", "[60,0,1]", "]");
  const std::string parts = lists({100000, 100001}, R"({"notes":[)", "[60,0,1]", "]}");
  // 199,999 notes struck together in the first bar, two rests in the second.
  const std::string bar = R"({"index":1,"length":1920,"staves":[{"clef":"treble","voices":[{"events":[)";
  const std::string bars = lists({199999}, bar + R"({"onset":0,"duration":{"base":"whole"},"notes":[)",
                                 R"({"step":"C","alter":0,"octave":4})", "]}]}]}]}") +
                           "," + lists({2}, bar, R"({"onset":0,"duration":{"base":"half"},"rest":true})", "]}]}]}");
  const std::string requests[] = {
      R"({"op":"edit","command":"halve","selection":[[0,0]],"beatsPerBar":4,"beat":1,"grid":0.25,"tracks":[)" + tracks + "]}",
      R"({"op":"voice_leading","preset":"basic-triads","parts":[)" + parts + "]}",
      R"({"op":"check_layout","score":{"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[)" + bars + "]}}",
  };
  for (const std::string& request : requests) EXPECT_EQ(dispatch(request), refusal) << request.substr(0, 40);
  // The count is the lists' together, and a count at the bound is within it.
  const auto over = [](std::vector<std::size_t> sizes) {
    return notation_core::engrave::more_than_max_notes(sizes, [](std::size_t n) { return n; });
  };
  EXPECT_FALSE(over({100000, 100000}));
  EXPECT_TRUE(over({100000, 100000, 1}));
  EXPECT_TRUE(over({200001}));
  EXPECT_FALSE(over({}));
}

// An op of any length is quoted back cut, as the JSON reader quotes a value.
TEST(NotationDispatch, AnUnknownOpIsQuotedCut) {
  const std::string reply = dispatch(R"({"op":")" + std::string(1000000, 'x') + R"("})");
  EXPECT_EQ(reply, R"({"error":"unknown op \")" + std::string(120, 'x') + "\u2026\\\"\"}");
}

// Engraving and MusicXML export take at most 100 voices (a song's tracks), and an export at most 100
// parts, each named when refused, before any note is read.
TEST(NotationDispatch, EngravingAndExportAreBoundedByVoicesAndParts) {
  const auto list_of = [](std::size_t count, const std::string& entry) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + entry;
    return text;
  };
  struct Case {
    const char* op;
    const char* member;
    const char* done;
  };
  for (const Case c : {Case{"engrave", "voices", "engraved"}, Case{"musicxml", "voices", "written"}}) {
    for (const std::size_t count : {100u, 101u, 3000u}) {
      const std::string reply = dispatch(std::string(R"({"op":")") + c.op + R"(","rules":"1.1","voices":[)" +
                                         list_of(count, "[[60,0,1]]") + "]}");
      if (count <= 100) {
        EXPECT_EQ(reply.find("error"), std::string::npos) << c.op << " " << count << ": " << reply.substr(0, 200);
      } else {
        EXPECT_EQ(reply, std::string(R"({"error":"bad )") + c.op + " request: `" + c.member + "` holds " +
                             std::to_string(count) + " " + c.member + ", and at most 100 are " + c.done + "\"}");
      }
    }
  }
  const std::string parts = dispatch(R"({"op":"musicxml","rules":"1.1","voices":[[[60,0,1]]],"parts":[)" +
                                     list_of(101, R"({"name":"P","program":0,"voice":0})") + "]}");
  EXPECT_EQ(parts, R"({"error":"bad musicxml request: `parts` holds 101 parts, and at most 100 are written"})");
}

// The voice-leading check takes at most 100 parts (a song's tracks), named when
// refused, and reports at most 100,000 findings: past that the check is refused.
TEST(NotationDispatch, VoiceLeadingChecksAreBoundedByPartsAndFindings) {
  const auto parts_of = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + std::string(R"({"notes":[[60,0,1],[62,1,1]]})");
    return text;
  };
  for (const char* op : {"voice_leading", "voice_leading_fix"}) {
    const std::string fix = std::string(op) == "voice_leading_fix"
                                ? R"(,"target":{"kind":"parallel8","beat":1,"notes":[[0,1],[1,1]]},"movable":[[0,1]])"
                                : "";
    for (const std::size_t count : {100u, 101u, 10000u}) {
      const std::string reply = dispatch(std::string(R"({"op":")") + op + R"(","preset":"basic-triads","parts":[)" +
                                         parts_of(count) + "]" + fix + "}");
      if (count <= 100) {
        EXPECT_EQ(reply.find("error"), std::string::npos) << op << " " << count << ": " << reply.substr(0, 200);
      } else {
        EXPECT_EQ(reply, std::string(R"({"error":"bad )") + op + " request: `parts` holds " + std::to_string(count) +
                             " parts, and at most 100 are checked\"}");
      }
    }
  }
  // 20 parts above the melody sounding under 20 below it cross at each of 300 onsets: 120,000 crossings.
  std::string crossing = R"({"notes":[)";
  for (int k = 0; k < 300; ++k) crossing += (k > 0 ? ",[" : "[") + std::to_string(60 + k % 5) + "," + std::to_string(k) + ",1]";
  crossing += R"(],"melody":true})";
  for (int p = 0; p < 40; ++p) {
    crossing += p < 20 ? R"(,{"notes":[[40,0,300]],"above":true})" : R"(,{"notes":[[80,0,300]]})";
  }
  const std::string reply = dispatch(R"({"op":"voice_leading","preset":"basic-triads","parts":[)" + crossing + "]}");
  EXPECT_EQ(reply, R"({"error":"too many findings: the voice-leading check finds more than 100000, and Tessiro marks at most 100000"})");
}
