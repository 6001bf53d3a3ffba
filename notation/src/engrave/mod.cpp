#include "engrave/mod.hpp"

#include <cmath>
#include <limits>

namespace notation_core::engrave {

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The recognised text equal to `text`, byte for byte, if any.
template <std::size_t N>
std::optional<std::string_view> fixed_text(const std::optional<std::string>& text,
                                           const std::array<std::string_view, N>& known) {
  if (!text) return std::nullopt;
  for (const std::string_view k : known)
    if (*text == k) return k;
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kArticulations = {"accent", "tenuto", "staccato"};
constexpr std::array<std::string_view, 6> kDynamics = {"p", "pp", "mp", "mf", "f", "ff"};
constexpr std::array<std::string_view, 2> kSlurs = {"start", "stop"};
constexpr std::array<std::string_view, 3> kHairpins = {"cresc", "dim", "stop"};

}  // namespace


SourceNote NoteIn::to_source(std::size_t voice, std::size_t index) const {
  SourceNote s;
  s.pitch = pitch.value_or(kMissing);
  s.onset = onset.value_or(kMissing);
  s.duration = duration.value_or(kMissing);
  s.source_voice = voice;
  s.source_index = index;
  if (marks) {
    s.articulation = fixed_text(marks->articulation, kArticulations);
    s.dynamic = fixed_text(marks->dynamic, kDynamics);
    s.slur = fixed_text(marks->slur, kSlurs);
    s.hairpin = fixed_text(marks->hairpin, kHairpins);
    if (marks->spell == "flat") s.spell_preference = -1;
    else if (marks->spell == "sharp") s.spell_preference = 1;
  }
  return s;
}

NoteIn NoteIn::transposed(double semitones) const {
  NoteIn out = *this;
  if (out.pitch) *out.pitch += semitones;
  return out;
}

}  // namespace notation_core::engrave

