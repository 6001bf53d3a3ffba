/*
 * Checks how marks in a score change the way its notes are played. Requests are written as JSON,
 * parsed by request() and run through perform(), and the reply is compared note by note in the
 * order in which the notes were listed. Dynamics and hairpins are compared as levels on the 0-127
 * scale by expect_levels(); articulations and slurs are compared as whole NoteOut values. Hairpin
 * spans are also checked directly through hairpins_of(), and the last test covers a melody whose
 * dynamics are carried into other parts.
 */
#include "performance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace {

namespace perf = notation_core::performance;

// A parse error is recorded without stopping the test, and an empty Request is returned. The text
// is part of the message because many requests are joined from pieces.
perf::Request request(const std::string& text) {
  auto r = tsr::json::from_json_text<perf::Request>(text);
  if (!r.ok()) ADD_FAILURE() << r.error() << " in " << text;
  return r.ok() ? r.value() : perf::Request{};
}

// One part's notes, from a JSON list of note objects.
perf::Reply perform_notes(const std::string& notes) { return perf::perform(request(R"({"parts":[{"notes":)" + notes + "}]}")); }

// Velocities on the 0-127 scale (-127 when none governs the note).
std::vector<double> levels(const std::vector<perf::NoteOut>& notes) {
  std::vector<double> out;
  for (const auto& n : notes) out.push_back(n.velocity * 127);
  return out;
}

// The ASSERT leaves only this helper, not the calling test, and keeps the loop from indexing past
// the shorter list. The tolerance allows for rounding, since velocities are fractions of 127.
void expect_levels(const std::vector<perf::NoteOut>& notes, const std::vector<double>& expected, const char* what) {
  const std::vector<double> got = levels(notes);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << what << " note " << i;
}

TEST(NotationPerformance, UnmarkedNotesAreUnchanged) {
  // The second list has a dynamic that sets no level and a null slur; both must act as if they
  // were absent.
  for (const char* notes : {R"([{"start":0,"duration":1},{"start":1,"duration":0.5,"velocity":0.3}])",
                            R"([{"start":0,"duration":1,"dynamic":"sfz"},{"start":1,"duration":0.5,"slur":null}])"}) {
    const perf::Reply reply = perform_notes(notes);
    // Each note is given as duration, velocity and a factor that is 1 without marks. The velocity
    // is -1 when no dynamic governs the note, so the 0.3 of the request does not come back here.
    EXPECT_EQ(reply.parts, (std::vector<std::vector<perf::NoteOut>>{{{1, -1, 1}, {0.5, -1, 1}}})) << notes;
    EXPECT_FALSE(reply.changed) << notes;
  }
}

TEST(NotationPerformance, DynamicsGovernLaterNotesInStartOrder) {
  // Listed out of order: the third note by start carries "f".
  const perf::Reply reply = perform_notes(
      R"([{"start":2,"duration":1,"dynamic":"f"},{"start":0,"duration":1},{"start":3,"duration":1},{"start":1,"duration":1}])");
  // Marks take effect by start time, but the result keeps the listed order: the notes at beats 2
  // and 3 get the f, 96, and those at 0 and 1 come before it.
  expect_levels(reply.parts[0], {96, -127, 96, -127}, "f on the third note");
  EXPECT_TRUE(reply.changed);
}

TEST(NotationPerformance, HairpinsRampBetweenLevels) {
  struct Case {
    const char* what;
    const char* notes;
    std::vector<double> levels;
  };
  // Without a dynamic or a velocity to go by, a hairpin starts at 80. Levels follow a straight
  // line in time: from 80 to 49 over two beats gives 64.5 halfway. Without a target the level
  // moves by 16, up to 96 or down to 64. The last case starts at 0.05 * 127 = 6.35, where 16 less
  // would be below zero, so it ends at the floor of 1.
  const Case cases[] = {
      {"cresc without a target rises 16 from the first note's velocity",
       R"([{"start":0,"duration":1,"hairpin":"cresc"},{"start":1,"duration":1},{"start":2,"duration":1,"hairpin":"stop"},
           {"start":3,"duration":1}])",
       {80, 88, 96, 96}},
      {"the start level comes from an earlier dynamic",
       R"([{"start":0,"duration":1,"dynamic":"p"},{"start":1,"duration":1,"hairpin":"cresc"},
           {"start":2,"duration":1,"hairpin":"stop"}])",
       {49, 49, 65}},
      {"dim onto a p on the stop note",
       R"([{"start":0,"duration":1,"hairpin":"dim"},{"start":1,"duration":1},
           {"start":2,"duration":1,"hairpin":"stop","dynamic":"p"}])",
       {80, 64.5, 49}},
      {"dim onto a p one beat after the stop note's end",
       R"([{"start":0,"duration":1,"hairpin":"dim"},{"start":2,"duration":1,"hairpin":"stop"},
           {"start":4,"duration":1,"dynamic":"p"}])",
       {80, 49, 49}},
      {"a p further away is no target",
       R"([{"start":0,"duration":1,"hairpin":"dim"},{"start":2,"duration":1,"hairpin":"stop"},
           {"start":4.5,"duration":1,"dynamic":"p"}])",
       {80, 64, 49}},
      {"a dim from a soft note stops at level 1",
       R"([{"start":0,"duration":1,"velocity":0.05,"hairpin":"dim"},{"start":1,"duration":1,"hairpin":"stop"}])",
       {6.35, 1}},
  };
  for (const Case& c : cases) expect_levels(perform_notes(c.notes).parts[0], c.levels, c.what);
}

