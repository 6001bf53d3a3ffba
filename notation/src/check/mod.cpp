/*
 * Runs the notation rules over a drawn score and returns their findings in score order. check
 * hands one vector to each rule group in turn, adds the ledger line advice and sorts the result,
 * which write_findings turns into JSON. Helpers outside the anonymous namespace, such as finding
 * and middle_line, also serve the layout check.
 */
#include "check/mod.hpp"

#include <algorithm>
#include <utility>

#include "check/accidentals.hpp"
#include "check/rhythm.hpp"
#include "check/stems.hpp"
#include "check/ties.hpp"
#include "model/pitch.hpp"

namespace notation_core::check {

namespace {

constexpr int kLedgerLinesForAdvice = 5;

// Ledger lines that a note at this staff position needs on the clef's staff.
int ledger_lines(model::Clef clef, int position) {
  const int bottom = clef == model::Clef::Treble ? 30 : 18;
  const int top = bottom + 8;
  // A ledger line and the space beyond it count alike: the treble staff's top is 38, so 48 and 49
  // both give 5, while 39 needs none.
  if (position >= top + 2) return (position - top) / 2;
  if (position <= bottom - 2) return (bottom - position) / 2;
  return 0;
}

// C1: notes that stand on five or more ledger lines.
void check_ledger_lines(const model::DrawnScore& score, std::vector<Finding>& out) {
  for (const model::Bar& bar : score.bars) {
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const model::Staff& staff = bar.staves[s];
      for (std::size_t v = 0; v < staff.voices.size(); ++v) {
        const auto& events = staff.voices[v].events;
        for (std::size_t j = 0; j < events.size(); ++j) {
          // One count for the whole chord, so an event gets at most one C1, for its farthest note.
          int most = 0;
          for (const model::Note& n : events[j].notes) {
            const auto p = pitch::position(n.step.code, n.octave);
            if (p) most = std::max(most, ledger_lines(staff.clef, *p));
          }
          if (most >= kLedgerLinesForAdvice) {
            out.push_back(finding("C1", Severity::Style, bar, s, v, j,
                                  std::to_string(most) + " ledger lines; consider an 8va line or the other staff"));
          }
        }
      }
    }
  }
}

}  // namespace

Finding finding(std::string_view rule, Severity severity, const model::Bar& bar, std::size_t staff, std::size_t voice,
                std::optional<std::size_t> event, std::string message) {
  Finding f;
  f.rule = std::string(rule);
  f.severity = severity;
  f.bar = bar.index;
  f.staff = staff;
  f.voice = voice;
  if (event) f.event = *event;
  f.message = std::move(message);
  return f;
}

int middle_line(model::Clef clef) { return clef == model::Clef::Treble ? 34 : 22; }

// The side reaching farther from the middle line decides, and a tie goes down: around 34,
// positions 30 and 36 give below 4 and above 2, so the stem goes up. No positions, or all on the
// middle line, leave the direction open.
std::optional<model::Stem> direction(const std::vector<int>& positions, int middle) {
  int above = 0;
  int below = 0;
  for (const int p : positions) {
    above = std::max(above, p - middle);
    below = std::max(below, middle - p);
  }
  if (above == 0 && below == 0) return std::nullopt;
  return below > above ? model::Stem::Up : model::Stem::Down;
}

std::vector<std::optional<std::size_t>> first_beams(const model::Voice& voice) {
  std::vector<std::optional<std::size_t>> first(voice.events.size());
  // Walking the beams backwards lets the lowest beam index overwrite later ones; members beyond
  // the voice's events are ignored.
  for (std::size_t i = voice.beams.size(); i-- > 0;) {
    for (const std::uint64_t m : voice.beams[i]) {
      if (m < first.size()) first[m] = i;
    }
  }
  return first;
}

// Notes without a staff position are skipped, so fewer positions than notes may be added, or none.
void append_positions(const std::vector<model::Note>& notes, std::vector<int>& positions) {
  for (const model::Note& n : notes) {
    if (const auto p = pitch::position(n.step.code, n.octave)) positions.push_back(*p);
  }
}

std::vector<Finding> check(const model::DrawnScore& score) {
  std::vector<Finding> out;
  rhythm::check_rhythm(score, out);
  rhythm::check_beams(score, out);
  rhythm::check_rests(score, out);
  accidentals::check(score, out);
  stems::check(score, out);
  ties::check(score, out);
  check_ledger_lines(score, out);
  // The sort is stable, so findings at one place stay in the order the rule groups ran.
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
    // A finding without an event comes after every finding with one.
    auto key = [](const Finding& f) {
      return std::make_tuple(f.bar, f.staff, f.voice, !f.event.has_value(), f.event.value_or(0));
    };
    return key(a) < key(b);
  });
  return out;
}

tsr::json::Value write_findings(const std::vector<Finding>& findings) {
  return tsr::json::Codec<std::vector<Finding>>::write(findings);
}

}  // namespace notation_core::check

namespace tsr::json {

Result<notation_core::check::Severity> Codec<notation_core::check::Severity>::read(const Value& v) {
  auto r = notation_core::model::read_variant(v, notation_core::check::kSeverityNames);
  if (!r.ok()) return std::move(r).take_error();
  // The index into kSeverityNames is taken as the enum's value, here and in write, so the names
  // must stand in the enumerators' order.
  return static_cast<notation_core::check::Severity>(r.value());
}

Value Codec<notation_core::check::Severity>::write(notation_core::check::Severity s) {
  return Value(notation_core::check::kSeverityNames[static_cast<std::size_t>(s)]);
}

}  // namespace tsr::json
