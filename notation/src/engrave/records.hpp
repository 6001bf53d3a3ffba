/*
 * Plain value types carry an engraving request in and the decisions out, and the specialisations
 * at the end bind them to JSON. A performed note arrives as a NoteIn, and to_source turns it into
 * the SourceNote that bar planning works on, tagged with a voice and an index. Types whose JSON
 * follows their members one for one are described by a RecordDef tuple, while those with a
 * positional form or left-out members have a Codec with its own read and write. Enumerations are
 * tied to their texts by position alone, so an enum and its EnumTexts must change together.
 */
#pragma once
// Records at the engraver's boundary: the engraving request with its
// performed notes, the internal source note, and the decision reply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engrave/rhythm.hpp"
#include "engrave/spell.hpp"
#include "tessiro/json/record.hpp"

namespace notation_core::engrave {

// The position here picks the JSON text: V2026_10 is 0 and stands for "2026-10", V1_1 is 1 and
// stands for "1.1". Reordering the list without reordering the texts would still compile and would
// swap the meaning of stored requests.
enum class Rules : std::uint8_t { V2026_10, V1_1 };
enum class OneStaff : std::uint8_t { Treble, Bass };

struct Quantize {
  double coarsest = 0.25;
  bool triplets = true;
  friend bool operator==(const Quantize&, const Quantize&) = default;
};

// Holds the texts as they came in, so an unknown word can still stand here; only the marks of a
// SourceNote are narrowed to the recognised ones.
struct MarksIn {
  std::optional<std::string> articulation;
  std::optional<std::string> dynamic;
  std::optional<std::string> slur;
  std::optional<std::string> hairpin;
  std::optional<std::string> spell;
  friend bool operator==(const MarksIn&, const MarksIn&) = default;
};

// Declared early because to_source names it as a return type. An incomplete type is enough for
// that declaration, but a caller or the definition needs the full struct below.
struct SourceNote;

// One performed note: [pitch, onset, duration] or, in the marked form,
// [pitch, onset, duration, marks]; a null number is a missing value.
struct NoteIn {
  std::optional<double> pitch;
  std::optional<double> onset;
  std::optional<double> duration;
  // An engaged but empty MarksIn is not the same as no marks: [60, 0, 1, {}] is the marked form
  // and [60, 0, 1] is not, and operator== tells the two apart.
  std::optional<MarksIn> marks;  // present exactly in the marked form

