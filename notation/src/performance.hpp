#pragma once
// Performance rendering: the written dynamics, hairpins, slurs and
// articulations of each part become, per note, a performed duration, a
// velocity (0 to 1, or -1 when nothing governs the note) and a velocity
// multiplier. A pure function of the request; times are in beats.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace notation_core::performance {

inline constexpr double kDefaultVelocity = 80.0 / 127.0;

struct NoteIn {
  double start = 0;
  double duration = 0;
  std::optional<double> velocity;          // kDefaultVelocity when absent
  std::optional<std::string> articulation;  // "staccato", "accent", "tenuto"
  std::optional<std::string> dynamic;       // "pp" .. "ff"
  std::optional<std::string> slur;          // "start", "stop"
  std::optional<std::string> hairpin;       // "cresc", "dim", "stop"
  friend bool operator==(const NoteIn&, const NoteIn&) = default;
};

struct PartIn {
  std::vector<NoteIn> notes;
  bool melody = false;
  friend bool operator==(const PartIn&, const PartIn&) = default;
};

struct Request {
  std::vector<PartIn> parts;
  bool carryMelodyDynamics = false;  // the melody's dynamics also govern the other parts
};

// One performed note, written [duration, velocity, multiplier].
struct NoteOut {
  double duration = 0;
  double velocity = -1;
  double multiplier = 1;
  friend bool operator==(const NoteOut&, const NoteOut&) = default;
};

struct Reply {
  std::vector<std::vector<NoteOut>> parts;  // per part, in note order
  bool changed = false;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// A hairpin from its opening note's start to `end`; a dynamic mark up to one
// beat past `end_limit` can still be its target.
struct HairpinSpan {
  double start = 0;
  double end = 0;
  double end_limit = 0;
  bool crescendo = false;
  friend bool operator==(const HairpinSpan&, const HairpinSpan&) = default;
};

// The closed hairpins of a part, in the order they close.
std::vector<HairpinSpan> hairpins_of(const PartIn& part);

// Never fails.
Reply perform(const Request& request);

}  // namespace notation_core::performance

namespace tsr::json {

template <>
struct RecordDef<notation_core::performance::NoteIn> {
  using T = notation_core::performance::NoteIn;
  static constexpr std::string_view name = "struct NoteIn";
  static constexpr auto fields =
      std::make_tuple(field("start", &T::start), field("duration", &T::duration), field("velocity", &T::velocity),
                      field("articulation", &T::articulation), field("dynamic", &T::dynamic),
                      field("slur", &T::slur), field("hairpin", &T::hairpin));
};

template <>
struct RecordDef<notation_core::performance::PartIn> {
  using T = notation_core::performance::PartIn;
  static constexpr std::string_view name = "struct PartIn";
  static constexpr auto fields = std::make_tuple(field("notes", &T::notes), defaulted_field("melody", &T::melody));
};

template <>
struct RecordDef<notation_core::performance::Request> {
  using T = notation_core::performance::Request;
  static constexpr std::string_view name = "struct Request";
  static constexpr auto fields =
      std::make_tuple(field("parts", &T::parts), defaulted_field("carryMelodyDynamics", &T::carryMelodyDynamics));
};

template <>
struct RecordDef<notation_core::performance::NoteOut> {
  using T = notation_core::performance::NoteOut;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("duration", &T::duration), field("velocity", &T::velocity), field("multiplier", &T::multiplier));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<notation_core::performance::Reply> {
  using T = notation_core::performance::Reply;
  static constexpr std::string_view name = "struct Reply";
  static constexpr auto fields = std::make_tuple(field("parts", &T::parts), field("changed", &T::changed));
};

}  // namespace tsr::json
