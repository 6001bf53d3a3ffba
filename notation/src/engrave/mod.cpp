/*
 * Turns an engraving request into the decisions a score is drawn from: staves, parts, events,
 * heads, stems, beams, tuplets, ties and accidentals. `pipeline` converts the notes, picks a grid,
 * splits the voices over two staves, plans each staff and collects the warnings. `engrave` then
 * walks the bars in order, chooses octave shifts first and finishes each staff with an accidental
 * carry passed from bar to bar. A `rules11` flag selects between two rule sets in many of these
 * steps. The codecs in between map the records to JSON, and the limit checks near the end estimate
 * a request's size without running the pipeline.
 */
#include "engrave/mod.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "engrave/split.hpp"
#include "tessiro/numeric.hpp"

namespace notation_core::engrave {

namespace {

// Stands for a missing pitch, onset or duration once a note is a plain record of doubles.
// Comparisons with it are false, and the sorts here use helpers that put it last.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The recognised text equal to `text`, byte for byte, if any.
template <std::size_t N>
std::optional<std::string_view> fixed_text(const std::optional<std::string>& text,
                                           const std::array<std::string_view, N>& known) {
  // The returned view points at the constant table, not at the request's string, so it stays valid
  // after the request is gone. Matching is case-sensitive, and unknown text is dropped without an
  // error.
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


// Flattens a request note into the form the planning code works on. Voice and index are the
// positions in the request; they identify the note from here on, in heads, in warnings and when
// duplicates are looked for.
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
    // Any other text leaves the preference at its default, so the speller decides.
    if (marks->spell == "flat") s.spell_preference = -1;
    else if (marks->spell == "sharp") s.spell_preference = 1;
  }
  return s;
}

// Returns a shifted copy; a note without a pitch stays without one.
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
  // Voice and note index of the request note; absent for a head that was written from an event's
  // own pitch.
  std::optional<std::array<std::size_t, 2>> src;
  double pitch = 0;
  // A string on the wire, a single char in the record; the reader below checks the length before
  // converting.
  std::string letter;
  std::int8_t alter = 0;
  std::int32_t octave = 0;
  std::optional<std::string> accidental;
  std::optional<std::string> restate;
  std::optional<e::Direction> tie;
  std::optional<e::Direction> tieIn;
};

// Optional flags, heads and ottava stand for false, empty and zero. The writer leaves them unset
// for those values and the reader puts the defaults back, so a record keeps its meaning through a
// round trip.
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
  // Unset stands for a pickup of exactly zero; the reader turns it back into 0.0.
  std::optional<double> pickup;
  std::optional<bool> rules11;
};

// Gives an empty optional when the value equals its default: unless(false, false) is unset,
// unless(true, false) holds true.
template <class T>
std::optional<T> unless(const T& v, const T& left_out) {
  return v == left_out ? std::nullopt : std::optional<T>(v);
}

}  // namespace

// The definition carries the name of the record the form stands for, not that of the helper
// struct.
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

// Reads [pitch, onset, duration] with an optional fourth element of marks. Whatever goes wrong,
// the one message comes back, so a caller can't tell a bad length from a bad element.
Result<e::NoteIn> Codec<e::NoteIn>::read(const Value& v) {
  const auto mismatch = [] { return error("data did not match any variant of untagged enum NoteIn"); };
  if (!v.is_array()) return mismatch();
  const Array& elems = v.as_array();
  if (elems.size() != 3 && elems.size() != 4) return mismatch();
  e::NoteIn out;
  // Pointers to the three members in array order let one loop fill them; changing this order would
  // swap the meaning of the wire positions.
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
  // The fourth element appears only when marks exist, so the output has one of the two lengths the
  // reader accepts.
  if (n.marks) out.push_back(write_record(*n.marks));
  return Value(std::move(out));
}

Result<e::Head> Codec<e::Head>::read(const Value& v) {
  auto r = read_record<HeadForm>(v);
  if (!r.ok()) return std::move(r).take_error();
  HeadForm f = std::move(r).value();
  // Exactly one byte is required, since letter[0] becomes the head's letter. Empty text and a
  // multi-byte UTF-8 character are both refused here, but a byte that is no note letter passes.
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
  // Values are given by position, so they must follow the member order of DecidedEvent; a new
  // member there needs a matching entry here and in the writer.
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
  // Leaves the member out for events without heads, such as rests, which the reader turns back
  // into an empty list.
  if (!ev.heads.empty()) f.heads = ev.heads;
  f.stem = ev.stem;
  f.groupStem = ev.groupStem;
  f.centered = unless(ev.centered, false);
  // The type is spelled out because the literal 0 is an int and the two arguments would deduce
  // different types.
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
  // The pickup starts unset and is filled in below, because `unless` is not used for it.
  DecisionsForm f{d.beatsPerBar, d.barCount, d.grid, d.overReachRate, d.keyFifths, d.warnings, d.bars, std::nullopt,
                  unless(d.rules11, false)};
  // Only an exact zero is left out; a pickup that is not a number is written (as null).
  if (!(d.pickup == 0.0)) f.pickup = d.pickup;
  return write_record(f);
}

}  // namespace tsr::json