  SourceNote to_source(std::size_t voice, std::size_t index) const;
  NoteIn transposed(double semitones) const;
  friend bool operator==(const NoteIn&, const NoteIn&) = default;
};

// One performed note inside the engraver; missing numbers are NaN and only
// the recognised mark texts are kept.
struct SourceNote {
  // The initialisers give 0, not a missing value, so a number is missing only when it was set to
  // NaN. Test with std::isnan: every ordered comparison with NaN is false, which also breaks a
  // sort that compares such numbers directly.
  double pitch = 0;
  double onset = 0;
  double duration = 0;
  std::size_t source_voice = 0;
  std::size_t source_index = 0;
  // These views own no text, so whatever they point at must outlive every copy of the note. String
  // literals do; the strings inside a NoteIn's marks last only as long as that NoteIn.
  std::optional<std::string_view> articulation;  // "accent", "tenuto", "staccato"
  std::optional<std::string_view> dynamic;       // "p", "pp", "mp", "mf", "f", "ff"
  std::optional<std::string_view> slur;          // "start", "stop"
  std::optional<std::string_view> hairpin;       // "cresc", "dim", "stop"
  // 0 states no preference.
  std::int8_t spell_preference = 0;              // -1 flat, +1 sharp
  // Numbers are compared exactly, so a note with a NaN in it is unequal even to itself. Marks are
  // compared by their text, not by the address they view.
  friend bool operator==(const SourceNote&, const SourceNote&) = default;
};

struct Request {
  std::vector<std::vector<NoteIn>> voices;
  std::optional<std::string> meter;
  std::optional<spell::Key> key;
  std::optional<std::vector<std::int64_t>> includeVoices;
  std::optional<double> grid;
  std::optional<Quantize> quantize;
  std::vector<spell::Harmony> harmony;  // null is refused, absent is empty
  std::optional<double> pickup;
  std::optional<std::int64_t> melody;
  std::optional<OneStaff> oneStaff;
  std::optional<std::int64_t> minBars;
  Rules rules = Rules::V2026_10;
};

namespace transcribe {

// Shared by planning and reply: StaffPlan gathers these per staff, and Decisions lists them for
// the whole piece.
struct Warning {
  std::int64_t bar = 0;
  double start_beat = 0;
  std::string reason;
  friend bool operator==(const Warning&, const Warning&) = default;
};

}  // namespace transcribe

enum class EventKind : std::uint8_t { Note, Rest, Hidden, MeasureRest };
// Not interchangeable with Direction by a cast: Up is 1 here but 0 there, so casting Direction::Up
// to StemPolicy would give Auto.
enum class StemPolicy : std::uint8_t { Auto, Up, Down };
enum class Direction : std::uint8_t { Up, Down };

struct Head {
  // The same pair that a SourceNote keeps as source_voice and source_index, which lets a written
  // head be traced back to its performed note.
  std::optional<std::array<std::size_t, 2>> src;  // [voice, index]
  double pitch = 0;
  char letter = 'C';
  std::int8_t alter = 0;
  std::int32_t octave = 4;
  std::optional<std::string> accidental;
  std::optional<std::string> restate;
  std::optional<Direction> tie;
  std::optional<Direction> tieIn;
  friend bool operator==(const Head&, const Head&) = default;
};

struct DecidedEvent {
  EventKind kind = EventKind::Note;
  double start = 0;
  double duration = 0;
  rhythm::NoteValue value = rhythm::NoteValue::Quarter;
  std::uint8_t dots = 0;
  std::optional<rhythm::TupletRatio> tuplet;
  std::optional<std::uint32_t> tupletGroup;
  std::int64_t bar = 0;
  std::optional<double> onset;
  bool tiedFrom = false;  // written only when true
  bool tiedTo = false;    // written only when true
  std::optional<std::string> restKey;
  std::vector<Head> heads;  // written only when not empty
  std::optional<Direction> stem;
  std::optional<Direction> groupStem;
  bool centered = false;    // written only when true
  std::int8_t ottava = 0;   // written only when not 0
  friend bool operator==(const DecidedEvent&, const DecidedEvent&) = default;
};

struct DecidedTuplet {
  std::vector<std::size_t> members;
  std::optional<std::int8_t> location;
  // Has three states. Testing the optional itself asks only whether a value is present, so an
  // engaged false passes that test; read the value separately.
  std::optional<bool> bracketed;
  friend bool operator==(const DecidedTuplet&, const DecidedTuplet&) = default;
};

struct DecidedPart {
  // 0 is a real value here and differs from absent.
  std::optional<std::size_t> lead;  // written as null when absent
  StemPolicy stem = StemPolicy::Auto;
  std::vector<DecidedEvent> events;
  std::vector<std::vector<std::size_t>> beams;
  std::vector<DecidedTuplet> tuplets;
  friend bool operator==(const DecidedPart&, const DecidedPart&) = default;
};

struct DecidedStaff {
  std::vector<DecidedPart> parts;
  // Absent means that no reach is reported, whereas [0, 0] would name step 0 as both the lowest
  // and the highest.
  std::optional<std::array<std::int64_t, 2>> reach;  // [lowest, highest] staff steps
  friend bool operator==(const DecidedStaff&, const DecidedStaff&) = default;
};

struct Decisions {
  double beatsPerBar = 4.0;
  std::size_t barCount = 0;
  double grid = 0.25;
  double overReachRate = 0;
  std::int32_t keyFifths = 0;
  std::vector<transcribe::Warning> warnings;
  // Both staves exist for every bar, even when one has no parts: bars[3][1] is the lower staff of
  // the fourth bar.
  std::vector<std::array<DecidedStaff, 2>> bars;  // [upper, lower]
  // Because 0 is left out of the reply, a reader cannot tell a pickup of 0 from none, though the
  // optional in Request can.
  double pickup = 0;     // written only when not 0
  bool rules11 = false;  // written only when true
  friend bool operator==(const Decisions&, const Decisions&) = default;
};

}  // namespace notation_core::engrave

