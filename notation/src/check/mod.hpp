#pragma once
// The notation checks of a drawn score: the finding record and the "check"
// operation, which runs every rule family and sorts the findings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/model.hpp"
#include "tessiro/json/record.hpp"

namespace notation_core::check {

enum class Severity : std::uint8_t {
  Error,       // the notation is wrong
  Convention,  // it works but breaks an engraving convention
  Style,       // advice
};

inline constexpr std::string_view kSeverityNames[] = {"error", "convention", "style"};

struct Finding {
  std::string rule;
  Severity severity = Severity::Error;
  std::uint64_t bar = 0;    // the bar's "index"
  std::uint64_t staff = 0;  // positions in their lists
  std::uint64_t voice = 0;
  std::optional<std::uint64_t> event;  // none when the finding concerns the voice or bar as a whole
  std::string message;
};

// A finding on an event (or on the voice as a whole when event is none).
Finding finding(std::string_view rule, Severity severity, const model::Bar& bar, std::size_t staff, std::size_t voice,
                std::optional<std::size_t> event, std::string message);

// The middle line of a staff as a staff position: B4 (34) under a treble
// clef, D3 (22) under a bass clef.
int middle_line(model::Clef clef);

// The stem direction that a set of staff positions requires: away from the
// note farthest from the middle line, down when the two sides are equally
// far; none when every note lies on the middle line or there is no note.
std::optional<model::Stem> direction(const std::vector<int>& positions, int middle);

// For every event of the voice, the first beam (by list position) that
// holds it, or none.
std::vector<std::optional<std::size_t>> first_beams(const model::Voice& voice);

// The staff positions of the notes that have a letter A-G.
void append_positions(const std::vector<model::Note>& notes, std::vector<int>& positions);

// Every finding of the notation rules (rhythm, beams, rests, accidentals,
// stems, ties, ledger lines), sorted stably by bar index, staff, voice and
// event, a finding without an event after those with one.
std::vector<Finding> check(const model::DrawnScore& score);

// The findings as a JSON array.
tsr::json::Value write_findings(const std::vector<Finding>& findings);

}  // namespace notation_core::check

namespace tsr::json {

template <>
struct Codec<notation_core::check::Severity> {
  static Result<notation_core::check::Severity> read(const Value& v);
  static Value write(notation_core::check::Severity s);
};

template <>
struct RecordDef<notation_core::check::Finding> {
  using T = notation_core::check::Finding;
  static constexpr std::string_view name = "struct Finding";
  static constexpr auto fields =
      std::make_tuple(field("rule", &T::rule), field("severity", &T::severity), field("bar", &T::bar),
                      field("staff", &T::staff), field("voice", &T::voice), field("event", &T::event),
                      field("message", &T::message));
};

}  // namespace tsr::json