namespace notation_core::engrave {

namespace {

using rhythm::NoteValue;

// Steps above C within an octave, for upper-case letters. Whatever is not C to A counts as B, so
// callers must pass a valid letter.
int letter_index(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 1;
    case 'E': return 2;
    case 'F': return 3;
    case 'G': return 4;
    case 'A': return 5;
    default: return 6;
  }
}

// One dot adds a half and two add three quarters; more than two are treated like two.
double dot_factor(std::uint8_t dots) { return dots == 0 ? 1.0 : dots == 1 ? 1.5 : 1.75; }

// Positions are compared as whole ticks, 6720 to a quarter, because summed fractions of a beat
// would drift: a triplet eighth of 1/3 beat is 2240 ticks, and three of them make exactly 6720.
std::int64_t ticks_of(double beats) { return transcribe::round_ticks(beats * 6720.0); }

// Length in ticks: the written duration, or the notated value for a hidden rest.
std::int64_t event_ticks(const DecidedEvent& e) {
  if (e.kind == EventKind::Hidden) return ticks_of(rhythm::beats(e.value) * dot_factor(e.dots));
  return ticks_of(e.duration);
}

// Tuplet eighths are excluded, since they last less than half a quarter and must not count as half
// of a beat pair.
bool plain_eighth(const DecidedEvent& e) { return e.value == NoteValue::Eighth && e.dots == 0 && !e.tuplet; }

Direction opposite(Direction d) { return d == Direction::Up ? Direction::Down : Direction::Up; }

// The direction chosen for a beam group overrides the one the event got on its own. Empty when
// neither is set, as for rests.
std::optional<Direction> stem_of(const DecidedEvent& e) { return e.groupStem ? e.groupStem : e.stem; }

// A part alone on its staff rests on the middle line, b/4 or d/3 in the bass. Parts with a fixed
// stem direction rest above or below it, so two parts start out apart before place_rests moves
// them further.
const char* rest_key(bool bass, StemPolicy stem) {
  if (bass) return stem == StemPolicy::Up ? "f/3" : stem == StemPolicy::Down ? "b/2" : "d/3";
  return stem == StemPolicy::Up ? "d/5" : stem == StemPolicy::Down ? "g/4" : "b/4";
}

// Length in ticks that one beam group may fill. Table entries win; other meters follow the rule at
// the end: 6/8 gives 3 * 26880 / 8 = 10080, and 5/8 gives 2 * 26880 / 8 = 6720. Text that does not
// parse gets a quarter.
std::int64_t span_ticks_2026(std::string_view meter) {
  struct Entry {
    std::string_view text;
    std::int64_t multiplier;
    std::int64_t denominator;
  };
  // The table is more than a shortcut: the rule below would give 3/4 a multiplier of 3 and beam a
  // whole bar, while the entry here keeps it to one quarter.
  static constexpr Entry kTable[] = {
      {"1/2", 1, 2},  {"2/2", 1, 2},  {"3/2", 1, 2},   {"4/2", 1, 2},   {"1/4", 1, 4},   {"2/4", 1, 4},
      {"3/4", 1, 4},  {"4/4", 1, 4},  {"", 1, 4},      {"c", 1, 4},     {"1/8", 1, 8},   {"2/8", 2, 8},
      {"4/8", 2, 8},  {"3/8", 3, 8},  {"1/16", 1, 16}, {"2/16", 2, 16}, {"4/16", 2, 16}, {"3/16", 3, 16},
  };
  for (const auto& e : kTable)
    if (e.text == meter) return e.multiplier * 26880 / e.denominator;
  const auto parsed = rhythm::parse_meter(meter);
  if (!parsed) return 6720;
  const std::int64_t num = parsed->first;
  const std::int64_t den = parsed->second;
  const std::int64_t multiplier = num % 3 == 0 ? 3 : den < 5 ? 1 : 2;
  return multiplier * 26880 / den;
}

// Collects notes into beams beat by beat, then joins pairs of eighths in some quarter meters, and
// finally gives each group one stem direction. `start` must hold the tick position of each event,
// indexed like the part's events, and `groups` receives the beams.
void beams_11(DecidedPart& part, std::string_view meter, bool bass, StemPolicy policy,
              const std::vector<std::int64_t>& start, std::vector<std::vector<std::size_t>>& groups) {
  auto& events = part.events;
  const auto parsed = rhythm::parse_meter(meter);
  const std::int64_t num = parsed ? parsed->first : 4;
  const std::int64_t den = parsed ? parsed->second : 4;
  const std::int64_t unit = parsed ? 26880 / den : 6720;
  std::int64_t beat = unit;
  if (parsed && (den == 8 || den == 16) && num % 3 == 0 && num >= 4) beat = 3 * unit;
  // The unit becomes 0 for a denominator above 26880; without this floor the divisions by the beat
  // below would divide by zero.
  beat = std::max<std::int64_t>(beat, 1);
  const std::int64_t bar = unit * num;
  std::vector<std::size_t> open;
  // A group of one note is dropped, so it gets no beam and keeps its own stem.
  const auto close = [&] {
    if (open.size() >= 2) groups.push_back(open);
    open.clear();
  };
  // Counts notes and rests that are seen; the whole-bar join below compares it with the beamed
  // eighths to make sure that nothing else stands in the bar.
  std::size_t visible = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind == EventKind::Hidden) continue;
    ++visible;
    // Relies on the enum listing shorter values later, so this means an eighth or shorter. A rest
    // or a longer note ends the open group, while a hidden rest does not.
    const bool beamable = e.kind == EventKind::Note && e.value >= NoteValue::Eighth;
    if (!beamable) {
      close();
      continue;
    }
    const std::int64_t end = start[i] + event_ticks(e);
    if (!open.empty()) {
      // A note joins when it starts in the beat of the group's last note and ends by the end of
      // that beat. With a beat of 6720, eighths at 0 and 3360 join, and one at 6720 closes the
      // group and opens the next.
      const std::int64_t b = start[open.back()] / beat;
      if (start[i] / beat == b && end <= (b + 1) * beat) {
        open.push_back(i);
        continue;
      }
      close();
    }
    // A note that sticks out over the beat line starts no group and stays unbeamed.
    if (end <= (start[i] / beat + 1) * beat) open.push_back(i);
  }
  close();
  const auto eighth_pair = [&](const std::vector<std::size_t>& g) {
    return g.size() == 2 && plain_eighth(events[g[0]]) && plain_eighth(events[g[1]]) && start[g[0]] % beat == 0;
  };
  const bool readable_quarters = !parsed || den == 4;
  if (parsed && den == 4 && (num == 2 || num == 3)) {
    const auto pairs = static_cast<std::size_t>(std::count_if(groups.begin(), groups.end(), eighth_pair));
    // Joins a bar of 2/4 or 3/4 into one beam if it holds nothing but eighth pairs on the beats:
    // in 3/4 that is 3 pairs, 6 visible events and 3 * 6720 = 20160 ticks, the bar length.
    if (pairs * 2 == visible && pairs >= 2 && static_cast<std::int64_t>(pairs) * beat == bar) {
      std::vector<std::size_t> all;
      for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
      groups = {all};
    }
  } else if (readable_quarters && num == 4) {
    std::vector<std::vector<std::size_t>> merged;
    for (const auto& g : groups) {
      // Joins the pairs of beats one and two, and of three and four. The first pair must start on
      // an even beat index, and a joined group has four notes and is no longer a pair, so no beam
      // grows over the middle of the bar.
      if (!merged.empty() && eighth_pair(merged.back()) && (start[merged.back()[0]] / beat) % 2 == 0 &&
          eighth_pair(g) && start[g[0]] == start[merged.back()[0]] + beat) {
        merged.back().insert(merged.back().end(), g.begin(), g.end());
      } else {
        merged.push_back(g);
      }
    }
    groups = std::move(merged);
  }
  for (const auto& g : groups) {
    Direction d = policy == StemPolicy::Down ? Direction::Down : Direction::Up;
    if (policy == StemPolicy::Auto) {
      // Largest distances of a head above and below the middle line at 3.0. The side with the
      // farther head decides, and a tie points the stems down.
      double high = 0;
      double low = 0;
      for (const std::size_t i : g) {
        for (const auto& h : events[i].heads) {
          const double p = staff_position(h, bass) - 3.0;
          if (p > 0) high = std::max(high, p);
          if (p < 0) low = std::max(low, -p);
        }
      }
      d = low <= high ? Direction::Down : Direction::Up;
    }
    for (const std::size_t i : g) events[i].groupStem = d;
  }
}

// Fills groups by adding up lengths until a span is full, then cuts them at rests into `runs`. The
// runs get stem directions here, and decide_groups reads them afterwards to settle the tuplet
// brackets, so they include runs that get no beam.
void beams_2026(DecidedPart& part, std::string_view meter, bool bass, StemPolicy policy,
                std::vector<std::vector<std::size_t>>& runs) {
  auto& events = part.events;
  const std::int64_t g_ticks = span_ticks_2026(meter);
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> open;
  // Ticks by which the last closed group went past its span; they count toward the next one. With
  // spans of 6720, a dotted quarter of 10080 leaves 3360, and the following eighth then fills the
  // span exactly.
  std::int64_t carry = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.kind == EventKind::Hidden) continue;
    open.push_back(i);
    std::int64_t t = carry;
    for (const std::size_t m : open) t += event_ticks(events[m]);
    bool overflow = false;
    std::optional<std::size_t> taken;
    std::int64_t limit = g_ticks;
    // A quarter or longer event stays in the group it overfills, and in a tuplet it may fill two
    // spans. A shorter one is taken out and opens the next group instead.
    if (e.value <= NoteValue::Quarter) {
      if (e.tuplet) limit = 2 * g_ticks;
      overflow = t > limit;
    } else if (t > g_ticks) {
      open.pop_back();
      taken = i;
      overflow = true;
    }
    if (overflow) {
      if (!open.empty()) groups.push_back(open);
      open.clear();
      // Removes whole spans until less than one is left, so an event covering several spans leaves
      // only its remainder.
      do t -= g_ticks;
      while (t >= g_ticks);
      carry = t;
      if (taken) open.push_back(*taken);
      continue;
    }
    if (t == limit) {
      groups.push_back(open);
      open.clear();
      carry = 0;
    }
  }
  if (!open.empty()) groups.push_back(open);
  // Rests take part in filling the spans but can't carry a beam, so each group is split at them.
  // Hidden events were not added to the groups and therefore split nothing.
  for (const auto& g : groups) {
    std::vector<std::size_t> run;
    for (const std::size_t i : g) {
      if (events[i].kind == EventKind::Note) {
        run.push_back(i);
      } else if (!run.empty()) {
        runs.push_back(run);
        run.clear();
      }
    }
    if (!run.empty()) runs.push_back(run);
  }
  for (const auto& run : runs) {
    Direction d = policy == StemPolicy::Down ? Direction::Down : Direction::Up;
    if (policy == StemPolicy::Auto) {
      // Here the signed distances from the middle line are added up, rather than the farthest head
      // deciding; a sum of zero points down.
      double sum = 0;
      for (const std::size_t i : run)
        for (const auto& h : events[i].heads) sum += staff_position(h, bass) - 3.0;
      d = sum >= 0 ? Direction::Down : Direction::Up;
    }
    // Runs of one note get a group direction too, and stem_of then prefers it to the event's own.
    for (const std::size_t i : run) events[i].groupStem = d;
  }
  for (const auto& run : runs) {
    // Beams need at least two notes, all with a notated value under a quarter; the tuplet ratio
    // plays no part in this test.
    const bool short_values = std::all_of(run.begin(), run.end(), [&](std::size_t i) {
      return ticks_of(rhythm::beats(events[i].value) * dot_factor(events[i].dots)) < 6720;
    });
    if (run.size() >= 2 && short_values) part.beams.push_back(run);
  }
}

}  // namespace

double staff_position(const Head& head, bool bass_staff) {
  const double step = 7.0 * static_cast<double>(head.octave) + letter_index(head.letter);
  return (step - 28.0) * 0.5 + (bass_staff ? 6.0 : 0.0);
}

