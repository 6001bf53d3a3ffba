#include "edit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace {

using notation_core::edit::Reply;
using notation_core::edit::Request;

Request request(const std::string& command, const std::string& tracks, const std::string& selection,
                double grid = 0.25, double beat = 1, double bar = 4) {
  const std::string text = R"({"command":")" + command + R"(","tracks":)" + tracks + R"(,"selection":)" +
                           selection + R"(,"beatsPerBar":)" + tsr::json::number_to_string(bar) + R"(,"beat":)" +
                           tsr::json::number_to_string(beat) + R"(,"grid":)" + tsr::json::number_to_string(grid) +
                           "}";
  auto r = tsr::json::from_json_text<Request>(text);
  if (!r.ok()) ADD_FAILURE() << r.error() << " in " << text;
  return r.ok() ? r.value() : Request{};
}

// Tracks as "from@start/duration" per note, tracks separated by " | ".
std::string layout(const Reply& reply) {
  std::string out;
  for (std::size_t t = 0; t < reply.tracks.size(); ++t) {
    if (t > 0) out += " | ";
    for (std::size_t i = 0; i < reply.tracks[t].size(); ++i) {
      const auto& n = reply.tracks[t][i];
      if (i > 0) out += " ";
      out += std::to_string(n.from) + "@" + tsr::json::number_to_string(n.start) + "/" +
             tsr::json::number_to_string(n.duration);
    }
  }
  return out;
}

std::string selection(const Reply& reply) {
  std::string out;
  for (const auto& r : reply.selection) out += "[" + std::to_string(r.track) + "," + std::to_string(r.note) + "]";
  return out;
}

struct Case {
  const char* name;
  Request req;
  std::string tracks;
  std::string selected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Reply reply = notation_core::edit::edit(c.req);
    EXPECT_EQ(layout(reply), c.tracks) << c.name;
    EXPECT_EQ(selection(reply), c.selected) << c.name;
  }
}

TEST(NotationEdit, SelectionOutsideTheTracksChangesNothing) {
  for (const char* command : {"halve", "double", "repeat", "delete-time", "insert-bar"}) {
    const Reply reply =
        notation_core::edit::edit(request(command, "[[[60,0,1],[62,1,1]],[]]", "[[0,2],[1,0],[2,0]]"));
    EXPECT_EQ(layout(reply), "0@0/1 1@1/1 | ") << command;
    EXPECT_EQ(selection(reply), "") << command;
  }
}

TEST(NotationEdit, SelectionEndRoundsSelectedDurationsToTheGrid) {
  // "repeat" places the copy one selection span later, so the copy's start is the selection end.
  run_cases({
      {"0.3 on a 0.25 grid", request("repeat", "[[[60,1,0.3]]]", "[[0,0]]"), "0@1/0.3 0@1.25/0.3", "[0,1]"},
      {"0.1 still one grid step", request("repeat", "[[[60,1,0.1]]]", "[[0,0]]"), "0@1/0.1 0@1.25/0.1", "[0,1]"},
      {"0.375 rounds up", request("repeat", "[[[60,1,0.375]]]", "[[0,0]]"), "0@1/0.375 0@1.5/0.375", "[0,1]"},
      {"no grid", request("repeat", "[[[60,1,0.3]]]", "[[0,0]]", 0), "0@1/0.3 0@1.3/0.3", "[0,1]"},
      {"negative grid", request("repeat", "[[[60,1,0.3]]]", "[[0,0]]", -1), "0@1/0.3 0@1.3/0.3", "[0,1]"},
  });
}

