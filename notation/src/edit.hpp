#pragma once
// Note-track edits of a piano-roll view: halve, double or repeat the selected
// passage, delete the time it covers, or insert a bar in front of it. A pure
// function of the request; times are in beats, pitches are carried unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace notation_core::edit {

enum class Command : std::uint8_t { Halve, Double, Repeat, DeleteTime, InsertBar };
inline constexpr std::array<std::string_view, 5> kCommandNames = {"halve", "double", "repeat", "delete-time",
                                                                  "insert-bar"};

// A request note, written [pitch, start, duration].
struct NoteIn {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const NoteIn&, const NoteIn&) = default;
};

// A [track index, note index] pair.
struct NoteRef {
  std::size_t track = 0;
  std::size_t note = 0;
  friend bool operator==(const NoteRef&, const NoteRef&) = default;
};

struct Request {
  Command command = Command::Halve;
  std::vector<std::vector<NoteIn>> tracks;
  std::vector<NoteRef> selection;
  double beatsPerBar = 0;  // bar length, for "insert-bar"
  double beat = 0;         // the unit "delete-time" widens the cut to
  double grid = 0;         // rounding step of selected durations for the selection end
};

// A note of the edited tracks; `from` is the index, within the same request
// track, of the note it comes from (copies and tails share their source's).
struct OutNote {
  std::size_t from = 0;
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const OutNote&, const OutNote&) = default;
};

struct Reply {
  std::vector<std::vector<OutNote>> tracks;
  std::vector<NoteRef> selection;  // into the reply's tracks
  friend bool operator==(const Reply&, const Reply&) = default;
};

// Never fails. A note listed twice in the selection counts once.
Reply edit(const Request& request);

}  // namespace notation_core::edit

namespace tsr::json {

template <>
struct EnumTexts<notation_core::edit::Command> {
  static constexpr std::string_view name = "enum Command";
  static constexpr auto texts = notation_core::edit::kCommandNames;
};

template <>
struct RecordDef<notation_core::edit::NoteIn> {
  using T = notation_core::edit::NoteIn;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("pitch", &T::pitch), field("start", &T::start), field("duration", &T::duration));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<notation_core::edit::NoteRef> {
  using T = notation_core::edit::NoteRef;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("track", &T::track), field("note", &T::note));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<notation_core::edit::Request> {
  using T = notation_core::edit::Request;
  static constexpr std::string_view name = "struct Request";
  static constexpr auto fields =
      std::make_tuple(field("command", &T::command), field("tracks", &T::tracks), field("selection", &T::selection),
                      field("beatsPerBar", &T::beatsPerBar), field("beat", &T::beat), field("grid", &T::grid));
};

template <>
struct RecordDef<notation_core::edit::OutNote> {
  using T = notation_core::edit::OutNote;
  static constexpr std::string_view name = "struct OutNote";
  static constexpr auto fields = std::make_tuple(field("from", &T::from), field("pitch", &T::pitch),
                                                 field("start", &T::start), field("duration", &T::duration));
};

template <>
struct RecordDef<notation_core::edit::Reply> {
  using T = notation_core::edit::Reply;
  static constexpr std::string_view name = "struct Reply";
  static constexpr auto fields = std::make_tuple(field("tracks", &T::tracks), field("selection", &T::selection));
};

}  // namespace tsr::json
