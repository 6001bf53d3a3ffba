#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/input_adapter.hpp"

namespace ia = harmony_core::engine::input_adapter;
using harmony_core::types::Note;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

ia::OracleInput request(double voices, std::vector<Note> notes, std::vector<double> pitches) {
  ia::OracleInput r;
  r.voiceCount = voices;
  r.melodyNotes = std::move(notes);
  r.melodyPitches = std::move(pitches);
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  return r;
}

Note note(double pitch, double start = 0, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

std::string outcome(const tsr::Status& s) { return s.ok() ? "ok" : s.error(); }

}  // namespace

TEST(RequestValidation, RefusesTooManyVoicesAndBadMelodyEntriesWithTheirTexts) {
  struct Case {
    ia::OracleInput input;
    std::string expected;
  };
  const Case cases[] = {
      {request(3, {note(60), note(62, 1)}, {60, 62}), "ok"},
      {request(3, {}, {}), "ok"},  // an empty melody passes
      {request(6, {note(0), note(127)}, {0, 127}), "ok"},
      {request(6.5, {}, {}), "voiceCount must be at most 6"},
      {request(7, {note(kNaN)}, {}), "voiceCount must be at most 6"},  // checked first
      {request(2.5, {}, {}), "ok"},
      {request(-1, {}, {}), "ok"},
      {request(kNaN, {}, {}), "ok"},
      {request(kInf, {}, {}), "voiceCount must be at most 6"},
      {request(3, {note(60), note(kNaN)}, {}), "melody note 1: pitch, start and duration must be finite"},
      {request(3, {note(60, kInf)}, {}), "melody note 0: pitch, start and duration must be finite"},
      {request(3, {note(60, 0, -kInf)}, {}), "melody note 0: pitch, start and duration must be finite"},
      {request(3, {note(60), note(61), note(128)}, {}), "melody note 2: pitch must be between 0 and 127"},
      {request(3, {note(-0.5)}, {}), "melody note 0: pitch must be between 0 and 127"},
      {request(3, {note(60.5, -2, 0)}, {60.5}), "ok"},  // fractional pitches and odd times are not range errors
      {request(3, {note(200)}, {kNaN}), "melody note 0: pitch must be between 0 and 127"},  // notes first
      {request(3, {note(60)}, {60, kNaN}), "melodyPitches[1]: pitch, start and duration must be finite"},
      {request(3, {}, {-1}), "melodyPitches[0]: pitch must be between 0 and 127"},
      {request(3, {}, {60, 127.5}), "melodyPitches[1]: pitch must be between 0 and 127"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(ia::validate_request(c.input)), c.expected);
}

// The above-voice count has the voice count's bound either way (voice
// ranges are built for it and for the voice count less it); within it every
// value passes, fractions and negative counts included, for the passes to
// read as they do.
TEST(RequestValidation, AboveVoiceCountIsBoundedLikeTheVoiceCount) {
  struct Case {
    std::optional<double> above;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "ok"}, {0, "ok"}, {2.5, "ok"}, {6, "ok"}, {-1, "ok"}, {-6, "ok"},
      {6.5, "aboveVoiceCount must be between -6 and 6"},  {-6.5, "aboveVoiceCount must be between -6 and 6"},
      {1e9, "aboveVoiceCount must be between -6 and 6"},  {-1e9, "aboveVoiceCount must be between -6 and 6"},
      {1e308, "aboveVoiceCount must be between -6 and 6"}, {kInf, "aboveVoiceCount must be between -6 and 6"},
  };
  for (const Case& c : cases) {
    auto r = request(3, {note(60), note(62, 1)}, {60, 62});
    r.aboveVoiceCount = c.above;
    EXPECT_EQ(outcome(ia::validate_request(r)), c.expected) << c.above.value_or(-99);
  }
  // The voice count is checked first.
  auto both = request(7, {}, {});
  both.aboveVoiceCount = 1e9;
  EXPECT_EQ(outcome(ia::validate_request(both)), "voiceCount must be at most 6");
}

TEST(RequestValidation, AMelodyNeedsAScale) {
  auto no_scale = request(3, {note(60)}, {60});
  no_scale.scalePitchClasses.clear();
  EXPECT_EQ(outcome(ia::validate_request(no_scale)), "scalePitchClasses must not be empty");
  // Without melody the request is answered before planning, scale or not.
  no_scale.melodyNotes.clear();
  EXPECT_EQ(outcome(ia::validate_request(no_scale)), "ok");
}

// Twelve entries (the chromatic scale, or any list repeating a tone) are a
// scale; a longer list is refused, with or without a melody, before a pass
// weighs every entry at every position.
TEST(RequestValidation, AScaleHasAtMostTwelveEntries) {
  auto r = request(3, {note(60)}, {60});
  r.scalePitchClasses = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(outcome(ia::validate_request(r)), "ok");
  r.scalePitchClasses.push_back(0);
  EXPECT_EQ(outcome(ia::validate_request(r)), "scalePitchClasses must have at most 12 entries");
  r.scalePitchClasses.assign(100000, 0);
  EXPECT_EQ(outcome(ia::validate_request(r)), "scalePitchClasses must have at most 12 entries");
  r.melodyNotes.clear();
  EXPECT_EQ(outcome(ia::validate_request(r)), "scalePitchClasses must have at most 12 entries");
}

TEST(RequestValidation, MelodyNoteVariantChecksOnlyTheNotes) {
  EXPECT_EQ(outcome(ia::validate_melody_notes({})), "ok");
  EXPECT_EQ(outcome(ia::validate_melody_notes({note(60), note(-1)})), "melody note 1: pitch must be between 0 and 127");
  EXPECT_EQ(outcome(ia::validate_melody_notes({note(60, kNaN)})),
            "melody note 0: pitch, start and duration must be finite");
  // The voice count and melody pitches play no part.
  EXPECT_EQ(outcome(ia::validate_melody_notes(request(9, {note(60)}, {kNaN}).melodyNotes)), "ok");
}
