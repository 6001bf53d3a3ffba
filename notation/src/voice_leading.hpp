#pragma once
// The voice-leading check of a melody with harmony parts, onset by onset
// (leading-tone doubling, spacing, crossing, parallel and hidden fifths and
// octaves, the unresolved leading tone), and the search for one note move
// that removes a chosen finding. Pure functions of their requests; pitches
// are MIDI numbers, times beats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace notation_core::voice_leading {

// The most parts a check takes: the page sends one a track, and a song holds
// at most 100 tracks. Each onset pairs every part with every other.
inline constexpr std::size_t kMaxParts = 100;
// The most findings a check reports. Within the note and part bounds a
// passage can still hold a fault between each pair of parts at each onset,
// far more than a score can mark, and each takes memory in the reply.
inline constexpr std::size_t kMaxFindings = 100000;
inline constexpr std::string_view kTooManyFindings =
    "too many findings: the voice-leading check finds more than 100000, and Tessiro marks at most 100000";

// A note, written [pitch, start, duration].
struct NoteIn {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const NoteIn&, const NoteIn&) = default;
};

// A [part index, note index] pair.
struct NoteRef {
  std::size_t part = 0;
  std::size_t note = 0;
  friend bool operator==(const NoteRef&, const NoteRef&) = default;
};
using NotePair = std::array<NoteRef, 2>;

struct PartIn {
  std::vector<NoteIn> notes;
  bool melody = false;
  bool above = false;  // the part lies above the melody
  friend bool operator==(const PartIn&, const PartIn&) = default;
};

struct ChordIn {
  double start = 0;
  double end = 0;
  std::int64_t root = 0;             // pitch class, taken modulo 12
  std::vector<std::int64_t> tones;  // pitch classes; used by the fix search
  friend bool operator==(const ChordIn&, const ChordIn&) = default;
};

struct Request {
  std::vector<PartIn> parts;
  std::string preset;
  std::optional<std::int64_t> tonic;           // pitch class, taken modulo 12
  std::optional<std::string> parallelMotion;  // only "avoid" acts
  std::optional<std::string> level;           // "strict", "relaxed", else standard
  std::vector<ChordIn> chords;
  friend bool operator==(const Request&, const Request&) = default;
};

struct Finding {
  std::string kind;
  std::string level;  // "fix" or "look"
  double beat = 0;
  NotePair notes;              // the two notes heard at the onset
  std::vector<NoteRef> from;   // the same parts' notes at the previous onset, for faults of motion
  std::string label;
  friend bool operator==(const Finding&, const Finding&) = default;
};

struct Reply {
  std::vector<Finding> findings;  // "fix" first, then by beat
  friend bool operator==(const Reply&, const Reply&) = default;
};

// Fails only with kTooManyFindings.
tsr::Result<Reply> check(const Request& request);

struct TargetIn {
  std::string kind;
  double beat = 0;
  NotePair notes;
};

// A check request with the finding to remove and the notes that may move.
struct FixRequest {
  std::vector<PartIn> parts;
  std::string preset;
  std::optional<std::int64_t> tonic;
  std::optional<std::string> parallelMotion;
  std::optional<std::string> level;
  std::vector<ChordIn> chords;
  TargetIn target;
  std::vector<NoteRef> movable;

  Request check_request() const { return Request{parts, preset, tonic, parallelMotion, level, chords}; }
};

struct Move {
  std::size_t part = 0;
  std::size_t index = 0;  // the note's index in its part
  std::int64_t pitch = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

struct FixReply {
  std::optional<Move> fix;  // null when no move helps
};

// The smallest move of one movable note, up to seven semitones, onto an
// allowed pitch class, that removes the target without adding new faults and
// lowers the findings' cost; none when there is no target or no such move.
// Fails only with kTooManyFindings.
tsr::Result<std::optional<Move>> suggest_fix(const FixRequest& request);

}  // namespace notation_core::voice_leading