namespace tsr::json {

namespace e = notation_core::engrave;

namespace {

// Wire forms of the reply records whose members are left out when false,
// zero or empty: the optional members stand for those left-out values.
struct HeadForm {
  std::optional<std::array<std::size_t, 2>> src;
  double pitch = 0;
  std::string letter;
  std::int8_t alter = 0;
  std::int32_t octave = 0;
  std::optional<std::string> accidental;
  std::optional<std::string> restate;
  std::optional<e::Direction> tie;
  std::optional<e::Direction> tieIn;
};

struct EventForm {
  e::EventKind kind = e::EventKind::Note;
  double start = 0;
  double duration = 0;
  e::rhythm::NoteValue value = e::rhythm::NoteValue::Quarter;
  std::uint8_t dots = 0;
  std::optional<e::rhythm::TupletRatio> tuplet;
  std::optional<std::uint32_t> tupletGroup;
  std::int64_t bar = 0;
  std::optional<double> onset;
  std::optional<bool> tiedFrom;
  std::optional<bool> tiedTo;
  std::optional<std::string> restKey;
  std::optional<std::vector<e::Head>> heads;
  std::optional<e::Direction> stem;
  std::optional<e::Direction> groupStem;
  std::optional<bool> centered;
  std::optional<std::int8_t> ottava;
};

struct DecisionsForm {
  double beatsPerBar = 0;
  std::size_t barCount = 0;
  double grid = 0;
  double overReachRate = 0;
  std::int32_t keyFifths = 0;
  std::vector<e::transcribe::Warning> warnings;
  std::vector<std::array<e::DecidedStaff, 2>> bars;
  std::optional<double> pickup;
  std::optional<bool> rules11;
};

template <class T>
std::optional<T> unless(const T& v, const T& left_out) {
  return v == left_out ? std::nullopt : std::optional<T>(v);
}

}  // namespace

template <>
struct RecordDef<HeadForm> {
  using T = HeadForm;
  static constexpr std::string_view name = "struct Head";
  static constexpr auto fields = std::make_tuple(
      field("src", &T::src), field("pitch", &T::pitch), field("letter", &T::letter), field("alter", &T::alter),
      field("octave", &T::octave), field("accidental", &T::accidental), field("restate", &T::restate),
      field("tie", &T::tie), field("tieIn", &T::tieIn));
};

template <>
struct RecordDef<EventForm> {
  using T = EventForm;
  static constexpr std::string_view name = "struct DecidedEvent";
  static constexpr auto fields = std::make_tuple(
      field("kind", &T::kind), field("start", &T::start), field("duration", &T::duration), field("value", &T::value),
      field("dots", &T::dots), field("tuplet", &T::tuplet), field("tupletGroup", &T::tupletGroup),
      field("bar", &T::bar), field("onset", &T::onset), field("tiedFrom", &T::tiedFrom), field("tiedTo", &T::tiedTo),
      field("restKey", &T::restKey), field("heads", &T::heads), field("stem", &T::stem),
      field("groupStem", &T::groupStem), field("centered", &T::centered), field("ottava", &T::ottava));
};

template <>
struct RecordDef<DecisionsForm> {
  using T = DecisionsForm;
  static constexpr std::string_view name = "struct Decisions";
  static constexpr auto fields = std::make_tuple(
      field("beatsPerBar", &T::beatsPerBar), field("barCount", &T::barCount), field("grid", &T::grid),
      field("overReachRate", &T::overReachRate), field("keyFifths", &T::keyFifths), field("warnings", &T::warnings),
      field("bars", &T::bars), field("pickup", &T::pickup), field("rules11", &T::rules11));
};

Result<e::NoteIn> Codec<e::NoteIn>::read(const Value& v) {
  const auto mismatch = [] { return error("data did not match any variant of untagged enum NoteIn"); };
  if (!v.is_array()) return mismatch();
  const Array& elems = v.as_array();
  if (elems.size() != 3 && elems.size() != 4) return mismatch();
  e::NoteIn out;
  std::array<std::optional<double>*, 3> numbers = {&out.pitch, &out.onset, &out.duration};
  for (std::size_t i = 0; i < 3; ++i) {
    auto r = Codec<std::optional<double>>::read(elems[i]);
    if (!r.ok()) return mismatch();
    *numbers[i] = r.value();
  }
  if (elems.size() == 4) {
    auto marks = read_record<e::MarksIn>(elems[3]);
    if (!marks.ok()) return mismatch();
    out.marks = std::move(marks).value();
  }
  return out;
}

Value Codec<e::NoteIn>::write(const e::NoteIn& n) {
  Array out;
  out.push_back(Codec<std::optional<double>>::write(n.pitch));
  out.push_back(Codec<std::optional<double>>::write(n.onset));
  out.push_back(Codec<std::optional<double>>::write(n.duration));
  if (n.marks) out.push_back(write_record(*n.marks));
  return Value(std::move(out));
}

Result<e::Head> Codec<e::Head>::read(const Value& v) {
  auto r = read_record<HeadForm>(v);
  if (!r.ok()) return std::move(r).take_error();
  HeadForm f = std::move(r).value();
  if (f.letter.size() != 1) return error("invalid value: string \"" + f.letter + "\", expected a character");
  return e::Head{f.src, f.pitch, f.letter[0], f.alter, f.octave, f.accidental, f.restate, f.tie, f.tieIn};
}

Value Codec<e::Head>::write(const e::Head& h) {
  return write_record(HeadForm{h.src, h.pitch, std::string(1, h.letter), h.alter, h.octave, h.accidental, h.restate,
                               h.tie, h.tieIn});
}

Result<e::DecidedEvent> Codec<e::DecidedEvent>::read(const Value& v) {
  auto r = read_record<EventForm>(v);
  if (!r.ok()) return std::move(r).take_error();
  EventForm f = std::move(r).value();
  return e::DecidedEvent{f.kind,     f.start,  f.duration,          f.value,
                         f.dots,     f.tuplet, f.tupletGroup,       f.bar,
                         f.onset,    f.tiedFrom.value_or(false),    f.tiedTo.value_or(false),
                         f.restKey,  f.heads.value_or(std::vector<e::Head>{}),
                         f.stem,     f.groupStem,                   f.centered.value_or(false),
                         f.ottava.value_or(0)};
}

Value Codec<e::DecidedEvent>::write(const e::DecidedEvent& ev) {
  EventForm f;
  f.kind = ev.kind;
  f.start = ev.start;
  f.duration = ev.duration;
  f.value = ev.value;
  f.dots = ev.dots;
  f.tuplet = ev.tuplet;
  f.tupletGroup = ev.tupletGroup;
  f.bar = ev.bar;
  f.onset = ev.onset;
  f.tiedFrom = unless(ev.tiedFrom, false);
  f.tiedTo = unless(ev.tiedTo, false);
  f.restKey = ev.restKey;
  if (!ev.heads.empty()) f.heads = ev.heads;
  f.stem = ev.stem;
  f.groupStem = ev.groupStem;
  f.centered = unless(ev.centered, false);
  f.ottava = unless<std::int8_t>(ev.ottava, 0);
  return write_record(f);
}

Result<e::Decisions> Codec<e::Decisions>::read(const Value& v) {
  auto r = read_record<DecisionsForm>(v);
  if (!r.ok()) return std::move(r).take_error();
  DecisionsForm f = std::move(r).value();
  return e::Decisions{f.beatsPerBar, f.barCount,         f.grid, f.overReachRate, f.keyFifths, std::move(f.warnings),
                      std::move(f.bars), f.pickup.value_or(0.0), f.rules11.value_or(false)};
}

Value Codec<e::Decisions>::write(const e::Decisions& d) {
  DecisionsForm f{d.beatsPerBar, d.barCount, d.grid, d.overReachRate, d.keyFifths, d.warnings, d.bars, std::nullopt,
                  unless(d.rules11, false)};
  // Only an exact zero is left out; a pickup that is not a number is written (as null).
  if (!(d.pickup == 0.0)) f.pickup = d.pickup;
  return write_record(f);
}

}  // namespace tsr::json