TEST(NotationPerformance, HairpinsThatMeet) {
  // The melody's cresc over beats 0-8 is carried into a part whose own dim over beats 2-4 reaches
  // the p at beat 6: the later-opened dim governs while it lasts, the cresc again after it.
  const perf::Reply carried = perf::perform(request(R"({"carryMelodyDynamics":true,"parts":[
      {"melody":true,"notes":[{"start":0,"duration":1,"hairpin":"cresc"},{"start":8,"duration":1,"hairpin":"stop"}]},
      {"notes":[{"start":0,"duration":1},{"start":1,"duration":1},{"start":2,"duration":1,"hairpin":"dim"},
                {"start":3,"duration":1},{"start":4,"duration":1,"hairpin":"stop"},{"start":5,"duration":1},
                {"start":6,"duration":1,"dynamic":"p"},{"start":6,"duration":1,"dynamic":"f"},{"start":9,"duration":1}]}]})"));
  // The cresc climbs from 80 to 96 over 8 beats, 2 per beat. The other part therefore reads 82 at
  // beat 1, 90 at beat 5 and 92 for both notes at beat 6, where its own p and f do not break the
  // ramp. Its dim starts from 80, not from the 84 the cresc would have at beat 2, and reaches 49
  // at beat 4.
  expect_levels(carried.parts[0], {80, 96}, "the melody");
  // After the cresc, the level it reached at beat 8 holds.
  expect_levels(carried.parts[1], {80, 82, 80, 64.5, 49, 90, 92, 92, 96}, "the carried part");
  // A hairpin without a target leaves its level behind, where the next one starts from.
  expect_levels(perform_notes(R"([{"start":0,"duration":1,"hairpin":"cresc"},{"start":1,"duration":1,"hairpin":"stop"},
                                  {"start":2,"duration":1,"hairpin":"cresc"},{"start":3,"duration":1,"hairpin":"stop"},
                                  {"start":4,"duration":1}])").parts[0],
                {80, 96, 96, 112, 112}, "two crescs in a row");
  // Of two dynamics at one start the later listed governs.
  expect_levels(perform_notes(R"([{"start":0,"duration":1,"dynamic":"f"},{"start":0,"duration":1,"dynamic":"p"},
                                  {"start":1,"duration":1}])").parts[0],
                {49, 49, 49}, "p after f");
}

TEST(NotationPerformance, HairpinSpansOpenAndClose) {
  // By start time the marks are stop at 0, cresc at 1, dim at 2, stop at 3 and cresc at 5. A span
  // holds its start, its end, the end of the stop note and whether it rises: the stop note at 3
  // lasts one beat, which gives 4. A span closed by the next hairpin has no stop note, so its
  // second and third values are both 2.
  const perf::Request r = request(
      R"({"parts":[{"notes":[{"start":3,"duration":1,"hairpin":"stop"},{"start":0,"duration":1,"hairpin":"stop"},
          {"start":1,"duration":1,"hairpin":"cresc"},{"start":2,"duration":0.5,"hairpin":"dim"},
          {"start":5,"duration":1,"hairpin":"cresc"}]}]})");
  // A stop with nothing open is ignored, a new hairpin closes the open one, the last one never closes.
  EXPECT_EQ(perf::hairpins_of(r.parts[0]),
            (std::vector<perf::HairpinSpan>{{1, 2, 2, true}, {2, 3, 4, false}}));
}

