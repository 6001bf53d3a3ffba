// The edit, performance and voice-leading operations as the dispatcher answers them.

#include <gtest/gtest.h>

#include <string>

#include "notation_core/dispatch.hpp"

namespace {

using notation_core::dispatch;

// Both members hold complete JSON texts. They are compared as strings, so a reply must match in
// key order, spacing and number form, and not just in meaning. That is why the expected replies
// list their keys alphabetically.
struct Case {
  std::string request;
  std::string reply;
};

// A mismatch does not stop the loop, so one run shows every failing case, each labelled with the
// request that caused it.
void expect_replies(const std::initializer_list<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(dispatch(c.request), c.reply) << c.request;
}

TEST(NotationEditOps, Edit) {
  // The selection lists note [0,1] twice and names track 3, which does not exist. The replies show
  // the duplicate counted once and the stray entry dropped: halve turns the duration 1 into 0.5,
  // not 0.25, and returns [[0,1]].
  const std::string fields = R"("tracks":[[[60,0,1],[62,1,1]],[]],"selection":[[0,1],[0,1],[3,0]],"beatsPerBar":4,"beat":1,"grid":0.25)";
  // The selected note spans beats 1 to 2. Repeat therefore puts its copy at 2, with "from" still
  // 1, and moves the selection to the copy at index 2. Delete-time removes that whole beat and the
  // note with it, leaving the selection empty. The unknown member "extra" is ignored.
  expect_replies({
      {R"({"op":"edit","command":"halve",)" + fields + "}",
       R"({"selection":[[0,1]],"tracks":[[{"duration":1,"from":0,"pitch":60,"start":0},)"
       R"({"duration":0.5,"from":1,"pitch":62,"start":1}],[]]})"},
      {R"({"op":"edit","command":"repeat","extra":{"x":1},)" + fields + "}",
       R"({"selection":[[0,2]],"tracks":[[{"duration":1,"from":0,"pitch":60,"start":0},)"
       R"({"duration":1,"from":1,"pitch":62,"start":1},{"duration":1,"from":1,"pitch":62,"start":2}],[]]})"},
      {R"({"op":"edit","command":"delete-time",)" + fields + "}",
       R"({"selection":[],"tracks":[[{"duration":1,"from":0,"pitch":60,"start":0}],[]]})"},
  });
}

TEST(NotationEditOps, EditRefusals) {
  const std::string prefix = R"({"error":"bad edit request: )";
  // Each request has a single defect, so the message cannot depend on which field is checked
  // first. The prefix leaves the JSON string open and each case closes it.
  expect_replies({
      {R"({"op":"edit","command":"halve","tracks":[],"selection":[],"beatsPerBar":4,"beat":1})",
       prefix + R"(missing field `grid`"})"},
      {R"({"op":"edit","command":"triple","tracks":[],"selection":[],"beatsPerBar":4,"beat":1,"grid":0})",
       prefix +
           R"(unknown variant `triple`, expected one of `halve`, `double`, `repeat`, `delete-time`, `insert-bar`"})"},
      {R"({"op":"edit","command":"halve","tracks":[],"selection":[[0,-1]],"beatsPerBar":4,"beat":1,"grid":0})",
       prefix + R"(invalid value: integer `-1`, expected u64"})"},
      {R"({"op":"edit","command":"halve","tracks":[[[60,0]]],"selection":[],"beatsPerBar":4,"beat":1,"grid":0})",
       prefix + R"(invalid length 2, expected a tuple of size 3"})"},
      {R"({"op":"edit","command":"halve","tracks":[],"selection":[],"beatsPerBar":"4","beat":1,"grid":0})",
       prefix + R"(invalid type: string \"4\", expected f64"})"},
      {R"({"op":"edit","command":"halve","tracks":[],"selection":[],"beatsPerBar":4,"beat":null,"grid":0})",
       prefix + R"(invalid type: null, expected f64"})"},
  });
}