namespace tsr::json {

// Texts of the string enumerations, in enumeration order.
template <>
struct EnumTexts<notation_core::engrave::Rules> {
  static constexpr std::string_view name = "enum Rules";
  // The size is written out, so a surplus text fails to compile, but a size raised without its
  // text leaves an empty string in the last place.
  static constexpr std::array<std::string_view, 2> texts = {"2026-10", "1.1"};
};
template <>
struct EnumTexts<notation_core::engrave::OneStaff> {
  static constexpr std::string_view name = "enum OneStaff";
  static constexpr std::array<std::string_view, 2> texts = {"treble", "bass"};
};
template <>
struct EnumTexts<notation_core::engrave::EventKind> {
  static constexpr std::string_view name = "enum EventKind";
  static constexpr std::array<std::string_view, 4> texts = {"note", "rest", "hidden", "measureRest"};
};
template <>
struct EnumTexts<notation_core::engrave::StemPolicy> {
  static constexpr std::string_view name = "enum StemPolicy";
  static constexpr std::array<std::string_view, 3> texts = {"auto", "up", "down"};
};
template <>
struct EnumTexts<notation_core::engrave::Direction> {
  static constexpr std::string_view name = "enum Direction";
  static constexpr std::array<std::string_view, 2> texts = {"up", "down"};
};

template <>
struct RecordDef<notation_core::engrave::Quantize> {
  using T = notation_core::engrave::Quantize;
  static constexpr std::string_view name = "struct Quantize";
  // Each entry pairs a JSON name with a pointer to member. Renaming the C++ member leaves the
  // format alone as long as the string stays.
  static constexpr auto fields = std::make_tuple(field("coarsest", &T::coarsest), field("triplets", &T::triplets));
};

template <>
struct RecordDef<notation_core::engrave::MarksIn> {
  using T = notation_core::engrave::MarksIn;
  static constexpr std::string_view name = "struct MarksIn";
  static constexpr auto fields =
      std::make_tuple(field("articulation", &T::articulation), field("dynamic", &T::dynamic), field("slur", &T::slur),
                      field("hairpin", &T::hairpin), field("spell", &T::spell));
};

template <>
struct Codec<notation_core::engrave::NoteIn> {
  // The note is a positional array of three or four elements, which a tuple of named fields cannot
  // describe.
  static Result<notation_core::engrave::NoteIn> read(const Value& v);
  static Value write(const notation_core::engrave::NoteIn& n);
};

template <>
struct RecordDef<notation_core::engrave::Request> {
  using T = notation_core::engrave::Request;
  static constexpr std::string_view name = "struct Request";
  // harmony is a plain vector with no absent state, so leaving it out and giving [] come to the
  // same. includeVoices is an optional vector, so there the two stay distinct.
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("meter", &T::meter), field("key", &T::key),
      field("includeVoices", &T::includeVoices), field("grid", &T::grid), field("quantize", &T::quantize),
      defaulted_field("harmony", &T::harmony), field("pickup", &T::pickup), field("melody", &T::melody),
      field("oneStaff", &T::oneStaff), field("minBars", &T::minBars), field("rules", &T::rules));
};

template <>
struct RecordDef<notation_core::engrave::transcribe::Warning> {
  using T = notation_core::engrave::transcribe::Warning;
  static constexpr std::string_view name = "struct Warning";
  // The one field tuple here where the JSON name, startBeat, differs from the member's own name,
  // start_beat.
  static constexpr auto fields =
      std::make_tuple(field("bar", &T::bar), field("startBeat", &T::start_beat), field("reason", &T::reason));
};

template <>
struct RecordDef<notation_core::engrave::DecidedTuplet> {
  using T = notation_core::engrave::DecidedTuplet;
  static constexpr std::string_view name = "struct DecidedTuplet";
  static constexpr auto fields = std::make_tuple(field("members", &T::members), field("location", &T::location),
                                                 field("bracketed", &T::bracketed));
};

template <>
struct RecordDef<notation_core::engrave::DecidedPart> {
  using T = notation_core::engrave::DecidedPart;
  static constexpr std::string_view name = "struct DecidedPart";
  // lead keeps its place in the output as null, so a reader finds the member in every part.
  static constexpr auto fields =
      std::make_tuple(nullable_field("lead", &T::lead), field("stem", &T::stem), field("events", &T::events),
                      field("beams", &T::beams), field("tuplets", &T::tuplets));
};

template <>
struct RecordDef<notation_core::engrave::DecidedStaff> {
  using T = notation_core::engrave::DecidedStaff;
  static constexpr std::string_view name = "struct DecidedStaff";
  static constexpr auto fields = std::make_tuple(field("parts", &T::parts), field("reach", &T::reach));
};

// Reply records with members left out when false, zero or empty.
template <>
struct Codec<notation_core::engrave::Head> {
  static Result<notation_core::engrave::Head> read(const Value& v);
  static Value write(const notation_core::engrave::Head& h);
};
template <>
struct Codec<notation_core::engrave::DecidedEvent> {
  // For an event to survive writing and reading, a missing member has to come back as its
  // initialiser in DecidedEvent: tiedFrom as false, ottava as 0, heads as empty. Changing one of
  // those initialisers therefore changes what shorter replies mean.
  static Result<notation_core::engrave::DecidedEvent> read(const Value& v);
  static Value write(const notation_core::engrave::DecidedEvent& e);
};
template <>
struct Codec<notation_core::engrave::Decisions> {
  static Result<notation_core::engrave::Decisions> read(const Value& v);
  static Value write(const notation_core::engrave::Decisions& d);
};

}  // namespace tsr::json
