#pragma once
// The drawn score: what a page has actually drawn, bar by bar, staff by staff,
// voice by voice, as the notation checks read it. Times are integer ticks,
// boxes are in the page's drawing units, pitches are spelled (letter,
// alteration, octave with octave 4 beginning at middle C).
//
// Every record reads from a JSON object (unknown keys ignored) or from an
// array of its fields in declaration order. Nothing is range-checked on
// reading; each check guards its own use of the values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace notation_core::model {

enum class Base : std::uint8_t { Whole, Half, Quarter, Eighth, Sixteenth, ThirtySecond, SixtyFourth };
enum class Clef : std::uint8_t { Treble, Bass };
enum class Stem : std::uint8_t { Up, Down };
enum class Accidental : std::uint8_t { DoubleFlat, Flat, Natural, Sharp, DoubleSharp };

// The JSON names of the enumerations, in declaration order.
inline constexpr std::string_view kBaseNames[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th"};
inline constexpr std::string_view kClefNames[] = {"treble", "bass"};
inline constexpr std::string_view kStemNames[] = {"up", "down"};
inline constexpr std::string_view kAccidentalNames[] = {"double-flat", "flat", "natural", "sharp", "double-sharp"};

std::string_view name_of(Stem s);

// The alteration in semitones that a drawn accidental sign stands for.
int alteration_of(Accidental a);

// The "step" of a notehead: one character exactly as given (normally a
// letter A-G in either case; anything else has no staff position).
struct Step {
  char32_t code = U'C';
  // The character as UTF-8 text.
  std::string text() const;
  friend bool operator==(const Step&, const Step&) = default;
};

struct BoxF {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

struct Meter {
  std::uint32_t num = 0;
  std::uint32_t den = 0;
};

struct Tuplet {
  std::uint32_t actual = 0;  // notes played
  std::uint32_t normal = 0;  // in the time of this many
};

struct Duration {
  Base base = Base::Quarter;
  std::uint8_t dots = 0;
};

struct Note {
  Step step;
  std::int8_t alter = 0;
  std::int8_t octave = 0;
  std::optional<Accidental> accidental;
  bool tieStart = false;
  bool tieEnd = false;
  bool tieDrawn = false;
  bool tieEndDrawn = false;
  std::optional<BoxF> headBox;
  std::optional<BoxF> accidentalBox;
  std::optional<Stem> tieDir;
};

struct Event {
  std::uint32_t onset = 0;
  Duration duration;
  std::optional<Tuplet> tuplet;
  bool rest = false;
  std::vector<Note> notes;
  std::optional<Stem> stem;
  std::optional<BoxF> restBox;
  std::vector<BoxF> dotBoxes;
};

struct Voice {
  std::vector<Event> events;
  // Each beam lists event numbers of this voice, in time order.
  std::vector<std::vector<std::uint64_t>> beams;
};

struct Staff {
  Clef clef = Clef::Treble;
  std::vector<Voice> voices;
};

struct Bar {
  std::uint64_t index = 0;  // the bar's number as the page counts it
  bool systemStart = false;
  std::uint32_t length = 0;
  std::optional<Meter> meter;
  std::optional<std::int8_t> keyFifths;
  std::vector<Staff> staves;
};

struct DrawnScore {
  std::uint32_t ticksPerQuarter = 0;
  Meter meter;
  std::int8_t keyFifths = 0;
  std::vector<Bar> bars;
};

// Reads a unit-only enumeration value: its name as a string, or an object
// holding the name as its only key with a null value. Yields the name's
// position in the list.
tsr::Result<std::size_t> read_variant(const tsr::json::Value& v, std::span<const std::string_view> names);

// A meter is compound when den is 8 or 16, num is at least 4 and a multiple
// of 3 (6/8, 9/8, 12/8, 6/16, 12/16); every other meter is simple.
bool is_compound(const Meter& m);

// The meter and key in force in every bar, in bar order: the nearest bar at
// or before it that states one, else the score's own.
std::vector<Meter> meters_in_force(const DrawnScore& score);
std::vector<std::int8_t> keys_in_force(const DrawnScore& score);

}  // namespace notation_core::model

namespace tsr::json {

// Enumerations read from their name, or from an object holding the name as
// its only key (with a null value); they write as the name.
template <>
struct Codec<notation_core::model::Base> {
  static Result<notation_core::model::Base> read(const Value& v);
  static Value write(notation_core::model::Base b);
};
template <>
struct Codec<notation_core::model::Clef> {
  static Result<notation_core::model::Clef> read(const Value& v);
  static Value write(notation_core::model::Clef c);
};
template <>
struct Codec<notation_core::model::Stem> {
  static Result<notation_core::model::Stem> read(const Value& v);
  static Value write(notation_core::model::Stem s);
};
template <>
struct Codec<notation_core::model::Accidental> {
  static Result<notation_core::model::Accidental> read(const Value& v);
  static Value write(notation_core::model::Accidental a);
};
// A string of exactly one character.
template <>
struct Codec<notation_core::model::Step> {
  static Result<notation_core::model::Step> read(const Value& v);
  static Value write(const notation_core::model::Step& s);
};

template <>
struct RecordDef<notation_core::model::BoxF> {
  using T = notation_core::model::BoxF;
  static constexpr std::string_view name = "struct BoxF";
  static constexpr auto fields =
      std::make_tuple(field("x", &T::x), field("y", &T::y), field("w", &T::w), field("h", &T::h));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Meter> {
  using T = notation_core::model::Meter;
  static constexpr std::string_view name = "struct Meter";
  static constexpr auto fields = std::make_tuple(field("num", &T::num), field("den", &T::den));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Tuplet> {
  using T = notation_core::model::Tuplet;
  static constexpr std::string_view name = "struct Tuplet";
  static constexpr auto fields = std::make_tuple(field("actual", &T::actual), field("normal", &T::normal));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Duration> {
  using T = notation_core::model::Duration;
  static constexpr std::string_view name = "struct Duration";
  static constexpr auto fields = std::make_tuple(field("base", &T::base), defaulted_field("dots", &T::dots));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Note> {
  using T = notation_core::model::Note;
  static constexpr std::string_view name = "struct Note";
  static constexpr auto fields = std::make_tuple(
      field("step", &T::step), field("alter", &T::alter), field("octave", &T::octave),
      field("accidental", &T::accidental), defaulted_field("tieStart", &T::tieStart),
      defaulted_field("tieEnd", &T::tieEnd), defaulted_field("tieDrawn", &T::tieDrawn),
      defaulted_field("tieEndDrawn", &T::tieEndDrawn), field("headBox", &T::headBox),
      field("accidentalBox", &T::accidentalBox), field("tieDir", &T::tieDir));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Event> {
  using T = notation_core::model::Event;
  static constexpr std::string_view name = "struct Event";
  static constexpr auto fields = std::make_tuple(
      field("onset", &T::onset), field("duration", &T::duration), field("tuplet", &T::tuplet),
      defaulted_field("rest", &T::rest), defaulted_field("notes", &T::notes), field("stem", &T::stem),
      field("restBox", &T::restBox), defaulted_field("dotBoxes", &T::dotBoxes));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Voice> {
  using T = notation_core::model::Voice;
  static constexpr std::string_view name = "struct Voice";
  static constexpr auto fields = std::make_tuple(field("events", &T::events), defaulted_field("beams", &T::beams));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Staff> {
  using T = notation_core::model::Staff;
  static constexpr std::string_view name = "struct Staff";
  static constexpr auto fields = std::make_tuple(field("clef", &T::clef), field("voices", &T::voices));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::Bar> {
  using T = notation_core::model::Bar;
  static constexpr std::string_view name = "struct Bar";
  static constexpr auto fields = std::make_tuple(
      field("index", &T::index), defaulted_field("systemStart", &T::systemStart), field("length", &T::length),
      field("meter", &T::meter), field("keyFifths", &T::keyFifths), field("staves", &T::staves));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<notation_core::model::DrawnScore> {
  using T = notation_core::model::DrawnScore;
  static constexpr std::string_view name = "struct DrawnScore";
  static constexpr auto fields =
      std::make_tuple(field("ticksPerQuarter", &T::ticksPerQuarter), field("meter", &T::meter),
                      field("keyFifths", &T::keyFifths), field("bars", &T::bars));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