namespace tsr::json {

template <>
struct RecordDef<notation_core::voice_leading::NoteIn> {
  using T = notation_core::voice_leading::NoteIn;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("pitch", &T::pitch), field("start", &T::start), field("duration", &T::duration));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<notation_core::voice_leading::NoteRef> {
  using T = notation_core::voice_leading::NoteRef;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("part", &T::part), field("note", &T::note));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct Codec<notation_core::voice_leading::NotePair> {
  using P = notation_core::voice_leading::NotePair;
  using R = notation_core::voice_leading::NoteRef;
  static Result<P> read(const Value& v) {
    if (!v.is_array()) return type_error(v, "an array of length 2");
    const Array& e = v.as_array();
    if (e.size() != 2) return error("invalid length " + std::to_string(e.size()) + ", expected an array of length 2");
    P p;
    for (std::size_t i = 0; i < 2; ++i) {
      auto r = Codec<R>::read(e[i]);
      if (!r.ok()) return std::move(r).take_error();
      p[i] = r.value();
    }
    return p;
  }
  static Value write(const P& p) { return Value(Array{Codec<R>::write(p[0]), Codec<R>::write(p[1])}); }
};

template <>
struct RecordDef<notation_core::voice_leading::PartIn> {
  using T = notation_core::voice_leading::PartIn;
  static constexpr std::string_view name = "struct PartIn";
  static constexpr auto fields = std::make_tuple(field("notes", &T::notes), defaulted_field("melody", &T::melody),
                                                 defaulted_field("above", &T::above));
};

template <>
struct RecordDef<notation_core::voice_leading::ChordIn> {
  using T = notation_core::voice_leading::ChordIn;
  static constexpr std::string_view name = "struct ChordIn";
  static constexpr auto fields = std::make_tuple(field("start", &T::start), field("end", &T::end),
                                                 field("root", &T::root), defaulted_field("tones", &T::tones));
};

template <>
struct RecordDef<notation_core::voice_leading::Request> {
  using T = notation_core::voice_leading::Request;
  static constexpr std::string_view name = "struct Request";
  static constexpr auto fields =
      std::make_tuple(field("parts", &T::parts), defaulted_field("preset", &T::preset), field("tonic", &T::tonic),
                      field("parallelMotion", &T::parallelMotion), field("level", &T::level),
                      defaulted_field("chords", &T::chords));
};

template <>
struct RecordDef<notation_core::voice_leading::Finding> {
  using T = notation_core::voice_leading::Finding;
  static constexpr std::string_view name = "struct Finding";
  static constexpr auto fields =
      std::make_tuple(field("kind", &T::kind), field("level", &T::level), field("beat", &T::beat),
                      field("notes", &T::notes), field("from", &T::from), field("label", &T::label));
};

template <>
struct RecordDef<notation_core::voice_leading::Reply> {
  using T = notation_core::voice_leading::Reply;
  static constexpr std::string_view name = "struct Reply";
  static constexpr auto fields = std::make_tuple(field("findings", &T::findings));
};

template <>
struct RecordDef<notation_core::voice_leading::TargetIn> {
  using T = notation_core::voice_leading::TargetIn;
  static constexpr std::string_view name = "struct TargetIn";
  static constexpr auto fields =
      std::make_tuple(field("kind", &T::kind), field("beat", &T::beat), field("notes", &T::notes));
};

template <>
struct RecordDef<notation_core::voice_leading::FixRequest> {
  using T = notation_core::voice_leading::FixRequest;
  static constexpr std::string_view name = "struct FixRequest";
  static constexpr auto fields = std::make_tuple(
      field("parts", &T::parts), defaulted_field("preset", &T::preset), field("tonic", &T::tonic),
      field("parallelMotion", &T::parallelMotion), field("level", &T::level), defaulted_field("chords", &T::chords),
      field("target", &T::target), field("movable", &T::movable));
};

template <>
struct RecordDef<notation_core::voice_leading::Move> {
  using T = notation_core::voice_leading::Move;
  static constexpr std::string_view name = "struct Move";
  static constexpr auto fields =
      std::make_tuple(field("part", &T::part), field("index", &T::index), field("pitch", &T::pitch));
};

template <>
struct RecordDef<notation_core::voice_leading::FixReply> {
  using T = notation_core::voice_leading::FixReply;
  static constexpr std::string_view name = "struct FixReply";
  static constexpr auto fields = std::make_tuple(nullable_field("fix", &T::fix));
};

}  // namespace tsr::json