// A note without a dynamic answers -1 in the second place, and a null dynamic counts as absent.
// Staccato halves the length 1 to 0.5, and ff gives 112/127 = 0.8818…, which also sets "changed".
// A part without notes keeps its place as an empty list.
TEST(NotationEditOps, Performance) {
  expect_replies({
      {R"({"op":"performance","parts":[{"notes":[{"start":0,"duration":1},{"start":1,"duration":2,"dynamic":null}]}]})",
       R"({"changed":false,"parts":[[[1,-1,1],[2,-1,1]]]})"},
      {R"({"op":"performance","parts":[{"notes":[{"start":0,"duration":1,"articulation":"staccato","dynamic":"ff"}]},{"notes":[]}]})",
       R"({"changed":true,"parts":[[[0.5,0.8818897637795275,1]],[]]})"},
      {R"({"op":"performance","parts":[]})", R"({"changed":false,"parts":[]})"},
      {R"({"op":"performance"})", R"({"error":"bad performance request: missing field `parts`"})"},
      {R"({"op":"performance","parts":[{"notes":[{"start":0}]}]})",
       R"({"error":"bad performance request: missing field `duration`"})"},
      {R"({"op":"performance","parts":[{"notes":[{"start":0,"duration":1,"slur":1}]}]})",
       R"({"error":"bad performance request: invalid type: integer `1`, expected a string"})"},
      {R"({"op":"performance","parts":[],"carryMelodyDynamics":"yes"})",
       R"({"error":"bad performance request: invalid type: string \"yes\", expected a boolean"})"},
  });
}

TEST(NotationEditOps, VoiceLeading) {
  // The voices move from 72 over 60 to 74 over 62: both rise by 2 and stay 12 apart, which is the
  // parallel octave reported at beat 1. Without a preset the same notes give no findings.
  const std::string parts = R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]}])";
  expect_replies({
      {R"({"op":"voice_leading",)" + parts + R"(,"preset":"basic-triads"})",
       R"({"findings":[{"beat":1,"from":[[0,0],[1,0]],"kind":"parallel8","label":"P8","level":"fix","notes":[[0,1],[1,1]]}]})"},
      {R"({"op":"voice_leading",)" + parts + "}", R"({"findings":[]})"},
      {R"({"op":"voice_leading","preset":"basic-triads"})", R"({"error":"bad voice_leading request: missing field `parts`"})"},
      {R"({"op":"voice_leading",)" + parts + R"(,"tonic":1.5})",
       R"({"error":"bad voice_leading request: invalid type: floating point `1.5`, expected i64"})"},
      {R"({"op":"voice_leading",)" + parts + R"(,"chords":[{"start":0,"end":1}]})",
       R"({"error":"bad voice_leading request: missing field `root`"})"},
  });
}

TEST(NotationEditOps, VoiceLeadingFix) {
  // Pitch 62 doubles the melody's 74 at the octave. The fix moves it to 65, whose pitch class 65 -
  // 60 = 5 is among the chord's tones, leaving 9 semitones below the melody.
  const std::string request =
      R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]}],"preset":"basic-triads",)"
      R"("chords":[{"start":1,"end":2,"root":2,"tones":[2,5,9]}],"target":{"kind":"parallel8","beat":1,"notes":[[0,1],[1,1]]})";
  // An empty "movable" list is a valid request with no solution and answers null, whereas leaving
  // the field out is an error.
  expect_replies({
      {R"({"op":"voice_leading_fix",)" + request + R"(,"movable":[[1,1]]})", R"({"fix":{"index":1,"part":1,"pitch":65}})"},
      {R"({"op":"voice_leading_fix",)" + request + R"(,"movable":[]})", R"({"fix":null})"},
      {R"({"op":"voice_leading_fix",)" + request + "}",
       R"({"error":"bad voice_leading_fix request: missing field `movable`"})"},
      {R"({"op":"voice_leading_fix","parts":[],"movable":[],"target":{"kind":"parallel8","notes":[[0,1],[1,1]]}})",
       R"({"error":"bad voice_leading_fix request: missing field `beat`"})"},
      {R"({"op":"voice_leading_fix","parts":[],"movable":[],"target":{"kind":"parallel8","beat":1,"notes":[[0,1]]}})",
       R"({"error":"bad voice_leading_fix request: invalid length 1, expected an array of length 2"})"},
  });
}

}  // namespace
