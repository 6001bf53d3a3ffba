// A document sent in parts comes back whole from its parts, each held to the
// length asked (but for a single value longer than that); what is no compact
// document is refused, and a failed send stops the parts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiro/json/parse.hpp"
#include "tessiro/json/pieces.hpp"

namespace {

using tsr::json::Value;

// The document the parts build, as the page builds it; also counts the entries by their tag.
struct Rebuilt {
  Value document;
  std::string tags;  // the tags of the entries, in order
};

Rebuilt rebuild(const std::vector<std::string>& parts) {
  struct Open {
    Value value;
    std::optional<std::string> key;
  };
  Rebuilt out;
  std::vector<Open> open;
  bool done = false;
  const auto put = [&](Value v, const std::optional<std::string>& key) {
    if (open.empty()) {
      EXPECT_FALSE(done) << "a second document";
      out.document = std::move(v);
      done = true;
    } else if (key) {
      open.back().value.push_member(*key, std::move(v));
    } else {
      open.back().value.push_back(std::move(v));
    }
  };
  for (const std::string& part : parts) {
    auto entries = tsr::json::parse(part);
    EXPECT_TRUE(entries.ok()) << part;
    if (!entries.ok()) return out;
    for (const Value& e : entries.value().as_array()) {
      const auto& items = e.as_array();
      const std::string& tag = items[0].as_string();
      out.tags += tag;
      const auto key = [&](std::size_t at) {
        return items.size() > at ? std::optional<std::string>(items[at].as_string()) : std::nullopt;
      };
      if (tag == "v") {
        put(items[1], std::nullopt);
      } else if (tag == "m") {
        put(items[2], key(1));
      } else if (tag == "r") {
        for (const Value& item : items[1].as_array()) open.back().value.push_back(item);
      } else if (tag == "o" || tag == "a") {
        open.push_back({tag == "o" ? Value::object() : Value::array(), key(1)});
      } else {
        EXPECT_EQ(tag, "e");
        Open closed = std::move(open.back());
        open.pop_back();
        put(std::move(closed.value), closed.key);
      }
    }
  }
  EXPECT_TRUE(open.empty());
  EXPECT_TRUE(done);
  return out;
}

std::vector<std::string> split(std::string_view text, std::size_t limit) {
  std::vector<std::string> parts;
  auto sent = tsr::json::send_in_pieces(text, limit, [&](std::string part) {
    parts.push_back(std::move(part));
    return tsr::ok_status();
  });
  EXPECT_TRUE(sent.ok()) << (sent.ok() ? "" : sent.error());
  if (sent.ok()) {
    EXPECT_EQ(sent.value(), parts.size());
  }
  return parts;
}

TEST(JsonPieces, TheDocumentComesBackWholeFromPartsHeldToTheLengthAsked) {
  const std::string documents[] = {
      // A song's shape: the tracks and their notes in lists past a part.
      R"({"project":{"tempo":120,"tracks":[{"id":"m","notes":[{"pitch":60,"start":0},{"pitch":62,"start":1.5}]},)"
      R"({"id":"h","notes":[],"chordTimeline":[{"startBeat":0,"pitchClasses":[0,4,7]}]}],"harmonyVersions":{"list":[]}},)"
      R"("name":"a\"]}[{,b\\"})",
      "[]", "{}", R"([[],[{}],"x",1,true,null,-0.5e3])", R"("just a text, with ] and }")", "12",
      // Keys as they stand: escapes, a key the page must keep as a member, and a repeated one.
      R"({"a\"b":1,"__proto__":{"x":[1,2,3]},"a":1,"a":[2,3,4,5,6,7,8,9]})",
      R"({"é🎵":["\u0000","♪"],"deep":[[[[[[[[1]]]]]]]]})",
  };
  for (const std::string& text : documents) {
    const auto whole = tsr::json::parse(text);
    ASSERT_TRUE(whole.ok()) << text;
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{40}, tsr::json::kPieceBytes}) {
      SCOPED_TRACE(text + " in parts of " + std::to_string(limit));
      const auto parts = split(text, limit);
      EXPECT_EQ(rebuild(parts).document, whole.value());
      for (const std::string& part : parts) {
        // Over the length only as a part of one entry.
        if (part.size() > limit) {
          EXPECT_EQ(tsr::json::parse(part).value().as_array().size(), 1u) << part;
        }
      }
    }
    // A document shorter than a part goes whole, in one.
    EXPECT_EQ(split(text, tsr::json::kPieceBytes), std::vector<std::string>{"[[\"v\"," + text + "]]"});
  }
}

TEST(JsonPieces, AListsItemsGoInRunsOfAboutAPart) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::to_string(i * 7);
  text += ']';
  const auto parts = split(text, 256);
  const Rebuilt rebuilt = rebuild(parts);
  EXPECT_EQ(rebuilt.document, tsr::json::parse(text).value());
  EXPECT_EQ(rebuilt.tags.front(), 'a');
  EXPECT_EQ(rebuilt.tags.back(), 'e');
  EXPECT_EQ(rebuilt.tags.find_first_not_of('r', 1), rebuilt.tags.size() - 1) << rebuilt.tags;
  EXPECT_LT(rebuilt.tags.size(), 40u) << "one entry an item";
}

TEST(JsonPieces, WhatIsNoCompactDocumentIsRefused) {
  struct Case {
    const char* text;
    std::size_t limit;
  };
  // Lists, objects and texts that do not close as they open, at any length of a part; what a list or
  // object holds, where it is opened.
  const Case cases[] = {
      {"", tsr::json::kPieceBytes},        {"[1,2", tsr::json::kPieceBytes}, {"]", tsr::json::kPieceBytes},
      {"\"abc", tsr::json::kPieceBytes},   {"[1]]", tsr::json::kPieceBytes}, {"{\"a\":1]", tsr::json::kPieceBytes},
      {"[1] [2]", 1},                      {"{\"a\"}", 1},                   {"[1,,2]", 1},
      {"{\"a\":1,}", 1},                   {"[\"a\":1]", 1},                 {"{1:2}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in parts of " + std::to_string(c.limit));
    auto sent = tsr::json::send_in_pieces(c.text, c.limit, [](std::string) { return tsr::ok_status(); });
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "the document is damaged");
  }
}

TEST(JsonPieces, AFailedSendStopsTheParts) {
  int sends = 0;
  auto sent = tsr::json::send_in_pieces(R"([[1,2,3],[4,5,6],[7,8,9]])", 4, [&](std::string) {
    return ++sends == 2 ? tsr::Status(tsr::error("the page has gone")) : tsr::ok_status();
  });
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "the page has gone");
  EXPECT_EQ(sends, 2);
}

}  // namespace