// Runs once the part's heads and own stems are decided, because it reads both. It adds beams, then
// tuplets, then ties, in this order: brackets depend on the beams, and tuplet and tie sides depend
// on the group stems.
void decide_groups(DecidedPart& part, std::string_view meter, bool bass, StemPolicy stem, bool rules11) {
  auto& events = part.events;
  std::vector<std::int64_t> start(events.size(), 0);
  std::int64_t at = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    start[i] = at;
    // The sum is formed in double and cast with saturation, so extreme durations stop at the
    // 64-bit limit instead of overflowing. Hidden rests advance the position as well, which keeps
    // later events in place.
    at = tsr::saturating_cast<std::int64_t>(static_cast<double>(at) + static_cast<double>(event_ticks(events[i])));
  }
  // Filled by beams_2026 only; it stays empty under rules11, where the beams alone are enough.
  std::vector<std::vector<std::size_t>> runs;
  if (rules11) {
    beams_11(part, meter, bass, stem, start, part.beams);
  } else {
    beams_2026(part, meter, bass, stem, runs);
  }
  // Index of the beam holding an event, or none.
  const auto beam_of = [&](std::size_t i) -> std::optional<std::size_t> {
    for (std::size_t g = 0; g < part.beams.size(); ++g)
      if (std::find(part.beams[g].begin(), part.beams[g].end(), i) != part.beams[g].end()) return g;
    return std::nullopt;
  };
  // Ids in order of first appearance, so tuplets come out in the order of the music. Hidden events
  // are skipped here and below, which means that every id has at least one member.
  std::vector<std::uint32_t> ids;
  for (const auto& e : events)
    if (e.kind != EventKind::Hidden && e.tupletGroup &&
        std::find(ids.begin(), ids.end(), *e.tupletGroup) == ids.end())
      ids.push_back(*e.tupletGroup);
  // Tuplets with at least one note in a run. The others keep the default location and bracket of
  // DecidedTuplet under the older branch.
  std::vector<std::uint32_t> beamed;
  for (const auto& run : runs) {
    std::optional<std::uint32_t> last;
    for (const std::size_t i : run) {
      // Skips neighbours of the same tuplet, so an id is added once per stretch; further repeats
      // are harmless, as the list is only searched.
      if (!events[i].tupletGroup || events[i].tupletGroup == last) continue;
      last = events[i].tupletGroup;
      beamed.push_back(*last);
    }
  }
  for (const std::uint32_t id : ids) {
    DecidedTuplet t;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].kind != EventKind::Hidden && events[i].tupletGroup == id) t.members.push_back(i);
    // The side follows the stem of the first member: 1 for up, -1 for down. A rest has no stem and
    // counts as up.
    const auto location = [&] {
      return static_cast<std::int8_t>(stem_of(events[t.members.front()]).value_or(Direction::Up) == Direction::Up ? 1
                                                                                                               : -1);
    };
    if (rules11) {
      t.location = location();
      // Without a bracket only if all members share one beam. If the first member is unbeamed or
      // the tuplet spans two beams, the bracket is needed to show what belongs together.
      const auto first = beam_of(t.members.front());
      t.bracketed = !(first && std::all_of(t.members.begin(), t.members.end(),
                                           [&](std::size_t i) { return beam_of(i) == first; }));
    } else if (std::find(beamed.begin(), beamed.end(), id) != beamed.end()) {
      t.location = location();
      // This branch asks merely that each member be in some beam, so a tuplet split over two beams
      // goes without a bracket.
      t.bracketed = part.beams.empty() ||
                    std::any_of(t.members.begin(), t.members.end(), [&](std::size_t i) { return !beam_of(i); });
    }
    part.tuplets.push_back(std::move(t));
  }
  if (!rules11) return;
  for (auto& e : events) {
    if (e.kind != EventKind::Note || !(e.tiedFrom || e.tiedTo)) continue;
    // A tie curves away from the stem; this holds for single heads and for a chord head exactly on
    // the middle line.
    const Direction fallback = opposite(stem_of(e).value_or(Direction::Up));
    const std::size_t n = e.heads.size();
    for (std::size_t h = 0; h < n; ++h) {
      Direction d = fallback;
      if (stem == StemPolicy::Up) d = Direction::Up;
      else if (stem == StemPolicy::Down) d = Direction::Down;
      else if (n > 1) {
        // In a chord without a fixed stem direction the top head curves up, the bottom one down
        // and inner ones by their side of the middle line. This relies on the heads being sorted
        // from low to high, as event_heads leaves them.
        const double p = staff_position(e.heads[h], bass);
        if (h + 1 == n) d = Direction::Up;
        else if (h == 0) d = Direction::Down;
        else if (p > 3.0) d = Direction::Up;
        else if (p < 3.0) d = Direction::Down;
      }
      if (e.tiedTo) e.heads[h].tie = d;
      if (e.tiedFrom) e.heads[h].tieIn = d;
    }
  }
}

// Finds the performed notes an event stands for. The pointers refer into `notes`, so they are
// valid only as long as that object, including one that notes_for built in the caller's storage.
std::vector<const SourceNote*> event_heads(const PartNotes& notes, const transcribe::WrittenEvent& ev, bool rules11) {
  std::vector<const SourceNote*> heads = notes.heads_at(ev.onset.value_or(ev.start));
  // The continuation of a tie may start where no note begins, so notes still sounding across that
  // moment are added as well.
  if (rules11 && ev.tied_from) {
    notes.each_sounding_across(ev.start, [&](const SourceNote& n) {
      // Voice and index together identify a note. The check keeps a note found by both lookups
      // from becoming two heads.
      const bool known = std::any_of(heads.begin(), heads.end(), [&](const SourceNote* c) {
        return c->source_voice == n.source_voice && c->source_index == n.source_index;
      });
      if (!known) heads.push_back(&n);
    });
  }
  // Lowest pitch first, missing pitches last; the tie directions depend on this order.
  tsr::stable_sort_by_key_nan_last(heads, [](const SourceNote* n) { return n->pitch; });
  return heads;
}

// Picks the note lookup that matches the grid. `regridded` is storage owned by the caller: the
// result may refer into it, so it must outlive every use of the reference and of the heads found
// through it.
const PartNotes& notes_for(const plan::BarPart& part, double grid, std::optional<PartNotes>& regridded) {
  // Shared empty lookup for parts without notes, such as the padded pickup bar; being static, it
  // can be returned by reference.
  static const PartNotes kNone;
  if (!part.notes) return kNone;
  if (part.notes->snaps_with(grid)) return *part.notes;
  return regridded.emplace(part.notes->all(), part.notes->owner(), grid, part.notes->attacks());
}

// Decides one part of one bar: events become rests or notes with spelled heads and a stem, and
// decide_groups then completes them. With `octave_shift` the heads are written that many octaves
// higher while their pitch keeps the sounding value.
DecidedPart decide_part(const plan::BarPart& part, bool bass, const std::optional<spell::Key>& key,
                        const spell::ChordTimeline& harmony, double grid, std::string_view meter,
                        bool rules11, std::int32_t octave_shift) {
  std::optional<PartNotes> regridded;
  const PartNotes& notes = notes_for(part, grid, regridded);
  DecidedPart out;
  if (!part.voices.empty()) out.lead = part.voices.front();
  out.stem = part.stem;
  const spell::Key k = key.value_or(spell::Key{});
  for (const auto& ev : part.events) {
    DecidedEvent d;
    d.start = ev.start;
    d.duration = ev.duration;
    d.bar = ev.bar;
    d.onset = ev.onset;
    d.tupletGroup = ev.tuplet_group;
    d.tuplet = ev.notated.tuplet;
    d.value = ev.notated.value;
    d.dots = ev.notated.dots;
    d.tiedFrom = ev.tied_from;
    d.tiedTo = ev.tied_to;
    if (ev.is_rest) {
      // A rest that another part of the staff shows too is kept as a hidden event. It still takes
      // up its time, which the tick positions in decide_groups and mark_accidentals are summed
      // from.
      if (plan::rest_is_duplicate(ev, part.other_rests)) {
        d.kind = EventKind::Hidden;
      } else {
        d.kind = EventKind::Rest;
        d.restKey = rest_key(bass, part.stem);
      }
      out.events.push_back(std::move(d));
      continue;
    }
    d.kind = EventKind::Note;
    const double o = ev.onset.value_or(ev.start);
    const std::vector<const SourceNote*> candidates = event_heads(notes, ev, rules11);
    // Under rules11 the spelling also weighs the harmony, the time, the note's own preference and
    // the surrounding notes; otherwise key and pitch alone decide.
    const auto head_of = [&](double pitch, double t, const std::optional<spell::Source>& src, std::int8_t mark) {
      const Spelled sp = rules11 ? spell::spell_head(k, harmony, pitch, t, src, mark, notes)
                                 : spell::spell_note(k, pitch);
      Head h;
      if (src) h.src = std::array<std::size_t, 2>{src->first, src->second};
      h.pitch = pitch;
      h.letter = sp.letter;
      h.alter = sp.alter;
      h.octave = sp.octave + octave_shift;
      return h;
    };
    for (const SourceNote* n : candidates)
      d.heads.push_back(head_of(n->pitch, n->onset, spell::Source{n->source_voice, n->source_index},
                                n->spell_preference));
    // An event without a performed note writes its own pitch, so a note event has at least one
    // head. The stem choice below needs that, as its limits start at infinity.
    if (candidates.empty()) d.heads.push_back(head_of(ev.pitch, o, std::nullopt, 0));
    // Opposite sign to the shift: heads written one octave lower, -1, are marked with an ottava of
    // 1.
    d.ottava = static_cast<std::int8_t>(-octave_shift);
    if (part.stem == StemPolicy::Up) {
      d.stem = Direction::Up;
    } else if (part.stem == StemPolicy::Down) {
      d.stem = Direction::Down;
    } else {
      // The midpoint between the outer heads decides, and one on the middle line points down.
      // Heads at 1.0 and 3.5 have their middle at 2.25, so the stem goes up.
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      for (const auto& h : d.heads) {
        lo = std::min(lo, staff_position(h, bass));
        hi = std::max(hi, staff_position(h, bass));
      }
      d.stem = (lo + hi) / 2.0 >= 3.0 ? Direction::Down : Direction::Up;
    }
    out.events.push_back(std::move(d));
  }
  // Comes last, since it reads heads and stems of all events and may set a group direction over
  // them.
  decide_groups(out, meter, bass, part.stem, rules11);
  return out;
}

}  // namespace notation_core::engrave

