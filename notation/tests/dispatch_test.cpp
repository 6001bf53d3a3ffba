#include "notation_core/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>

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