TEST(NotationPerformance, ArticulationsAndSlurs) {
  struct Case {
    const char* what;
    const char* notes;
    std::vector<perf::NoteOut> out;
  };
  // Articulation names are matched by case, so "Staccato" does nothing. In a slur each note but
  // the last is stretched to the next start, as from 0.5 to 2 between beats 1 and 3, and the notes
  // after the first get the factor 0.92. Staccato keeps 0.75 of its length there instead of 0.5.
  // When a second start moves the opening, the earlier note stays outside the slur and keeps its
  // 0.5.
  const Case cases[] = {
      {"staccato halves, accent and tenuto lift",
       R"([{"start":0,"duration":1,"articulation":"staccato"},{"start":1,"duration":1,"articulation":"accent"},
           {"start":2,"duration":1,"articulation":"tenuto"},{"start":3,"duration":1,"articulation":"Staccato"}])",
       {{0.5, -1, 1}, {1, -1, 1.2}, {1, -1, 1.05}, {1, -1, 1}}},
      {"a slur joins notes up to the next start",
       R"([{"start":0,"duration":0.5,"slur":"start"},{"start":1,"duration":0.5},{"start":3,"duration":0.5,"slur":"stop"}])",
       {{1, -1, 1}, {2, -1, 0.92}, {0.5, -1, 0.92}}},
      {"staccato in a slur is shortened less and not joined",
       R"([{"start":0,"duration":1,"slur":"start"},{"start":1,"duration":1,"articulation":"staccato"},
           {"start":3,"duration":1,"slur":"stop"}])",
       {{1, -1, 1}, {0.75, -1, 0.92}, {1, -1, 0.92}}},
      {"a second start moves the slur's opening",
       R"([{"start":0,"duration":0.5,"slur":"start"},{"start":1,"duration":0.5,"slur":"start"},
           {"start":2,"duration":0.5,"slur":"stop"}])",
       {{0.5, -1, 1}, {1, -1, 1}, {0.5, -1, 0.92}}},
      {"a slur never stopped marks nothing",
       R"([{"start":0,"duration":0.5,"slur":"start"},{"start":1,"duration":0.5}])", {{0.5, -1, 1}, {0.5, -1, 1}}},
  };
  for (const Case& c : cases) {
    const perf::Reply reply = perform_notes(c.notes);
    // Stops before parts[0] is read if the reply has no part.
    ASSERT_EQ(reply.parts.size(), 1u) << c.what;
    EXPECT_EQ(reply.parts[0], c.out) << c.what;
  }
}

TEST(NotationPerformance, OnlyAnUnchangedResultReportsNoChange) {
  // A slur start without its stop changes nothing.
  EXPECT_FALSE(perform_notes(R"([{"start":0,"duration":1,"slur":"start"},{"start":1,"duration":1}])").changed);
  // Tenuto leaves the duration at 1 and raises only the factor, to 1.05, which is enough to count
  // as a change.
  EXPECT_TRUE(perform_notes(R"([{"start":0,"duration":1,"articulation":"tenuto"}])").changed);
  // A dynamic alone counts too, as it gives the note a velocity.
  EXPECT_TRUE(perform_notes(R"([{"start":0,"duration":1,"dynamic":"pp"}])").changed);
}

TEST(NotationPerformance, CarriedMelodyDynamics) {
  // Both requests below use this same list, so carryMelodyDynamics is the only difference between
  // them. The melody stands second: its flag picks it out, not its place.
  const std::string parts = R"([
      {"notes":[{"start":0,"duration":1,"dynamic":"p"},{"start":1,"duration":1}]},
      {"melody":true,"notes":[{"start":0,"duration":1,"dynamic":"f"},{"start":1,"duration":1,"hairpin":"dim"},
                              {"start":3,"duration":1,"hairpin":"stop"}]},
      {"notes":[{"start":0,"duration":1},{"start":2,"duration":1},{"start":3,"duration":1}]}])";
  const perf::Reply carried = perf::perform(request(R"({"carryMelodyDynamics":true,"parts":)" + parts + "}"));
  // The melody ignores the other parts; its dim runs 96 to 80 over beats 1 to 3.
  expect_levels(carried.parts[1], {96, 96, 80}, "melody");
  // This part takes over the f at beat 0 as well as the dim, which is halfway from 96 to 80 at
  // beat 2, hence 88.
  expect_levels(carried.parts[2], {96, 88, 80}, "carried into a part without dynamics");
  // The melody's events follow the part's own, so at one time the melody's wins.
  expect_levels(carried.parts[0], {96, 96}, "own and carried events at one time");

  // Without the key nothing is carried: the part without marks has no level at all, and the first
  // part keeps its own p, 49, on both notes.
  const perf::Reply own = perf::perform(request(R"({"parts":)" + parts + "}"));
  expect_levels(own.parts[2], {-127, -127, -127}, "not carried");
  expect_levels(own.parts[0], {49, 49}, "own dynamics only");
}

}  // namespace