namespace notation_core::engrave {

namespace {

// Tolerance in beats for comparing spans in place_rests, so that a note that merely touches a
// rest's edge does not count as overlapping.
constexpr double kPlace = 0.000001;
// A performed onset matches a written one this close, in beats.
constexpr double kMoved = 0.06;

// Rounds down, so a position of -0.5 in bars of 4 lies in bar -1, not 0.
std::int64_t bar_at(double beats, double bar_beats) {
  return tsr::saturating_cast<std::int64_t>(std::floor(beats / bar_beats));
}

// The notes of a voice that are written: a note that a later note of the
// voice takes the grid slot from, without sounding together with it, is left
// out here, once for every staff, part and lookup after it, and reported.
std::vector<SourceNote> without_left_out(const std::vector<SourceNote>& voice, double grid, double bar_beats,
                                         std::vector<transcribe::Warning>& warnings, std::set<spell::Source>& named) {
  // One flag per note of the voice, in the same order.
  const std::vector<bool> left_out = transcribe::left_out_on_shared_slots(voice, grid);
  std::vector<SourceNote> kept;
  kept.reserve(voice.size());
  for (std::size_t i = 0; i < voice.size(); ++i) {
    if (!left_out[i]) {
      kept.push_back(voice[i]);
      continue;
    }
    const double slot = transcribe::snap(voice[i].onset, grid);
    warnings.push_back(transcribe::Warning{bar_at(slot, bar_beats), slot, std::string(transcribe::kSameSlot)});
    // Recorded so that name_left_out, which runs at the end of the pipeline, does not warn about
    // this note again.
    named.emplace(voice[i].source_voice, voice[i].source_index);
  }
  return kept;
}

// The notes that an event of the plans writes as a head.
std::set<spell::Source> written_notes(const PipelineOutput& out) {
  std::set<spell::Source> written;
  for (const plan::StaffPlan* staff : {&out.upper, &out.lower})
    for (const plan::StaffBarPlan& bar : staff->bars)
      for (const plan::BarPart& part : bar.parts) {
        // Uses the same two lookups as decide_part, so a note counts as written exactly when it
        // becomes a head. A change to one place has to be made in the other.
        std::optional<PartNotes> regridded;
        const PartNotes& notes = notes_for(part, out.grid, regridded);
        for (const transcribe::WrittenEvent& ev : part.events) {
          if (ev.is_rest) continue;
          const std::vector<const SourceNote*> heads = event_heads(notes, ev, out.rules11);
          // An event without a performed note at its onset still writes its own pitch there.
          if (heads.empty() && ev.source) written.insert(*ev.source);
          for (const SourceNote* n : heads) written.emplace(n->source_voice, n->source_index);
        }
      }
  return written;
}

// The warnings of a staff's line, but for those that name a note as not
// written which a part of the plans writes all the same (the line of a
// staff puts its notes in other places than the parts' lines may), and,
// when the moves are named from the parts as written, those of notes moved.
void keep_true_warnings(const transcribe::Transcription& line, const std::set<spell::Source>& written,
                        std::vector<transcribe::Warning>& warnings, std::set<spell::Source>& named,
                        bool moves_named_as_written) {
  // One flag per warning of the line; `left.warning` is an index into that list. A left-out note
  // that some part does write makes its warning untrue, and one that is really missing goes into
  // `named`.
  std::vector<bool> false_ones(line.warnings.size(), false);
  for (const transcribe::LeftOut& left : line.left_out) {
    if (written.count(left.note)) false_ones[left.warning] = true;
    else named.insert(left.note);
  }
  for (std::size_t i = 0; i < line.warnings.size(); ++i) {
    // name_moved reports these from the parts instead, so passing them on as well would report
    // moves twice.
    if (moves_named_as_written && line.warnings[i].reason == transcribe::kOffGrid) continue;
    if (!false_ones[i]) warnings.push_back(line.warnings[i]);
  }
}

// The places where the parts of a staff write a note further from where it
// was played than a performed onset may lie from a written one: a note under
// another line of its staff, or in a voice whose triplets the staff's line
// does not hold, is named as it is written, as when it is written alone.
void name_moved(const plan::StaffPlan& staff, double grid, double bar_beats, bool rules11,
                std::vector<transcribe::Warning>& warnings) {
  // A set gives one warning per place, in time order, even if several parts move a note there.
  std::set<double> places;
  for (const plan::StaffBarPlan& bar : staff.bars)
    for (const plan::BarPart& part : bar.parts) {
      std::optional<PartNotes> regridded;
      const PartNotes& notes = notes_for(part, grid, regridded);
      for (const transcribe::WrittenEvent& ev : part.events) {
        // The continuation of a tie starts no note, so there is nothing to compare. A NaN onset
        // must stay out, as it would break the ordering of the set.
        if (ev.is_rest || ev.tied_from || !ev.onset || std::isnan(*ev.onset)) continue;
        const double at = *ev.onset;
        const std::vector<const SourceNote*> heads = event_heads(notes, ev, rules11);
        // A note played at 1.1 and written at 1.0 is 0.1 beats off, more than 0.06, and gets
        // named. A missing onset compares false and is passed over.
        if (std::any_of(heads.begin(), heads.end(), [&](const SourceNote* n) { return std::fabs(n->onset - at) > kMoved; }))
          places.insert(at);
      }
    }
  for (const double at : places)
    warnings.push_back(transcribe::Warning{bar_at(at, bar_beats), at, std::string(transcribe::kOffGrid)});
}

// Names every note of the parts that no event of the plans writes as a head
// and no warning names yet, once: with the warning of the line of its part
// (or else of its voice's own line) that left it out, or, when no line did,
// as sharing its grid slot (a merged line keeps only the highest note of a
// slot). These warnings follow the others, in time order.
void name_left_out(PipelineOutput& out, const std::vector<std::vector<SourceNote>>& parts,
                   std::set<spell::Source> named, const std::set<spell::Source>& written) {
  // Points into the `lost` lists of the two staff plans, which must stay unchanged while this
  // runs. The first entry for a note wins, so the upper staff comes before the lower.
  std::map<spell::Source, const transcribe::Warning*> lost;
  for (const plan::StaffPlan* staff : {&out.upper, &out.lower})
    for (const auto& [note, warning] : staff->lost) lost.emplace(note, &warning);
  std::vector<transcribe::Warning> added;
  for (const auto& voice : parts)
    for (const SourceNote& n : voice) {
      const spell::Source s{n.source_voice, n.source_index};
      // The insert both tests and marks, so a note is added at most once even if it occurs twice
      // in the parts.
      if (written.count(s) || !named.insert(s).second) continue;
      if (const auto at = lost.find(s); at != lost.end()) {
        added.push_back(*at->second);
        continue;
      }
      const double slot = transcribe::snap(n.onset, out.grid);
      added.push_back(transcribe::Warning{bar_at(slot, out.beats_per_bar), slot, std::string(transcribe::kSameSlot)});
    }
  // Sorted apart from the earlier warnings, whose own order stays untouched.
  std::stable_sort(added.begin(), added.end(), [](const transcribe::Warning& a, const transcribe::Warning& b) {
    return tsr::nan_last_less(a.start_beat, b.start_beat);
  });
  out.warnings.insert(out.warnings.end(), added.begin(), added.end());
}

// By onset, and from high to low among equal onsets; missing values go last in either case.
bool staff_order(const SourceNote& a, const SourceNote& b) {
  if (tsr::nan_last_less(a.onset, b.onset)) return true;
  if (tsr::nan_last_less(b.onset, a.onset)) return false;
  return tsr::nan_last_greater(a.pitch, b.pitch);
}

// The voices of a staff as the lines that hold each note whole, each line
// ranked as its voice, when a voice holds a note while its own next notes
// start and the staff has room for every line; none when no voice does. A
// note that keeps no line of its own is written with the length of the line
// it shares, and a warning says so.
std::optional<std::pair<std::vector<std::vector<SourceNote>>, std::vector<double>>> held_voice_lines(
    const std::vector<std::vector<SourceNote>>& voices, const std::vector<double>& ranks, double grid, double bar_beats,
    std::vector<transcribe::Warning>& warnings) {
  // One entry per voice, in the order of `ranks`; a voice whose notes don't overlap its next ones
  // has a single line.
  std::vector<plan::HeldLines> held;
  std::size_t total = 0;
  bool any = false;
  for (const auto& v : voices) {
    held.push_back(plan::held_lines(v, grid));
    total += held.back().lines.size();
    any = any || held.back().lines.size() > 1;
  }
  // Nothing is held, so the caller keeps its voices and no warning is given.
  if (!any) return std::nullopt;
  // The limit applies to all lines of the staff together, not to one voice.
  const bool room = total <= plan::kStaffLines;
  const auto warn = [&](const SourceNote& n) {
    const double at = transcribe::snap(n.onset, grid);
    warnings.push_back(transcribe::Warning{tsr::saturating_cast<std::int64_t>(std::floor(at / bar_beats)), at,
                                           std::string(kSharedLength)});
  };
  // Without room, notes from the second line of a voice onward share a line and are reported.
  // Crowded notes have no line of their own in either case, so they are reported regardless of
  // room.
  for (const plan::HeldLines& h : held) {
    if (!room)
      for (std::size_t l = 1; l < h.lines.size(); ++l)
        for (const SourceNote& n : h.lines[l]) warn(n);
    for (const SourceNote& n : h.crowded) warn(n);
  }
  // Follows the warnings on purpose: the caller falls back to whole voices, and the shortened
  // notes have been named.
  if (!room) return std::nullopt;
  std::pair<std::vector<std::vector<SourceNote>>, std::vector<double>> out;
  // Each line repeats the rank of its voice, so both lists stay the same length: a voice of rank 2
  // with two lines gives two entries of 2.
  for (std::size_t i = 0; i < held.size(); ++i)
    for (auto& line : held[i].lines) {
      out.first.push_back(std::move(line));
      out.second.push_back(ranks[i]);
    }
  return out;
}

}  // namespace

// Builds the plans that engrave reads. The steps depend on their order: the grid comes from the
// onsets, slots and splits from the grid, plans from the splits, and warnings from what the plans
// really write.
PipelineOutput pipeline(const Request& req) {
  PipelineOutput out;
  const std::string meter_text = req.meter.value_or("4/4");
  const auto parsed = rhythm::parse_meter(meter_text);
  // Bar length in quarter beats: 6/8 gives 4 / 8 * 6 = 3. Text that does not parse counts as 4.
  const double bpb = parsed ? 4.0 / static_cast<double>(parsed->second) * static_cast<double>(parsed->first) : 4.0;
  out.key_fifths = req.key ? spell::key_signature(req.key->tonic_pc, req.key->mode == spell::Mode::Minor) : 0;
  std::vector<std::vector<SourceNote>> sources;
  // Covers all voices of the request, so the stored indices stay those of the request even after
  // voices or notes are filtered out.
  for (std::size_t v = 0; v < req.voices.size(); ++v) {
    sources.emplace_back();
    for (std::size_t i = 0; i < req.voices[v].size(); ++i) sources.back().push_back(req.voices[v][i].to_source(v, i));
  }
  if (req.grid) {
    out.grid = *req.grid;
  } else {
    // The grid is chosen from the onsets of all voices, included or not, so hiding a voice does
    // not move the notes of the others. The coarsest step is held between 1/16 and 1 beat, with
    // 1/4 as the default.
    std::vector<std::vector<double>> onsets;
    for (const auto& v : sources) {
      onsets.emplace_back();
      for (const auto& n : v) onsets.back().push_back(n.onset);
    }
    const double coarsest = req.quantize ? std::clamp(req.quantize->coarsest, 0.0625, 1.0) : 0.25;
    out.grid = rhythm::choose_grid(onsets, coarsest, 0.0625);
  }
  const std::vector<std::size_t> included = included_voices(req);
  // Returns with `empty` still set; grid and key signature are filled in already, because engrave
  // copies them into the reply for an empty score too.
  if (included.empty()) return out;

  out.empty = false;
  out.meter = meter_text;
  out.beats_per_bar = bpb;
  out.harmony = req.harmony;
  out.key = req.key;
  out.rules11 = req.rules == Rules::V1_1;
  std::vector<std::vector<SourceNote>> parts;
  std::set<spell::Source> named;  // the notes that the warnings name as not written
  for (const std::size_t v : included)
    parts.push_back(without_left_out(sources[v], out.grid, bpb, out.warnings, named));
  // The melody is named by its request index, but the split works on positions among the included
  // voices: with voices 1 and 3 included, melody 3 is position 1. A negative or excluded melody
  // leaves the flag false.
  const std::int64_t melody = req.melody.value_or(0);
  bool melody_included = false;
  std::size_t melody_position = 0;
  for (std::size_t i = 0; melody >= 0 && i < included.size(); ++i) {
    if (included[i] == static_cast<std::size_t>(melody)) {
      melody_included = true;
      melody_position = i;
      break;
    }
  }
  StaffSplit split_result;
  // A request for one staff skips the splitting and puts all notes on the staff it names; true in
  // these tables means the lower staff.
  if (req.oneStaff) {
    for (const auto& p : parts) split_result.bass.emplace_back(p.size(), *req.oneStaff == OneStaff::Bass);
  } else if (!out.rules11) {
    split_result = split::assign_staves(parts, 1.0);
  } else {
    split_result = split::assign_by_role(parts, melody_included, melody_position, 1.0);
  }
  out.over_reach_rate = split_result.over_reach_rate;
  std::optional<std::vector<double>> ranks;
  // Set exactly under rules11, which the dereference in the held-voice step below relies on.
  if (out.rules11) ranks = split::page_rank(parts, melody_included, melody_position);

  std::array<std::vector<SourceNote>, 2> lists;
  std::array<std::vector<std::vector<SourceNote>>, 2> per_voice;
  std::array<std::optional<std::vector<double>>, 2> staff_ranks;
  // `lists` merges the voices of a staff, while `per_voice` keeps them apart. A voice gets an
  // entry on both staves even when one is empty, so that position i still matches its rank.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    per_voice[0].emplace_back();
    per_voice[1].emplace_back();
    for (std::size_t j = 0; j < parts[i].size(); ++j) {
      const std::size_t staff = split_result.bass[i][j] ? 1 : 0;
      lists[staff].push_back(parts[i][j]);
      per_voice[staff].back().push_back(parts[i][j]);
    }
  }
  for (auto& l : lists) std::stable_sort(l.begin(), l.end(), staff_order);