TEST(NotationEdit, HalveAndDoubleScaleFromTheSelectionStart) {
  const std::string passage = "[[[60,0,1],[62,1,1],[64,2.5,2],[65,3,0.5],[67,4,1]],[[70,1,1]]]";
  run_cases({
      {"halve leaves the freed time empty", request("halve", passage, "[[0,0],[0,1]]"),
       "0@0/0.5 1@0.5/0.5 2@2.5/2 3@3/0.5 4@4/1 | 0@1/1", "[0,0][0,1]"},
      // New end 4: the note at 2.5 keeps its tail past 4, the one at 3 goes, the one at 4 stays;
      // the untouched track keeps its overlapping note.
      {"double clears the doubled span", request("double", passage, "[[0,0],[0,1]]"),
       "0@0/2 1@2/2 2@4/0.5 4@4/1 | 0@1/1", "[0,0][0,1]"},
      {"double re-finds selected notes after removals", request("double", "[[[60,0,1],[61,0.5,0.25],[62,1,1]]]", "[[0,2],[0,0]]"),
       "0@0/2 2@2/2", "[0,1][0,0]"},
      // The note at 0.5 is cut to its tail past the new end 2, the one at 1 goes; each track's
      // selected note is found again, in the selection's order.
      {"double over two tracks with a tail", request("double", "[[[60,0,1],[61,0.5,3],[62,1,1]],[[70,0,1]]]", "[[1,0],[0,0]]"),
       "0@0/2 1@2/1.5 | 0@0/2", "[1,0][0,0]"},
      {"a note listed twice is scaled once", request("halve", "[[[60,2,1],[62,3,1]]]", "[[0,1],[0,1],[0,0]]"),
       "0@2/0.5 1@2.5/0.5", "[0,1][0,0]"},
      {"double of a note listed twice", request("double", "[[[60,2,1]]]", "[[0,0],[0,0]]"), "0@2/2", "[0,0]"},
  });
}

TEST(NotationEdit, RepeatAppendsSelectedCopies) {
  run_cases({
      // Span 2: the note starting at the selection end is removed, the long one keeps its tail past 4.
      {"copies after the passage", request("repeat", "[[[60,0,1],[62,1,1],[64,2,1],[65,2.5,3]],[[70,0,4]]]", "[[0,1],[0,0]]"),
       "0@0/1 1@1/1 3@4/1.5 1@3/1 0@2/1 | 0@0/4", "[0,3][0,4]"},
      {"copies go to their own tracks", request("repeat", "[[[60,0,1]],[[70,0,2]]]", "[[1,0],[0,0]]"),
       "0@0/1 0@2/1 | 0@0/2 0@2/2", "[1,1][0,1]"},
      {"a note listed twice is copied once", request("repeat", "[[[60,0,1]]]", "[[0,0],[0,0]]"), "0@0/1 0@1/1", "[0,1]"},
  });
  const Reply reply = notation_core::edit::edit(request("repeat", "[[[61.5,0,1]]]", "[[0,0]]"));
  EXPECT_EQ(reply.tracks[0][1].pitch, 61.5);  // pitch is carried unchanged
}

TEST(NotationEdit, DeleteTimeCutsWholeBeatsOnEveryTrack) {
  const std::string tracks = "[[[61,0.5,1],[62,0.5,3],[60,1.25,1.25],[63,3,1]],[[70,2,0.5],[71,4,1]]]";
  run_cases({
      // Selection 1.25 to 2.5 widens to [1, 3).
      {"beat 1", request("delete-time", tracks, "[[0,2]]"), "0@0.5/0.5 1@0.5/1 3@1/1 | 1@2/1", ""},
      {"no beat cuts the selection itself", request("delete-time", tracks, "[[0,2]]", 0.25, 0),
       "0@0.5/0.75 1@0.5/1.75 3@1.75/1 | 1@2.75/1", ""},
      // A zero-length selection at 2 still cuts [2, 4).
      {"the cut is at least one beat", request("delete-time", "[[[60,2,0],[61,3,1],[62,5,1]]]", "[[0,0]]", 0, 2),
       "2@3/1", ""},
  });
}

TEST(NotationEdit, InsertBarSplitsNotesAcrossTheBarLine) {
  run_cases({
      {"bar of 4 before a selection at 5",
       request("insert-bar", "[[[59,0,1],[60,3,2],[62,4,1],[64,5,1]],[[70,2,4]]]", "[[0,3]]"),
       "0@0/1 1@3/1 2@8/1 3@9/1 1@8/1 | 0@2/2 0@8/2", ""},
      {"no bar length", request("insert-bar", "[[[60,3,2],[62,4,1]]]", "[[0,1]]", 0.25, 1, 0), "0@3/1 1@4/1 0@4/1",
       ""},
  });
  // A start just short of the bar line counts as on it: it moves and is not split.
  const Reply reply = notation_core::edit::edit(request("insert-bar", "[[[60,3.9999999,1]]]", "[[0,0]]"));
  ASSERT_EQ(reply.tracks[0].size(), 1u);
  EXPECT_NEAR(reply.tracks[0][0].start, 7.9999999, 1e-12);
  EXPECT_EQ(reply.tracks[0][0].duration, 1);
}

}  // namespace
