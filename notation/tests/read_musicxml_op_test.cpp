// The "read_musicxml" operation through the dispatcher: where the file comes
// from, the error texts, and the written reply.

#include <gtest/gtest.h>

#include <string>

#include "musicxml_test_support.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/value.hpp"

namespace {

using notation_core::dispatch;

// Gives the string as a JSON literal with its quotes, so callers splice it straight after a key's
// colon. The escaping matters for both uses: kScore is full of double quotes, and the base64 text
// holds newlines.
std::string json_string(const std::string& s) {
  std::string out;
  tsr::json::write_string(out, s);
  return out;
}

// Packs three bytes at a time into a 24-bit group and emits it as four 6-bit digits, highest bits
// first.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    // Bytes past the end stay zero in the group, so the last digit before the padding has zero low
    // bits.
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    // A group of n bytes needs n + 1 digits and '=' fills the rest: one leftover byte gives two
    // digits and "==", two give three digits and "=".
    const std::size_t digits = std::min<std::size_t>(bytes.size() - i, 3) + 1;
    for (std::size_t d = 0; d < 4; ++d) out += d < digits ? kDigits[(group >> (18 - 6 * d)) & 63u] : '=';
    // A full line is 76 digits plus its newline, 77 characters, so the size leaves remainder 76
    // exactly when a line fills up: at 76, then at 153. kScore is long enough to wrap, which puts
    // line breaks into the decoder's input.
    if (out.size() % 77 == 76) out += '\n';
  }
  return out;
}

const std::string kScore =
    "<score-partwise><part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list>"
    "<part id=\"P1\"><measure><attributes><divisions>2</divisions><key><fifths>-1</fifths><mode>minor</mode></key>"
    "<time><beats>2</beats><beat-type>4</beat-type></time></attributes>"
    "<harmony><root><root-step>D</root-step></root><kind>minor</kind></harmony>"
    "<note><pitch><step>D</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice></note>"
    "<note><pitch><step>C</step><alter>1</alter><octave>4</octave></pitch><duration>1</duration><voice>1</voice>"
    "<notations><articulations><tenuto/></articulations></notations></note>"
    "</measure></part></score-partwise>";

// Compared as exact text, so key order and number format count. With 2 divisions to a beat,
// durations 3 and 1 become 1.5 and 0.5, and the second note starts at 1.5. D4 is 62 and C#4 is 61.
const std::string kReply =
    R"({"chords":[{"beat":0,"text":"Dm"}],"key":{"fifths":-1,"mode":"minor","tonicPc":2},"meter":[2,4],)"
    R"("notices":[],"parts":[{"name":"Voice","voices":[{"notes":[{"duration":1.5,"pitch":62,"start":0},)"
    R"({"articulation":"tenuto","duration":0.5,"pitch":61,"start":1.5}],"staff":1,"voice":"1"}]}],"pickup":0})";

TEST(NotationReadMusicXml, ReadsTextAndBase64) {
  const std::string plain = base64(musicxml_test::bytes_of(kScore));
  const std::string archive = base64(musicxml_test::zip(
      {{"META-INF/container.xml", musicxml_test::container("score.musicxml")}, {"score.musicxml", kScore}}));
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","text":)" + json_string(kScore) + "}"), kReply);
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","base64":)" + json_string(plain) + "}"), kReply);
  // The request has no field that tells an archive from plain XML; both arrive in "base64" and
  // must give the same reply.
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","base64":)" + json_string(archive) + "}"), kReply);
  // "base64" wins over "text"; a "base64" that is not a string gives way to "text".
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","text":"<nope/>","base64":)" + json_string(plain) + "}"), kReply);
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","base64":7,"text":)" + json_string(kScore) + "}"), kReply);
  // Line breaks and missing padding do not matter.
  std::string unpadded = plain;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","base64":)" + json_string(unpadded) + "}"), kReply);
}

TEST(NotationReadMusicXml, ErrorReplies) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // The j delimiter is needed because some messages contain a parenthesis followed by a quote,
  // which would end a plain raw string early. The case with both fields shows that a bad "base64"
  // string is an error even beside a usable "text". In the unclosed score, column 23 is just past
  // its 22 characters.
  const Case cases[] = {
      {R"j({"op":"read_musicxml"})j", R"j({"error":"read_musicxml needs \"base64\" or \"text\""})j"},
      {R"j({"op":"read_musicxml","text":5,"base64":null})j",
       R"j({"error":"read_musicxml needs \"base64\" or \"text\""})j"},
      {R"j({"op":"read_musicxml","base64":"PHNjb3Jl-"})j", R"j({"error":"bad base64 in read_musicxml"})j"},
      {R"j({"op":"read_musicxml","base64":"PHNj_b3Jl","text":"<score-partwise/>"})j",
       R"j({"error":"bad base64 in read_musicxml"})j"},
      // The reader's messages pass through without a prefix.
      {R"j({"op":"read_musicxml","text":"<opus/>"})j", R"j({"error":"that file isn't a MusicXML score"})j"},
      {R"j({"op":"read_musicxml","base64":"/w=="})j", R"j({"error":"that file isn't MusicXML text (not UTF-8)"})j"},
      {R"j({"op":"read_musicxml","base64":"UEsDBA=="})j",
       R"j({"error":"that .mxl file is damaged (its zip directory can't be read)"})j"},
      {R"j({"op":"read_musicxml","text":"<score-partwise><part>"})j",
       R"j({"error":"that file isn't well-formed MusicXML (no element found at line 1, column 23)"})j"},
      {R"j({"op":"read_musicxml","text":"<score-timewise/>"})j",
       R"j({"error":"Tessiro reads part-by-part MusicXML; this file is written measure-by-measure (score-timewise). )j"
       R"j(Export it again as standard MusicXML."})j"},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch(c.request), c.reply) << c.request;
}

TEST(NotationReadMusicXml, AnEmptyScoreWritesItsRequiredKeys) {
  EXPECT_EQ(dispatch(R"({"op":"read_musicxml","text":"\ufeff<score-partwise/>"})"),
            R"({"chords":[],"notices":[],"parts":[],"pickup":0})");
}

}  // namespace