  const double pickup = score_pickup(req, bpb);
  out.pickup = pickup;

  TranscribeSettings settings;
  // Without rules11 the meter is left unset, and the transcription works from the bar length
  // alone.
  if (out.rules11) settings.meter = meter::MeterInfo::of(meter_text);
  settings.bar_beats = bpb;
  settings.grid = out.grid;
  settings.rest_threshold = 0.25;
  settings.key = req.key;
  settings.pickup = pickup;
  settings.triplets = req.quantize ? req.quantize->triplets : true;

  std::int64_t bars = 0;
  // One merged line per staff, used for its bar count and its warnings; what is written comes from
  // the staff plans further down.
  std::vector<transcribe::Transcription> lines;
  for (const auto& l : lists) {
    lines.push_back(transcribe::transcribe_voice(plan::merged_line(l, out.grid), settings));
    bars = std::max(bars, lines.back().bar_count);
  }
  if (out.rules11)
    for (std::size_t staff = 0; staff < 2; ++staff) {
      auto held = held_voice_lines(per_voice[staff], *ranks, out.grid, bpb, out.warnings);
      if (!held) continue;
      // Lines and ranks are replaced together, because plan_staff takes them as matching lists.
      per_voice[staff] = std::move(held->first);
      staff_ranks[staff] = std::move(held->second);
    }
  out.upper = plan::plan_staff(per_voice[0], settings, staff_ranks[0] ? staff_ranks[0] : ranks);
  out.lower = plan::plan_staff(per_voice[1], settings, staff_ranks[1] ? staff_ranks[1] : ranks);
  // Needs both finished plans, since a note left out on one line may be written by another part.
  const std::set<spell::Source> written = written_notes(out);
  for (const auto& line : lines) keep_true_warnings(line, written, out.warnings, named, out.rules11);
  if (out.rules11)
    for (const plan::StaffPlan* p : {&out.upper, &out.lower}) name_moved(*p, out.grid, bpb, out.rules11, out.warnings);
  for (const plan::StaffPlan* p : {&out.upper, &out.lower})
    out.warnings.insert(out.warnings.end(), p->warnings.begin(), p->warnings.end());
  // Last of the warning steps: it adds a warning only for notes that none of the earlier ones has
  // named.
  name_left_out(out, parts, std::move(named), written);
  bars = std::max({bars, out.upper.bar_count, out.lower.bar_count});
  // The requested minimum is capped at 4096, the same cap that too_many_voice_bars applies in its
  // estimate.
  if (req.minBars) bars = std::max(bars, std::min<std::int64_t>(*req.minBars, 4096));
  out.bar_count = std::max<std::int64_t>(bars, 1);
  return out;
}

