/*
 * Tests the model that the checks rest on: reading scores from JSON, turning written note values
 * into ticks, placing letters on the staff, and writing findings as JSON. The reading tests pass
 * text through the parser and then the record reader, and look at either the filled record or the
 * exact error. The time and pitch tests call their functions directly with tables of inputs, where
 * an empty optional means that there is no answer. Nothing is shared between tests but the two
 * small helpers at the top.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "check/mod.hpp"
#include "model/model.hpp"
#include "model/pitch.hpp"
#include "model/time.hpp"
#include "tessiro/json/parse.hpp"

namespace {

using namespace notation_core;
using model::Base;

// The two stages fail differently. Text that isn't JSON is a mistake in the test and fails here,
// while a record that doesn't match comes back as an error for the caller to compare. EXPECT is
// used because ASSERT needs a function returning void.
tsr::Result<model::DrawnScore> read_score(const std::string& text) {
  auto parsed = tsr::json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return tsr::json::read_record<model::DrawnScore>(parsed.value());
}

// A score whose one bar holds one event; the placeholder {} is replaced by the event's JSON.
std::string score_with_event(const std::string& event) {
  // The event is pasted in as raw JSON, so a caller can pass the object form or the array form.
  return R"({"ticksPerQuarter":480,"meter":{"num":4,"den":4},"keyFifths":0,"bars":[{"index":1,"length":1920,)"
         R"("staves":[{"clef":"treble","voices":[{"events":[)" +
         event + "]}]}]}]}";
}

// Each record can be written as an object with names or as an array with fixed positions, and the
// text mixes both at several depths. An object may leave out fields that have a default and may
// hold unknown keys; an array needs every slot, with null for an absent optional value. A variant
// such as a stem is either a string or an object with one key whose value is null.
TEST(DrawnScoreRecord, ReadsObjectAndArrayForms) {
  const std::string text = R"({
    "ticksPerQuarter": 480, "meter": [6, 8], "keyFifths": -2, "unknown": {"ignored": true},
    "bars": [
      [3, true, 1920, null, null, []],
      {"index": 4, "length": 1440, "meter": {"num": 3, "den": 4}, "keyFifths": 1, "staves": [
        {"clef": {"bass": null}, "voices": [
          {"events": [
            {"onset": 0, "duration": {"base": "16th", "dots": 2}, "tuplet": [3, 2], "stem": {"down": null},
             "notes": [{"step": "h", "alter": -1, "octave": 3, "accidental": "double-flat", "tieStart": true,
                        "headBox": [1, 2.5, 3, 4], "tieDir": "up"},
                       ["c", 1, 5, null, false, true, false, true, null, {"x": 0, "y": 0, "w": 1, "h": 1}, null]],
             "dotBoxes": [{"x": 1, "y": 2, "w": 3, "h": 4}]},
            [480, ["quarter", 0], null, true, [], null, [0, 0, 5, 5], []]
          ], "beams": [[0, 1]]},
          [[], []]
        ]}
      ]}
    ]})";
  auto r = read_score(text);
  // ASSERT stops the test here, because the value may only be read after a successful result. The
  // size checks below guard the indexing in the same way.
  ASSERT_TRUE(r.ok()) << r.error();
  const model::DrawnScore& s = r.value();
  EXPECT_EQ(s.ticksPerQuarter, 480u);
  EXPECT_EQ(s.meter.num, 6u);
  EXPECT_EQ(s.meter.den, 8u);
  EXPECT_EQ(s.keyFifths, -2);
  ASSERT_EQ(s.bars.size(), 2u);

  const model::Bar& first = s.bars[0];
  EXPECT_EQ(first.index, 3u);
  EXPECT_TRUE(first.systemStart);
  EXPECT_EQ(first.length, 1920u);
  // The null in the fourth slot reads as no meter of its own, which is different from a meter with
  // zeros.
  EXPECT_FALSE(first.meter.has_value());
  EXPECT_FALSE(first.keyFifths.has_value());
  EXPECT_TRUE(first.staves.empty());

  const model::Bar& second = s.bars[1];
  // This bar leaves `systemStart` out, so it gets false.
  EXPECT_FALSE(second.systemStart);
  ASSERT_TRUE(second.meter.has_value());
  EXPECT_EQ(second.meter->num, 3u);
  EXPECT_EQ(second.keyFifths, std::optional<std::int8_t>(1));
  ASSERT_EQ(second.staves.size(), 1u);
  EXPECT_EQ(second.staves[0].clef, model::Clef::Bass);
  ASSERT_EQ(second.staves[0].voices.size(), 2u);
  // The second voice, written as [[], []], is an empty list of events followed by an empty list of
  // beams.
  const model::Voice& v = second.staves[0].voices[0];
  EXPECT_EQ(v.beams, (std::vector<std::vector<std::uint64_t>>{{0, 1}}));
  ASSERT_EQ(v.events.size(), 2u);

  const model::Event& e = v.events[0];
  EXPECT_EQ(e.duration.base, Base::Sixteenth);
  EXPECT_EQ(e.duration.dots, 2);
  ASSERT_TRUE(e.tuplet.has_value());
  EXPECT_EQ(e.tuplet->actual, 3u);
  EXPECT_EQ(e.tuplet->normal, 2u);
  EXPECT_FALSE(e.rest);
  // The text has {"down": null} here, which means the same as the plain string "down".
  EXPECT_EQ(e.stem, std::optional<model::Stem>(model::Stem::Down));
  EXPECT_FALSE(e.restBox.has_value());
  ASSERT_EQ(e.dotBoxes.size(), 1u);
  EXPECT_EQ(e.dotBoxes[0].h, 4.0);
  ASSERT_EQ(e.notes.size(), 2u);
  const model::Note& h = e.notes[0];
  EXPECT_EQ(h.step.code, U'h');  // read as given; it has no staff position
  EXPECT_FALSE(pitch::position(h.step.code, h.octave).has_value());
  EXPECT_EQ(h.alter, -1);
  EXPECT_EQ(h.accidental, std::optional<model::Accidental>(model::Accidental::DoubleFlat));
  EXPECT_TRUE(h.tieStart);
  EXPECT_FALSE(h.tieEnd);
  ASSERT_TRUE(h.headBox.has_value());
  EXPECT_EQ(h.headBox->y, 2.5);
  EXPECT_EQ(h.tieDir, std::optional<model::Stem>(model::Stem::Up));
  // This note is in array form, where slots five to eight are four booleans in a row. Slots six
  // and eight are true, so mixing up the order of the tie fields would show in the two tie checks
  // below. Slot nine is null for `headBox` and slot ten holds `accidentalBox`.
  const model::Note& c = e.notes[1];
  EXPECT_EQ(c.step.code, U'c');
  EXPECT_EQ(c.octave, 5);
  EXPECT_TRUE(c.tieEnd);
  EXPECT_TRUE(c.tieEndDrawn);
  EXPECT_FALSE(c.headBox.has_value());
  EXPECT_TRUE(c.accidentalBox.has_value());

  const model::Event& rest = v.events[1];
  EXPECT_TRUE(rest.rest);
  EXPECT_EQ(rest.duration.base, Base::Quarter);
  ASSERT_TRUE(rest.restBox.has_value());
  // A box written as an array is x, y, w, h, so the third number of [0, 0, 5, 5] is the width.
  EXPECT_EQ(rest.restBox->w, 5.0);
}

// Reading stops at the first mismatch, and its message is compared word for word, so a reworded
// message or another order of checks fails here.
TEST(DrawnScoreRecord, RefusesWithTheFirstMismatch) {
  struct Case {
    std::string text;
    std::string message;
  };
  // This good note comes first in one case, to show that the second note of a list is checked as
  // well.
  const std::string note_ok = R"({"step":"C","alter":0,"octave":4})";
  auto event_with = [&](const std::string& notes) {
    return score_with_event(R"({"onset":0,"duration":{"base":"whole"},"notes":[)" + notes + "]}");
  };
  // A repeated key passes the parser and is refused only by the record reader. Numbers must fit
  // the field's type: -1 is no u32, and 200 is above the i8 limit of 127. For an array that is too
  // short the message gives the length found and the length needed. `rest` may be left out but may
  // not be null, unlike the optional fields. A step needs exactly one character, so both "CD" and
  // "" are refused.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct DrawnScore"},
      {"[480, [4, 4], 0]", "invalid length 3, expected struct DrawnScore with 4 elements"},
      {R"({"meter":[4,4],"keyFifths":0,"bars":[]})", "missing field `ticksPerQuarter`"},
      {R"({"ticksPerQuarter":480,"ticksPerQuarter":240,"meter":[4,4],"keyFifths":0,"bars":[]})",
       "duplicate field `ticksPerQuarter`"},
      {R"({"ticksPerQuarter":-1,"meter":[4,4],"keyFifths":0,"bars":[]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":200,"bars":[]})",
       "invalid value: integer `200`, expected i8"},
      {R"({"ticksPerQuarter":480,"meter":[4],"keyFifths":0,"bars":[]})",
       "invalid length 1, expected struct Meter with 2 elements"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":["x"]})",
       "invalid type: string \"x\", expected struct Bar"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[[3, true, 1920, null, null]]})",
       "invalid length 5, expected struct Bar with 6 elements"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[[1,false,1920,null,null,[["treble"]]]]})",
       "invalid length 1, expected struct Staff with 2 elements"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[[1,false,1920,null,null,[["alto",[]]]]]})",
       "unknown variant `alto`, expected `treble` or `bass`"},
      {R"({"ticksPerQuarter":480,"meter":[4,4],"keyFifths":0,"bars":[[1,false,1920,null,null,[["treble",[[[]]]]]]]})",
       "invalid length 1, expected struct Voice with 2 elements"},
      {score_with_event(R"([0, ["whole", 0], null, false, [], null, null])"),
       "invalid length 7, expected struct Event with 8 elements"},
      {score_with_event(R"({"onset":0,"duration":["whole"]})"),
       "invalid length 1, expected struct Duration with 2 elements"},
      {score_with_event(R"({"onset":0,"duration":{"base":"128th"}})"),
       "unknown variant `128th`, expected one of `whole`, `half`, `quarter`, `eighth`, `16th`, `32nd`, `64th`"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"tuplet":[3]})"),
       "invalid length 1, expected struct Tuplet with 2 elements"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"restBox":[1,2,3]})"),
       "invalid length 3, expected struct BoxF with 4 elements"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"stem":3})"),
       "invalid type: integer `3`, expected string or map"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"stem":{"up":null,"down":null}})"),
       "invalid value: map, expected map with a single key"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"stem":{"up":1}})"),
       "invalid type: integer `1`, expected unit"},
      {score_with_event(R"({"onset":0,"duration":{"base":"whole"},"rest":null})"),
       "invalid type: null, expected a boolean"},
      {event_with(R"({"alter":0,"octave":4})"), "missing field `step`"},
      {event_with(note_ok + R"(, ["C", 0, 4, null, false, false, false, false, null, null])"),
       "invalid length 10, expected struct Note with 11 elements"},
      {event_with(R"({"step":"CD","alter":0,"octave":4})"), "invalid value: string \"CD\", expected a character"},
      {event_with(R"({"step":"","alter":0,"octave":4})"), "invalid value: string \"\", expected a character"},
      {event_with(R"({"step":5,"alter":0,"octave":4})"), "invalid type: integer `5`, expected a character"},
      {event_with(R"({"step":"C","alter":0,"octave":4,"accidental":"sharpish"})"),
       "unknown variant `sharpish`, expected one of `double-flat`, `flat`, `natural`, `sharp`, `double-sharp`"},
  };
  for (const auto& c : cases) {
    auto r = read_score(c.text);
    // `error()` is read only once the result is known to have failed. A case that reads without
    // error ends the whole test, so later cases are not run.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(DrawnScoreRecord, StepTakesOneCharacterOfAnyScript) {
  auto r = read_score(score_with_event(R"({"onset":0,"duration":{"base":"whole"},"notes":[{"step":"\u00e9","alter":0,"octave":4}]})"));
  ASSERT_TRUE(r.ok()) << r.error();
  const model::Step step = r.value().bars[0].staves[0].voices[0].events[0].notes[0].step;
  EXPECT_EQ(step.code, U'\u00e9');
  // The step is one character but two bytes in UTF-8, so the length must be counted in characters,
  // not in bytes.
  EXPECT_EQ(step.text(), "\xC3\xA9");
}

// A written value has a tick count only if it comes out whole and fits 32 bits; otherwise there is
// none, and nothing is rounded. Each dot adds half of what was added before: a half note with two
// dots is 960 + 480 + 240 = 1680.
TEST(DrawnScoreTime, TicksOfWrittenValues) {
  struct Case {
    Base base;
    std::uint8_t dots;
    std::optional<model::Tuplet> tuplet;
    std::uint32_t tpq;
    std::optional<std::uint32_t> ticks;
  };
  // kMax / 4 is 2^30 - 1, the largest resolution at which a whole note still fits: four times that
  // is 2^32 - 4. One more gives exactly 2^32, which is one too many.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // A 64th at 8 ticks per quarter would be 32 / 64 of a tick, hence no value. In the last case
  // kMax * kMax still fits 64 bits and divides back to kMax, so a large product alone is no reason
  // to refuse.
  const Case cases[] = {
      {Base::Quarter, 1, std::nullopt, 480, 720},
      {Base::Half, 2, std::nullopt, 480, 1680},
      {Base::Quarter, 6, std::nullopt, 480, 930},  // more than four dots count as four
      {Base::Quarter, 4, std::nullopt, 480, 930},
      {Base::Whole, 0, std::nullopt, 480, 1920},
      {Base::SixtyFourth, 0, std::nullopt, 480, 30},
      {Base::SixtyFourth, 0, std::nullopt, 8, std::nullopt},  // half a tick
      {Base::Eighth, 0, model::Tuplet{3, 2}, 480, 160},
      {Base::Eighth, 0, model::Tuplet{3, 2}, 100, std::nullopt},  // 50 x 2 / 3 is not whole
      {Base::Eighth, 0, model::Tuplet{0, 2}, 480, std::nullopt},
      {Base::Whole, 0, std::nullopt, kMax / 4 + 1, std::nullopt},  // 2^32 or more
      {Base::Whole, 0, std::nullopt, kMax / 4, kMax / 4 * 4},
      // The tuplet product passes 64 bits: no value rather than a wrapped one.
      {Base::Whole, 4, model::Tuplet{1, kMax}, kMax, std::nullopt},
      {Base::Quarter, 0, model::Tuplet{kMax, kMax}, kMax, kMax},
  };
  for (const auto& c : cases) {
    // The dots are converted to int because a `std::uint8_t` would be printed as a character.
    EXPECT_EQ(time::ticks(c.base, c.dots, c.tuplet, c.tpq), c.ticks)
        << static_cast<int>(c.base) << " dots " << int{c.dots} << " tpq " << c.tpq;
  }
}

// The unit is 4 * tpq / den. In 6/8, 9/8 and 12/16 three units make a beat, so 6/8 gives 3 * 240 =
// 720, while 3/8 and 3/16 keep the single unit. A denominator of 0 gives the same 1920 as a
// denominator of 1 would.
TEST(DrawnScoreTime, BeatOfMeters) {
  struct Case {
    std::uint32_t num, den, tpq;
    std::optional<std::uint32_t> beat;
  };
  const Case cases[] = {
      {6, 8, 480, 720}, {3, 8, 480, 240},  {12, 16, 480, 360}, {4, 4, 480, 480},   {2, 2, 480, 960},
      {4, 0, 480, 1920}, {9, 8, 480, 720}, {5, 8, 480, 240},   {3, 16, 480, 120},
      {4, 1, 1u << 30, std::nullopt},  // 2^32 ticks do not fit
      {6, 8, std::numeric_limits<std::uint32_t>::max(), std::nullopt},  // the tripled unit does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(time::beat(c.num, c.den, c.tpq), c.beat) << c.num << "/" << c.den;
}

// A position is 7 * octave + letter index, counting from C = 0 in either case of the letter: b4 is
// 28 + 6 = 34, and f-1 is -7 + 3 = -4, so positions can be negative. Letters outside A to G have
// none.
TEST(DrawnScorePitch, LettersPositionsAndKeys) {
  EXPECT_EQ(pitch::letter_index(U'C'), 0);
  EXPECT_EQ(pitch::letter_index(U'b'), 6);
  EXPECT_EQ(pitch::letter_index(U'H'), std::nullopt);
  EXPECT_EQ(pitch::position(U'C', 4), 28);
  EXPECT_EQ(pitch::position(U'b', 4), 34);
  EXPECT_EQ(pitch::position(U'G', 2), 18);
  EXPECT_EQ(pitch::position(U'f', -1), -4);
  EXPECT_EQ(pitch::position(U'h', 4), std::nullopt);

  struct Case {
    int fifths;
    char32_t letter;
    int alter;
  };
  // Sharps come in the order F C G D A E B and flats in reverse. Two sharps therefore alter C but
  // not G, and three flats alter A but not D. Beyond seven fifths the result stays at 1 or -1 with
  // no double alterations, and an unknown letter gives 0.
  const Case cases[] = {{2, U'c', 1},  {2, U'G', 0},  {-3, U'A', -1}, {-3, U'D', 0}, {7, U'B', 1},
                        {9, U'E', 1},  {-8, U'f', -1}, {0, U'F', 0},  {1, U'F', 1}, {-1, U'B', -1},
                        {5, U'h', 0}, {-5, U'x', 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(pitch::key_alter(c.fifths, c.letter), c.alter) << c.fifths << " " << static_cast<char>(c.letter);
  }
}

// An unset event leaves its key out of the JSON altogether instead of writing null.
TEST(DrawnScoreFinding, WritesEventOnlyWhenPresent) {
  check::Finding f;
  f.rule = "R1";
  f.severity = check::Severity::Convention;
  f.bar = 7;
  f.staff = 1;
  f.voice = 2;
  f.message = "m";
  EXPECT_EQ(tsr::json::to_json_text(f), R"({"rule":"R1","severity":"convention","bar":7,"staff":1,"voice":2,"message":"m"})");
  // Event 0 is a real index, so it must be written; testing the number instead of its presence
  // would lose it.
  f.event = 0;
  f.severity = check::Severity::Style;
  EXPECT_EQ(tsr::json::to_json_text(f),
            R"({"rule":"R1","severity":"style","bar":7,"staff":1,"voice":2,"event":0,"message":"m"})");
}

}  // namespace
