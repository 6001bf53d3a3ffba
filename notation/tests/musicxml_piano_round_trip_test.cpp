// A piano score read back as the front end reads it: notes held over bar
// lines under and over other lines, a pickup held over the first bar line,
// written in the piano layout (one part on two staves), read, split into the
// lines that become tracks (musicxml_lines.hpp), written from those lines and
// read again. Every
// note comes back with its length, and the score keeps its part and its
// number of lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engrave_request_support.hpp"
#include "musicxml_export_support.hpp"
#include "musicxml_lines.hpp"
#include "tessiro/json/value.hpp"

namespace {

using engrave_test::Performed;
using engrave_test::Voices;
using musicxml_test::Value;

constexpr double kEps = 1e-6;

struct Song {
  std::string what;
  std::string meter = "4/4";
  double pickup = 0;
  Voices voices;  // the melody first
};

std::string request_of(const Song& s) {
  return tsr::json::to_string(engrave_test::score_request(s.meter, s.pickup, s.voices));
}

using Key = std::tuple<double, double, double>;

std::vector<Key> keys_of(const Voices& voices) {
  std::vector<Key> out;
  for (const auto& v : voices)
    for (const Performed& n : v)
      out.emplace_back(n.pitch, std::round(n.onset * 1e6) / 1e6, std::round(n.duration * 1e6) / 1e6);
  std::sort(out.begin(), out.end());
  return out;
}

std::string listed(const std::vector<Key>& keys) {
  std::string out;
  for (const auto& [p, s, d] : keys)
    out += "(" + tsr::json::to_string(Value(p)) + " at " + tsr::json::to_string(Value(s)) + " for " +
           tsr::json::to_string(Value(d)) + ") ";
  return out;
}

// Writes the song as a piano score and reads it as the front end does: the
// song of the lines read, the first line its melody.
Song written_and_read(const Song& s, const std::string& round) {
  const Value reply = musicxml_test::export_score(request_of(s));
  const std::string xml = reply.find("xml")->as_string();
  EXPECT_TRUE(reply.find("warnings")->as_array().empty())
      << s.what << ", " << round << ": " << tsr::json::to_string(*reply.find("warnings"));
  const Value back = musicxml_test::read_back(xml);
  const auto& parts = back.find("parts")->as_array();
  EXPECT_EQ(parts.size(), 1u) << s.what << ", " << round;
  Song read{s.what, s.meter, back.find("pickup")->as_double(), {}};
  for (const Value& part : parts)
    for (auto& line : musicxml_test::front_end_lines(part)) read.voices.push_back(std::move(line));
  EXPECT_EQ(read.voices.size(), s.voices.size()) << s.what << ", " << round << ": the lines read\n" << xml;
  EXPECT_EQ(listed(keys_of(read.voices)), listed(keys_of(s.voices))) << s.what << ", " << round << "\n" << xml;
  EXPECT_EQ(read.pickup, s.pickup) << s.what << ", " << round;
  return read;
}

// A line of quarter and half notes from `from` to `to`, stepping from `low`.
std::vector<Performed> moving(double low, double from, double to) {
  static constexpr double kSteps[] = {0, 2, 4, 5, 7, 5, 4, 2};
  static constexpr double kLengths[] = {1, 1, 2, 1, 0.5, 0.5, 2};
  std::vector<Performed> out;
  std::size_t i = 0;
  for (double at = from; at < to - kEps; ++i) {
    const double d = std::min(kLengths[i % std::size(kLengths)], to - at);
    out.push_back({low + kSteps[i % std::size(kSteps)], at, d});
    at += d;
  }
  return out;
}

// Notes of `held` beats from `from` on, one after another, until `to`.
std::vector<Performed> holding(double pitch, double from, double held, double to) {
  std::vector<Performed> out;
  for (double at = from; at < to - kEps; at += held) out.push_back({pitch, at, std::min(held, to - at)});
  return out;
}

TEST(MusicXmlPianoRoundTrip, NotesHeldAcrossOtherLinesComeBackWhole) {
  std::vector<Song> songs;
  for (const double pickup : {0.0, 0.5, 1.0}) {
    const double from = pickup > 0 ? 4 - pickup : 0;
    const std::string with = pickup > 0 ? ", pickup " + tsr::json::to_string(Value(pickup)) : "";
    // The melody's note half a beat before the first bar line held over it,
    // under two harmony notes that end at other times: the pickup, or the
    // end of a full first bar.
    if (pickup != 1.0) {
      Song s{"a note held over the first bar line under two harmony notes" + with, "4/4", pickup,
             {{{72, 3.5, 1.5}, {74, 5, 1}, {72, 6, 2}, {71, 8, 1}, {72, 9, 3}},
              {{79, 3.5, 2}, {81, 5.5, 0.5}, {79, 6, 2}, {79, 8, 4}},
              {{76, 3.5, 2}, {77, 5.5, 0.5}, {76, 6, 2}, {74, 8, 4}}}};
      if (pickup == 0)
        for (auto& [voice, pitch] : std::vector<std::pair<std::size_t, double>>{{0, 67}, {1, 76}, {2, 72}})
          s.voices[voice].insert(s.voices[voice].begin(), Performed{pitch, 0, 3.5});
      songs.push_back(std::move(s));
    }
    for (const double held : {9.5, 17.0}) {
      const std::string length = tsr::json::to_string(Value(held));
      // Held under and over a moving line, and through the bars where that
      // line stops and it sounds alone.
      songs.push_back({"a note held " + length + " beats under a second line" + with, "4/4", pickup,
                       {moving(72, from, from + 20), holding(67, from, held, from + 20)}});
      songs.push_back({"a note held " + length + " beats over a second line" + with, "4/4", pickup,
                       {moving(60, from, from + 20), holding(74, from, held, from + 20)}});
      songs.push_back({"a note held " + length + " beats under a line that stops" + with, "4/4", pickup,
                       {[&] {
                          auto line = moving(72, from, from + 6);
                          const auto again = moving(72, from + 12, from + 20);
                          line.insert(line.end(), again.begin(), again.end());
                          return line;
                        }(),
                        holding(64, from, held, from + 20)}});
    }
  }
  // In 3/4, a note held over several bar lines against a line of quarters.
  songs.push_back({"3/4, held over the bar lines", "3/4", 1,
                   {moving(72, 2, 17), {{65, 2, 9.5}, {64, 11.5, 5.5}}, {{57, 2, 15}}}});
  for (const Song& s : songs) {
    const Song once = written_and_read(s, "written and read");
    written_and_read(once, "written and read again");
  }
  std::printf("piano round trip: %zu songs written, read, written and read again\n", songs.size());
}

}  // namespace