// A pickup is accepted under rules11 when it lies strictly inside the bar. In a bar of 4 with a
// pickup of 1 the music starts at beat 3, so a note at 2.9, below 3 - 0.06, cancels it; one at
// 2.95 is taken as slightly early.
double score_pickup(const Request& req, double bar_beats) {
  double pickup = 0;
  if (req.rules == Rules::V1_1 && req.pickup && *req.pickup > 0.000001 && *req.pickup < bar_beats - 0.000001)
    pickup = *req.pickup;
  // Looks at all voices, included or not; a missing onset compares false and cancels nothing.
  for (std::size_t v = 0; v < req.voices.size(); ++v)
    for (std::size_t i = 0; i < req.voices[v].size(); ++i)
      if (req.voices[v][i].to_source(v, i).onset < bar_beats - pickup - 0.06) pickup = 0;
  return pickup;
}

// Keeps the order of the request's list, skips empty voices and indices out of range, and lists a
// voice twice if it is named twice. Without a list, all voices with notes are taken in order.
std::vector<std::size_t> included_voices(const Request& req) {
  std::vector<std::size_t> included;
  if (req.includeVoices) {
    for (const std::int64_t v : *req.includeVoices) {
      // The sign is tested first, because a negative index would turn into a huge unsigned number.
      if (v < 0 || static_cast<std::uint64_t>(v) >= req.voices.size()) continue;
      if (!req.voices[static_cast<std::size_t>(v)].empty()) included.push_back(static_cast<std::size_t>(v));
    }
  } else {
    for (std::size_t v = 0; v < req.voices.size(); ++v)
      if (!req.voices[v].empty()) included.push_back(v);
  }
  return included;
}

// Estimates from the raw notes how many bars a score may need, without transcribing it. In bars of
// 4 with a step of 1, a note at 7 lasting 1 reaches 8.5, and floor(8.5 / 4) + 1 gives 3 bars.
double reachable_bars(const Request& req, const std::vector<std::size_t>& voices) {
  const double bar = rhythm::beats_per_bar(req.meter.value_or("4/4"));
  // Snapping moves an onset or an end by half a step at most (a step of the
  // grid or of a triplet group), and a written note lasts one step at least.
  const double step = req.grid && *req.grid > 1.0 ? *req.grid : 1.0;
  double reach = 0;
  for (const std::size_t v : voices) {
    for (const NoteIn& n : req.voices[v]) {
      if (!n.pitch || !n.onset || !n.duration) continue;
      const double onset = *n.onset;
      const double duration = *n.duration;
      // Notes with a missing value, and those before the first bar, are not written.
      if (!std::isfinite(*n.pitch) || !std::isfinite(onset) || !std::isfinite(duration) || onset < -step) continue;
      reach = std::max({reach, onset + 1.5 * step, onset + duration + 0.5 * step});
    }
  }
  // The small addition counts a reach just short of a bar line as on it, so rounding can't make
  // the estimate one bar too low.
  return std::floor(reach / bar + 1e-6) + 1.0;
}

bool reaches_past_bar_limit(const Request& req, const std::vector<std::size_t>& voices) {
  // Written as a negated comparison so that a result that is not a number also counts as past the
  // limit.
  return !(reachable_bars(req, voices) <= static_cast<double>(kMaxBars));
}

bool reaches_past_bar_limit(const Request& req) { return reaches_past_bar_limit(req, included_voices(req)); }

// Gives the refusal text, or nothing when the score is within both limits: bars alone, and bars
// times voices. Three voices over 100 bars make 300 bars of voices.
std::optional<std::string> too_many_voice_bars(const Request& req, const std::vector<std::size_t>& voices) {
  const double reach = reachable_bars(req, voices);
  const double min_bars = req.minBars ? static_cast<double>(std::min<std::int64_t>(*req.minBars, 4096)) : 0.0;
  // At least one bar, as pipeline writes one even when no note needs it.
  const double bars = std::max({reach, min_bars, 1.0});
  const double voice_bars = bars * static_cast<double>(voices.size());
  // Must come before the message is built: past this test `bars` is a bounded number, so
  // converting it to an integer for the text is defined.
  if (!(bars <= static_cast<double>(kMaxBars))) return std::string(kTooManyBars);
  if (voice_bars <= static_cast<double>(kMaxVoiceBars)) return std::nullopt;
  const auto whole = [](double n) { return std::to_string(static_cast<std::int64_t>(n)); };
  return "score too large: its " + std::to_string(voices.size()) + " voices over " + whole(bars) + " bars make " +
         whole(voice_bars) + " bars of voices, and Tessiro engraves at most " + std::to_string(kMaxVoiceBars) +
         " bars of voices";
}

bool has_too_many_notes(const Request& req, const std::vector<std::size_t>& voices) {
  return more_than_max_notes(voices, [&](std::size_t v) { return req.voices[v].size(); });
}

bool has_too_many_notes(const Request& req) { return has_too_many_notes(req, included_voices(req)); }

// Builds the one event of a bar without music. Value and duration are those of a whole rest
// whatever the meter; the start follows the bar length, so bar 2 in 3/4 starts at beat 6.
DecidedPart measure_rest_part(std::int64_t bar, bool lower, double beats_per_bar) {
  DecidedPart p;
  DecidedEvent e;
  e.kind = EventKind::MeasureRest;
  e.start = beats_per_bar * static_cast<double>(bar);
  e.duration = 4.0;
  e.value = NoteValue::Whole;
  e.bar = bar;
  e.restKey = lower ? "f/3" : "d/5";
  p.events.push_back(std::move(e));
  return p;
}

namespace {

// How far a rest sign reaches from its position, in letter steps: positive upward, negative
// downward.
struct RestExtent {
  int top;
  int bottom;
};

// Longer signs take more room: a quarter rest at b/4, step 34, covers 31 to 37, while a half rest
// there covers 34 to 35.
RestExtent extent(NoteValue v) {
  switch (v) {
    case NoteValue::Whole: return {0, -1};
    case NoteValue::Half: return {1, 0};
    case NoteValue::Quarter: return {3, -3};
    case NoteValue::Eighth: return {2, -2};
    case NoteValue::Sixteenth: return {2, -4};
    case NoteValue::ThirtySecond: return {4, -4};
    default: return {4, -6};
  }
}

// Position of a rest key "b/4": letter index + 7 x octave.
std::optional<std::int64_t> rest_position(const std::optional<std::string>& key) {
  // Takes the first character as the letter in either case, and the text after the slash as a
  // signed octave: d/5 gives 1 + 7 * 5 = 36. Text without a slash, without a letter or with other
  // characters in the octave gives none.
  if (!key) return std::nullopt;
  const std::size_t slash = key->find('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  std::string_view digits = std::string_view(*key).substr(slash + 1);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t octave = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    octave = octave * 10 + (c - '0');
    // Stopping just past the 32-bit range keeps the next multiplication by ten far inside 64 bits,
    // however many digits follow.
    if (octave > (std::int64_t{1} << 31)) return std::nullopt;
  }
  if (negative) octave = -octave;
  if (octave < std::numeric_limits<std::int32_t>::min() || octave > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>((*key)[0])));
  return letter_index(letter) + 7 * octave;
}

// Same scale as rest_position, so rests and heads can be compared directly; widening before the
// product keeps it from overflowing.
std::int64_t head_step(const Head& h) { return 7 * static_cast<std::int64_t>(h.octave) + letter_index(h.letter); }

// Zero gives a natural sign, as does any value outside the double alterations.
const char* accidental_text(std::int8_t alter) {
  switch (alter) {
    case -2: return "bb";
    case -1: return "b";
    case 1: return "#";
    case 2: return "##";
    default: return "n";
  }
}

// Sharps and flats enter a key in a fixed order of letters, and the first `fifths` of them are
// altered. With 2 fifths F and C are sharp; with -1 only B is flat.
std::int8_t key_alteration(char letter, std::int32_t fifths) {
  const std::int32_t k = std::clamp(fifths, -7, 7);
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (k > 0) {
    const std::string_view sharps = "FCGDAEB";
    const auto at = sharps.find(up);
    if (at != std::string_view::npos && static_cast<std::int32_t>(at) < k) return 1;
  } else if (k < 0) {
    const std::string_view flats = "BEADGCF";
    const auto at = flats.find(up);
    if (at != std::string_view::npos && static_cast<std::int32_t>(at) < -k) return -1;
  }
  return 0;
}

using Pitch2 = std::pair<char, std::int32_t>;

// Moves the rests of each part away from the notes that other parts of the staff sound at the same
// time. Only rest keys change, so the outcome does not depend on the order of the parts.
void place_rests(std::vector<DecidedPart>& parts) {
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const bool upper = parts[p].stem == StemPolicy::Up;
    for (auto& rest : parts[p].events) {
      if (rest.kind != EventKind::Rest) continue;
      const auto pos0 = rest_position(rest.restKey);
      if (!pos0) continue;
      std::vector<std::int64_t> collected;
      for (std::size_t q = 0; q < parts.size(); ++q) {
        if (q == p) continue;
        for (const auto& n : parts[q].events) {
          if (n.kind != EventKind::Note) continue;
          if (n.start < rest.start + rest.duration - kPlace && n.start + n.duration > rest.start + kPlace)
            for (const auto& h : n.heads) collected.push_back(head_step(h));
        }
      }
      if (collected.empty()) continue;
      const RestExtent ext = extent(rest.value);
      std::int64_t pos = *pos0;
      // Moves by two steps, which keeps a rest on a line or a space as before, until its edge is
      // two steps clear. A quarter rest at d/5, step 36, over a head at step 37 goes to 42, where
      // its lower edge is 39, and becomes c/6.
      if (upper) {
        const std::int64_t highest = *std::max_element(collected.begin(), collected.end());
        while (pos + ext.bottom < highest + 2) pos += 2;
      } else {
        const std::int64_t lowest = *std::min_element(collected.begin(), collected.end());
        while (pos + ext.top > lowest - 2) pos -= 2;
      }
      // An unmoved rest keeps its key text exactly as it was.
      if (pos == *pos0) continue;
      // Rounds down for positions below zero as well, so the letter stays within 0 to 6: position
      // -1 gives octave -1 and letter b.
      const std::int64_t octave = pos >= 0 ? pos / 7 : -((-pos + 6) / 7);
      const std::int64_t letter = pos - 7 * octave;
      rest.restKey = std::string(1, "cdefgab"[letter]) + "/" + std::to_string(octave);
    }
  }
}

// Chooses the accidentals of one bar of a staff, over all its parts in time order, since an
// accidental in one part also holds for the others. `carry` brings in pitches left altered by
// earlier bars and takes out those for the next, so bars must be processed in order.
void mark_accidentals(std::vector<DecidedPart>& parts, std::int32_t fifths, bool rules11, std::vector<Pitch2>& carry) {
  struct Record {
    std::int64_t t;
    std::size_t part;
    std::size_t event;
  };
  // Events of all parts with their tick from the bar start, so that a single walk sees them in
  // time order.
  std::vector<Record> records;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::int64_t t = 0;
    for (std::size_t i = 0; i < parts[p].events.size(); ++i) {
      records.push_back(Record{t, p, i});
      t = tsr::saturating_cast<std::int64_t>(static_cast<double>(t) +
                                             static_cast<double>(event_ticks(parts[p].events[i])));
    }
  }
  // A stable sort keeps events at the same tick in part order, so it is fixed which head is looked
  // at first.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.t < b.t; });
  std::vector<Pitch2> seen;
  // The alteration in force for each letter and octave through accidentals printed in this bar; a
  // pitch not listed follows the key.
  std::vector<std::pair<Pitch2, std::int8_t>> bar_state;
  // Pitches altered by a tie from before, with no accidental printed here. The next untied head of
  // that pitch prints one and ends the entry.
  std::vector<Pitch2> tied_over;
  std::vector<std::pair<Pitch2, std::int8_t>> tied_alt;
  // The state at the bar start is kept apart from the list being updated, so reminders refer to
  // earlier bars and not to this one.
  const std::vector<Pitch2> carried = carry;
  std::vector<Pitch2> next_carry = carry;
  const auto has = [](const std::vector<Pitch2>& list, const Pitch2& x) {
    return std::find(list.begin(), list.end(), x) != list.end();
  };
  const auto remove = [](std::vector<Pitch2>& list, const Pitch2& x) {
    list.erase(std::remove(list.begin(), list.end(), x), list.end());
  };
  std::size_t r = 0;
  while (r < records.size()) {
    const std::int64_t t = records[r].t;
    // Accidentals printed at this tick. A second part with the same altered pitch at the same
    // moment prints its own, although the bar state would make it needless.
    std::vector<std::tuple<char, std::int8_t, std::int32_t>> moment;
    for (; r < records.size() && records[r].t == t; ++r) {
      DecidedEvent& e = parts[records[r].part].events[records[r].event];
      if (e.kind != EventKind::Note) continue;
      for (auto& h : e.heads) {
        const Pitch2 lo{h.letter, h.octave};
        const std::int8_t a = h.alter;
        const std::int8_t key_alt = key_alteration(h.letter, fifths);
        // A head tied from before gets no accidental. At the bar start an alteration outside the
        // key is noted in `restate` instead, and the pitch is remembered for reminders.
        if (rules11 && e.tiedFrom) {
          if (!has(seen, lo)) seen.push_back(lo);
          if (a == key_alt) continue;
          if (t == 0) h.restate = accidental_text(a);
          if (!has(tied_over, lo)) tied_over.push_back(lo);
          tied_alt.push_back({lo, a});
          continue;
        }
        const bool first = !has(seen, lo);
        if (first) seen.push_back(lo);
        // In C major the first F sharp differs from the key and prints; a second one matches the
        // bar state and does not; a following F natural differs from that state and prints a
        // natural.
        std::int8_t current = key_alt;
        for (const auto& [k, v] : bar_state)
          if (k == lo) current = v;
        bool prints = a != current;
        if (!prints) {
          prints = std::find(moment.begin(), moment.end(), std::make_tuple(h.letter, a, h.octave)) != moment.end();
          if (!prints && rules11) {
            // Finds the same letter in another octave with a different alteration, where a reader
            // could carry the wrong one over.
            const auto other_octave = [&](const std::vector<std::pair<Pitch2, std::int8_t>>& list) {
              return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
                return entry.first.first == h.letter && entry.second != current && entry.first.second != h.octave;
              });
            };
            // Reminders not strictly needed: the first appearance after an earlier bar left the
            // pitch altered, the first after a tie altered it, or a conflict with another octave.
            prints = (first && has(carried, lo)) || has(tied_over, lo) || other_octave(bar_state) ||
                     other_octave(tied_alt);
          }
        }
        if (prints) {
          if (rules11) {
            // Printing the key's own alteration settles the pitch; any other keeps it on the list
            // until some later bar prints it back.
            if (a == key_alt) remove(next_carry, lo);
            else if (!has(next_carry, lo)) next_carry.push_back(lo);
          }
          bool updated = false;
          for (auto& [k, v] : bar_state)
            if (k == lo) {
              v = a;
              updated = true;
            }
          if (!updated) bar_state.push_back({lo, a});
          h.accidental = accidental_text(a);
          moment.emplace_back(h.letter, a, h.octave);
        }
        remove(tied_over, lo);
      }
    }
  }
  // Without rules11 there are no reminders across bars, so the list is emptied.
  carry = rules11 ? next_carry : std::vector<Pitch2>{};
}

// Lowest and highest letter step that a staff's heads, stems and rests take up in the bar; none
// when nothing visible is there. Rest keys must be final, as moved rests widen the range.
std::optional<std::array<std::int64_t, 2>> reach_of(const std::vector<DecidedPart>& parts) {
  std::int64_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int64_t highest = std::numeric_limits<std::int32_t>::min();
  for (const auto& p : parts) {
    for (std::size_t i = 0; i < p.events.size(); ++i) {
      const auto& e = p.events[i];
      if (e.kind == EventKind::Hidden) continue;
      if (e.kind == EventKind::Note) {
        if (e.heads.empty()) continue;
        const bool beamed = std::any_of(p.beams.begin(), p.beams.end(), [&](const auto& g) {
          return std::find(g.begin(), g.end(), i) != g.end();
        });
        // The group direction counts only if the event really is in a beam; otherwise its own stem
        // is used.
        const std::optional<Direction> stem = beamed && e.groupStem ? e.groupStem : e.stem;
        const bool down = stem == Direction::Down;
        std::int64_t lo = std::numeric_limits<std::int64_t>::max();
        std::int64_t hi = std::numeric_limits<std::int64_t>::min();
        for (const auto& h : e.heads) {
          lo = std::min(lo, head_step(h));
          hi = std::max(hi, head_step(h));
        }
        const bool whole = e.value == NoteValue::Whole;
        // A stem reaches 7 steps past the outer head on its side, and the head itself takes one
        // step on the other. A single head at 34 with its stem up covers 33 to 41; whole notes
        // have no stem.
        lowest = std::min(lowest, down && !whole ? lo - 7 : lo - 1);
        highest = std::max(highest, !down && !whole ? hi + 7 : hi + 1);
        continue;
      }
      if (const auto pos = rest_position(e.restKey)) {
        const RestExtent ext = extent(e.value);
        lowest = std::min(lowest, *pos + ext.bottom);
        highest = std::max(highest, *pos + ext.top);
      }
    }
  }
  // Both limits start out crossed, so they are still crossed if no event has moved them.
  if (highest < lowest) return std::nullopt;
  return std::array<std::int64_t, 2>{lowest, highest};
}

// Builds one staff of one bar: from its planned parts, as padding rests in an empty pickup bar, or
// as a measure rest. The steps after that are ordered: rests move before the reach is measured,
// and the accidentals update `carry` for the next bar.
DecidedStaff finish_staff(std::int64_t bar, bool lower, const PipelineOutput& out, std::int32_t shift,
                          std::vector<Pitch2>& carry) {
  const plan::StaffPlan& staff_plan = lower ? out.lower : out.upper;
  DecidedStaff staff;
  const auto b = static_cast<std::size_t>(bar);
  if (b < staff_plan.bars.size() && !staff_plan.bars[b].parts.empty()) {
    for (const auto& p : staff_plan.bars[b].parts)
      staff.parts.push_back(decide_part(p, lower, out.key, out.harmony, out.grid, out.meter, out.rules11, shift));
  } else if (bar == 0 && out.pickup > 0) {
    plan::BarPart p;
    p.events = plan::pad_bar_with_rests({}, 0, meter::MeterInfo::of(out.meter), out.beats_per_bar, out.pickup);
    staff.parts.push_back(decide_part(p, lower, out.key, out.harmony, out.grid, out.meter, out.rules11, 0));
  } else {
    staff.parts.push_back(measure_rest_part(bar, lower, out.beats_per_bar));
    staff.parts.back().events.back().centered = out.rules11;
  }
  if (out.rules11 && staff.parts.size() >= 2) place_rests(staff.parts);
  mark_accidentals(staff.parts, out.key_fifths, out.rules11, carry);
  if (out.rules11) staff.reach = reach_of(staff.parts);
  return staff;
}

// Suggests an octave shift for one bar, -1 or -2 on the upper staff and 1 or 2 on the lower, 0 for
// none. Heads spanning steps 45 to 50 on the upper staff give -1: the top is at 48 or more and the
// lowest at 35 or more.
std::int32_t ottava_candidate(const std::vector<Head*>& heads, bool lower, std::int32_t added) {
  if (heads.empty()) return 0;
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  for (const Head* h : heads) {
    const std::int64_t s = head_step(*h) + 7 * static_cast<std::int64_t>(added);
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  // A high top note is not enough: the lowest head must also be high, or the shift would push it
  // far below the staff.
  if (!lower) {
    if (hi < 48) return 0;
    if (hi <= 54) return lo >= 35 ? -1 : 0;
    return lo >= 42 ? -2 : lo >= 35 ? -1 : 0;
  }
  if (lo >= 9) return 0;
  if (lo >= 2) return hi < 24 ? 1 : 0;
  return hi < 17 ? 2 : hi < 24 ? 1 : 0;
}

// Tests whether a shift already in use still suits a bar, with the heads moved by it. The limits
// are wider than those for starting one, so the shift need not change with each bar.
bool keeps_shift(const std::vector<Head*>& heads, bool lower, std::int32_t current) {
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  for (const Head* h : heads) {
    const std::int64_t s = head_step(*h) + 7 * static_cast<std::int64_t>(current);
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  return lower ? (hi < 31 && lo >= 2) : (lo >= 28 && hi < 55);
}

}  // namespace

// Entry point for the decisions. It runs the pipeline, settles the octave shifts for all bars,
// then finishes the bars in order, as each staff's accidentals depend on the bar before.
Decisions engrave(const Request& req) {
  const PipelineOutput out = pipeline(req);
  Decisions d;
  if (out.empty) {
    d.grid = out.grid;
    d.keyFifths = out.key_fifths;
    d.rules11 = req.rules == Rules::V1_1;
    // An empty score still gets the requested number of bars, up to 64, filled with centered
    // measure rests on both staves.
    if (d.rules11 && req.minBars && *req.minBars >= 1) {
      const std::int64_t n = std::min<std::int64_t>(*req.minBars, 64);
      d.beatsPerBar = rhythm::beats_per_bar(req.meter.value_or("4/4"));
      d.barCount = static_cast<std::size_t>(n);
      for (std::int64_t b = 0; b < n; ++b) {
        std::array<DecidedStaff, 2> pair;
        for (std::size_t s = 0; s < 2; ++s) {
          pair[s].parts.push_back(measure_rest_part(b, s == 1, d.beatsPerBar));
          pair[s].parts.back().events.back().centered = true;
        }
        d.bars.push_back(std::move(pair));
      }
    }
    return d;
  }
  const auto bars = static_cast<std::size_t>(out.bar_count);
  std::vector<std::array<std::int32_t, 2>> ottava(bars, {0, 0});
  // A first pass decides the parts without a shift, since the shift must be judged from the true
  // heights. The parts are thrown away and finish_staff decides them again with the result.
  if (out.rules11) {
    for (std::size_t s = 0; s < 2; ++s) {
      const plan::StaffPlan& staff_plan = s == 0 ? out.upper : out.lower;
      std::int32_t current = 0;
      for (std::size_t b = 0; b < bars; ++b) {
        std::vector<DecidedPart> parts;
        // The score may have more bars than a staff has planned; such a bar has no heads and
        // therefore ends a running shift.
        if (b < staff_plan.bars.size())
          for (const auto& p : staff_plan.bars[b].parts)
            parts.push_back(decide_part(p, s == 1, out.key, out.harmony, out.grid, out.meter, true, 0));
        std::vector<Head*> heads;
        for (auto& p : parts)
          for (auto& e : p.events)
            if (e.kind == EventKind::Note)
              for (auto& h : e.heads) heads.push_back(&h);
        const std::int32_t candidate = ottava_candidate(heads, s == 1, 0);
        // A running shift stays if the bar wants one too and still fits the present one. If the
        // bar wants none, or the heads no longer fit, its own suggestion takes over: after -1, a
        // bar suggesting -2 keeps -1 while its shifted heads stay below step 55.
        if (!(current != 0 && candidate != 0 && keeps_shift(heads, s == 1, current))) current = candidate;
        ottava[b][s] = current;
      }
    }
  }
  // One list per staff, since accidentals on one staff don't affect the other; both start empty.
  std::array<std::vector<Pitch2>, 2> carry;
  for (std::size_t b = 0; b < bars; ++b) {
    std::array<DecidedStaff, 2> pair;
    for (std::size_t s = 0; s < 2; ++s)
      pair[s] = finish_staff(static_cast<std::int64_t>(b), s == 1, out, ottava[b][s], carry[s]);
    d.bars.push_back(std::move(pair));
  }
  d.warnings = out.warnings;
  d.beatsPerBar = out.beats_per_bar;
  d.barCount = bars;
  d.grid = out.grid;
  d.overReachRate = out.over_reach_rate;
  d.keyFifths = out.key_fifths;
  d.pickup = out.pickup;
  d.rules11 = out.rules11;
  return d;
}

}  // namespace notation_core::engrave
